/*
 * Turns a raw reply into text, the text into make and model, and those with the serial into the
 * container identifier. Every step reports missing data as empty strings, not as an error.
 */
#include "wirelet/identification.h"

#include "platform/container_id.h"
#include "platform/text.h"

namespace wirelet {

std::string IdentificationText(const unsigned char* reply, std::size_t received) {
  if (reply == nullptr || received <= 2) return {};
  std::size_t length = (static_cast<std::size_t>(reply[0]) << 8) | reply[1];
  // `end` counts from the start of the reply, like the length: 00 06 and "ABCD" give end 6 and all
  // four characters. With 00 01 in front, `end` is the received size.
  std::size_t end = (length >= 2 && length <= received) ? length : received;
  std::string text;
  for (std::size_t i = 2; i < end && reply[i] != 0; ++i) text += static_cast<char>(reply[i]);
  return text;
}

MakeModel DeviceMakeModel(std::string_view identification, std::string_view usb_manufacturer,
                          std::string_view usb_product) {
  MakeModel result{platform::DeviceIdField(identification, "MFG"),
                   platform::DeviceIdField(identification, "MDL")};
  // Each name falls back on its own, so the make may come from the USB string and the model from
  // the identification.
  if (result.make.empty()) result.make = std::string(usb_manufacturer);
  if (result.model.empty()) result.model = std::string(usb_product);

  // The same shortenings CUPS applies, so both sides name the device alike.
  if (platform::EqualsIgnoringCase(result.make, "Hewlett-Packard")) result.make = "HP";
  if (platform::EqualsIgnoringCase(result.make, "Lexmark International")) result.make = "Lexmark";
  const std::size_t make_size = result.make.size();
  // Compares with the already shortened make and cuts whole words only: for "HP", "HP  X1" becomes
  // "X1", while "HPX1" and a bare "HP" stay.
  if (make_size > 0 && result.model.size() > make_size &&
      platform::EqualsIgnoringCase(std::string_view(result.model).substr(0, make_size),
                                   result.make) &&
      std::isspace(static_cast<unsigned char>(result.model[make_size])) != 0) {
    std::size_t start = make_size;
    while (start < result.model.size() &&
           std::isspace(static_cast<unsigned char>(result.model[start])) != 0) {
      ++start;
    }
    result.model.erase(0, start);
  }
  return result;
}

std::string DeviceContainerId(std::string_view identification, std::string_view usb_manufacturer,
                              std::string_view usb_product, std::string_view serial) {
  MakeModel names = DeviceMakeModel(identification, usb_manufacturer, usb_product);
  if (names.make.empty() || names.model.empty()) return {};
  return platform::ContainerIdFromDevice(names.make, names.model, serial);
}

}  // namespace wirelet
