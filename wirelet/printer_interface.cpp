#include "wirelet/printer_interface.h"

#include <memory>

#include "wirelet/identification.h"

namespace wirelet {
namespace {

// The printer class GET_DEVICE_ID request.
constexpr std::uint8_t kGetDeviceId = 0;
constexpr std::uint8_t kIdentifyRequestType =
    static_cast<std::uint8_t>(LIBUSB_ENDPOINT_IN) |
    static_cast<std::uint8_t>(LIBUSB_REQUEST_TYPE_CLASS) |
    static_cast<std::uint8_t>(LIBUSB_RECIPIENT_INTERFACE);  // 0xA1
// Each identification request waits at most this long.
constexpr unsigned int kIdentifyTimeoutMs = 2000;

struct ConfigDeleter {
  void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};
using ConfigPtr = std::unique_ptr<libusb_config_descriptor, ConfigDeleter>;

// Fills in the bulk endpoints of `setting`; false when it lacks an OUT or an IN one.
bool TakeBulkPair(const libusb_interface_descriptor& setting, PrinterInterface& out) {
  unsigned char endpoint_out = 0;
  unsigned char endpoint_in = 0;
  std::size_t in_packet_size = 0;
  for (int e = 0; e < setting.bNumEndpoints; ++e) {
    const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
    if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) {
      continue;
    }
    if ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
      if (endpoint_in == 0) {
        endpoint_in = endpoint.bEndpointAddress;
        in_packet_size = endpoint.wMaxPacketSize & 0x7FF;
      }
    } else if (endpoint_out == 0) {
      endpoint_out = endpoint.bEndpointAddress;
    }
  }
  if (endpoint_out == 0 || endpoint_in == 0) return false;
  out.endpoint_out = endpoint_out;
  out.endpoint_in = endpoint_in;
  out.in_packet_size = in_packet_size > 0 ? in_packet_size : 64;
  return true;
}

}  // namespace

std::optional<PrinterInterface> FindPrinterInterface(libusb_device* device,
                                                     const libusb_device_descriptor& descriptor,
                                                     Endpoints endpoints) {
  libusb_config_descriptor* raw = nullptr;
  if (libusb_get_active_config_descriptor(device, &raw) < 0 &&
      libusb_get_config_descriptor(device, 0, &raw) < 0) {
    return std::nullopt;
  }
  ConfigPtr config(raw);

  PrinterInterface found;
  for (std::uint8_t i = 0; i < descriptor.bNumConfigurations; ++i) {
    libusb_config_descriptor* other = nullptr;
    if (libusb_get_config_descriptor(device, i, &other) < 0) continue;
    ConfigPtr owned(other);
    if (other->bConfigurationValue == config->bConfigurationValue) {
      found.config_index = i;
      break;
    }
  }

  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    for (int a = 0; a < interface.num_altsetting; ++a) {
      const libusb_interface_descriptor& setting = interface.altsetting[a];
      if (setting.bInterfaceClass != LIBUSB_CLASS_PRINTER) continue;
      if (endpoints == Endpoints::kBulkPair && !TakeBulkPair(setting, found)) continue;
      found.number = setting.bInterfaceNumber;
      found.alt_setting = setting.bAlternateSetting;
      return found;
    }
  }
  return std::nullopt;
}

std::array<std::uint16_t, 2> DeviceIdForms(const PrinterInterface& interface) {
  return {static_cast<std::uint16_t>((interface.number << 8) | interface.alt_setting),
          static_cast<std::uint16_t>(interface.number)};
}

DeviceIdReply RequestDeviceId(libusb_device_handle* handle, const PrinterInterface& interface,
                              std::uint16_t index) {
  std::array<unsigned char, kDeviceIdReplySize> reply{};
  const int rc = libusb_control_transfer(handle, kIdentifyRequestType, kGetDeviceId,
                                         static_cast<std::uint16_t>(interface.config_index), index,
                                         reply.data(), static_cast<std::uint16_t>(reply.size()),
                                         kIdentifyTimeoutMs);
  if (rc < 0) return {{}, rc};
  return {IdentificationText(reply.data(), static_cast<std::size_t>(rc)), 0};
}

std::string StringDescriptor(libusb_device_handle* handle, std::uint8_t index) {
  if (index == 0) return {};
  unsigned char text[256];
  const int rc = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
  if (rc <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(rc));
}

}  // namespace wirelet
