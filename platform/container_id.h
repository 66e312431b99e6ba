// The device container identifier of a USB printer: the text that ties a
// print queue to its USB device.
//
// Both sides derive it from the same CUPS-style device URI
//   usb://MAKE/MODEL?serial=SERIAL
// a print queue from its `device-uri`, the transport from the device itself
// (MFG and MDL of its IEEE 1284 identification, its USB serial number). The
// identifier is the name-based UUID (version 5, SHA-1) of the normalised URI
// in the URL namespace, written braced and in lower case:
//   "{xxxxxxxx-xxxx-5xxx-xxxx-xxxxxxxxxxxx}" (38 characters).
// Compare identifiers without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The normalised URI: make, model and serial as the device gives them (not
// encoded; a "%" is part of the text), encoded with every byte outside A-Z
// a-z 0-9 - . _ ~ as %XX (upper-case hex). A model that starts with the make
// and a blank loses that prefix. Without a serial the query is left out.
std::string NormalisedUsbUri(std::string_view make, std::string_view model,
                             std::string_view serial);

// The device URI that CUPS's usb backend gives the device, byte for byte (the
// backend finds a queue's printer by comparing the two): "%", blanks,
// control characters and bytes above 0x7F encoded as %XX, in the make also
// the characters a host name cannot hold. The parts are not encoded.
std::string CupsUsbUri(std::string_view make, std::string_view model, std::string_view serial);

// The identifier of a device given by its identification parts (not
// encoded).
std::string ContainerIdFromDevice(std::string_view make, std::string_view model,
                                  std::string_view serial);

// The parts of a "usb://MAKE/MODEL[?serial=SERIAL&...]" URI, percent-decoded;
// nothing when the URI is not such a URI with a non-empty make and model.
struct UsbUri {
  std::string make;
  std::string model;
  std::string serial;  // empty when the URI names none
};
std::optional<UsbUri> ParseUsbUri(std::string_view uri);

// The identifier of a queue's device URI; nothing when the URI is not a
// "usb://MAKE/MODEL[?...]" URI with a non-empty make and model. Query keys
// other than "serial" (interface=, ...) do not take part.
std::optional<std::string> ContainerIdFromDeviceUri(std::string_view uri);

// The value of KEY in an IEEE 1284 identification text ("MFG:NORV;MDL:..."),
// keys matched without regard to case, long forms too (MANUFACTURER, MODEL).
std::string DeviceIdField(std::string_view device_id, std::string_view key);

}  // namespace platform
