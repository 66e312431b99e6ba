// The printer's identification and the container identifier derived from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wirelet {

// The identification text of a printer-class GET_DEVICE_ID reply: the bytes
// after the two-byte big-endian length (which counts itself), up to the
// length, the bytes received and the first zero byte, whichever comes first.
// A length that does not fit the reply (below 2 or beyond what arrived) is
// not trusted; the received bytes bound the text then. Empty when the reply
// carries no text.
std::string IdentificationText(const unsigned char* reply, std::size_t received);

// Make and model as the CUPS usb backend puts them into a device URI: MFG
// (or MANUFACTURER) and MDL (or MODEL) of the identification, the USB
// manufacturer and product strings where those are missing, two well-known
// maker names shortened, and a model that repeats the make losing it.
struct MakeModel {
  std::string make;
  std::string model;
};
MakeModel DeviceMakeModel(std::string_view identification, std::string_view usb_manufacturer,
                          std::string_view usb_product);

// The device's container identifier, braced and lower case; empty when make
// or model is unknown.
std::string DeviceContainerId(std::string_view identification, std::string_view usb_manufacturer,
                              std::string_view usb_product, std::string_view serial);

}  // namespace wirelet
