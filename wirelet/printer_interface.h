// A USB device's printer-class interface and the questions every user of it
// asks first: its IEEE 1284 identification and its string descriptors. The
// library's open and the listing for print queues find and ask a printer the
// same way through these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <libusb.h>

namespace wirelet {

struct PrinterInterface {
  int config_index = 0;  // of the active configuration; GET_DEVICE_ID names it so
  int number = 0;
  int alt_setting = 0;
  // Bulk endpoints; 0 when the setting was not required to have them.
  unsigned char endpoint_out = 0;
  unsigned char endpoint_in = 0;
  std::size_t in_packet_size = 64;
};

// Which printer-class setting counts: any (to name the device) or only one
// with a bulk OUT and a bulk IN endpoint (to talk to it).
enum class Endpoints { kAny, kBulkPair };

// The first printer-class (class 7) interface and alternate setting of the
// active configuration that has `endpoints`; none for a device that is no
// such printer.
std::optional<PrinterInterface> FindPrinterInterface(libusb_device* device,
                                                     const libusb_device_descriptor& descriptor,
                                                     Endpoints endpoints);

// The two wIndex forms of GET_DEVICE_ID, in the order they are asked: the
// interface number in the high byte and the alternate setting in the low
// one, then the interface number alone, which some printers expect.
std::array<std::uint16_t, 2> DeviceIdForms(const PrinterInterface& interface);

// The most a GET_DEVICE_ID reply brings: two length bytes and the text.
inline constexpr std::size_t kDeviceIdReplySize = 255;

// GET_DEVICE_ID with wIndex `index` on a claimed interface: the
// identification text (see IdentificationText), empty when the reply carries
// none; `error` is the libusb error of a request that failed, 0 otherwise.
struct DeviceIdReply {
  std::string text;
  int error = 0;
};
DeviceIdReply RequestDeviceId(libusb_device_handle* handle, const PrinterInterface& interface,
                              std::uint16_t index);

// String descriptor `index` in ASCII; empty for index 0 or when unreadable.
std::string StringDescriptor(libusb_device_handle* handle, std::uint8_t index);

}  // namespace wirelet
