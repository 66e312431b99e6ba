#include "wirelet/probe.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

#include <libusb.h>

#include "platform/container_id.h"
#include "wirelet/identification.h"

namespace wirelet {
namespace {

constexpr std::uint8_t kGetDeviceId = 0;
constexpr std::uint8_t kIdentifyRequestType = 0xA1;  // class, interface, device to host
constexpr unsigned int kTimeoutMs = 2000;

struct Interface {
  int config_index = 0;
  int number = -1;
  int alt_setting = 0;
};

// The first printer-class interface of the active configuration.
bool FindPrinterInterface(libusb_device* device, const libusb_device_descriptor& descriptor,
                          Interface& out) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) < 0 &&
      libusb_get_config_descriptor(device, 0, &config) < 0) {
    return false;
  }
  for (std::uint8_t i = 0; i < descriptor.bNumConfigurations; ++i) {
    libusb_config_descriptor* other = nullptr;
    if (libusb_get_config_descriptor(device, i, &other) < 0) continue;
    const bool same = other->bConfigurationValue == config->bConfigurationValue;
    libusb_free_config_descriptor(other);
    if (same) {
      out.config_index = i;
      break;
    }
  }
  for (int i = 0; i < config->bNumInterfaces && out.number < 0; ++i) {
    const libusb_interface& interface = config->interface[i];
    for (int a = 0; a < interface.num_altsetting; ++a) {
      if (interface.altsetting[a].bInterfaceClass == LIBUSB_CLASS_PRINTER) {
        out.number = interface.altsetting[a].bInterfaceNumber;
        out.alt_setting = interface.altsetting[a].bAlternateSetting;
        break;
      }
    }
  }
  libusb_free_config_descriptor(config);
  return out.number >= 0;
}

std::string StringDescriptor(libusb_device_handle* handle, std::uint8_t index) {
  if (index == 0) return {};
  unsigned char text[256];
  int rc = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
  if (rc <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(rc));
}

// GET_DEVICE_ID in both wIndex forms, as the library asks it.
std::string Identification(libusb_device_handle* handle, const Interface& interface) {
  const std::uint16_t forms[] = {
      static_cast<std::uint16_t>((interface.number << 8) | interface.alt_setting),
      static_cast<std::uint16_t>(interface.number),
  };
  for (std::uint16_t index : forms) {
    std::array<unsigned char, 255> reply{};
    int rc =
        libusb_control_transfer(handle, kIdentifyRequestType, kGetDeviceId,
                                static_cast<std::uint16_t>(interface.config_index), index,
                                reply.data(), static_cast<std::uint16_t>(reply.size()), kTimeoutMs);
    if (rc <= 0) continue;
    std::string text = IdentificationText(reply.data(), static_cast<std::size_t>(rc));
    if (!text.empty()) return text;
  }
  return {};
}

void Ask(libusb_device* device, const libusb_device_descriptor& descriptor,
         const Interface& interface, PresentPrinter& out) {
  libusb_device_handle* handle = nullptr;
  if (int rc = libusb_open(device, &handle); rc < 0) {
    out.denied = rc == LIBUSB_ERROR_ACCESS;
    return;
  }
  bool reattach = false;
  if (libusb_kernel_driver_active(handle, interface.number) == 1) {
    reattach = libusb_detach_kernel_driver(handle, interface.number) == 0;
    out.driver_held = !reattach;
  }
  // Another program's claim shows as no kernel driver (libusb counts usbfs
  // as none) and a busy interface.
  const int claim = libusb_claim_interface(handle, interface.number);
  if (claim == 0) {
    out.identification = Identification(handle, interface);
    libusb_release_interface(handle, interface.number);
  } else if (claim == LIBUSB_ERROR_BUSY && !out.driver_held) {
    out.in_use = true;
  }
  const std::string manufacturer = StringDescriptor(handle, descriptor.iManufacturer);
  const std::string product = StringDescriptor(handle, descriptor.iProduct);
  out.serial = StringDescriptor(handle, descriptor.iSerialNumber);
  if (reattach) libusb_attach_kernel_driver(handle, interface.number);
  libusb_close(handle);

  if (out.identification.empty()) return;
  MakeModel names = DeviceMakeModel(out.identification, manufacturer, product);
  out.make = names.make;
  out.model = names.model;
  if (!out.make.empty() && !out.model.empty()) {
    out.device_uri = platform::NormalisedUsbUri(out.make, out.model, out.serial);
  }
}

}  // namespace

platform::Result<std::vector<PresentPrinter>> ListPresentPrinters() {
  using platform::Errc;
  using platform::Error;
  libusb_context* context = nullptr;
  if (int rc = libusb_init(&context); rc < 0) {
    return Error{Errc::kIo, std::string("cannot start libusb: ") + libusb_error_name(rc)};
  }
  std::unique_ptr<libusb_context, void (*)(libusb_context*)> owned(context, libusb_exit);
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) {
    return Error{Errc::kIo, std::string("cannot list the USB devices: ") +
                                libusb_error_name(static_cast<int>(count))};
  }
  std::vector<PresentPrinter> printers;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) < 0) continue;
    Interface interface;
    if (!FindPrinterInterface(list[i], descriptor, interface)) continue;
    PresentPrinter printer;
    char name[48];
    std::snprintf(name, sizeof name, "bus %03u device %03u (%04x:%04x)",
                  static_cast<unsigned>(libusb_get_bus_number(list[i])),
                  static_cast<unsigned>(libusb_get_device_address(list[i])),
                  static_cast<unsigned>(descriptor.idVendor),
                  static_cast<unsigned>(descriptor.idProduct));
    printer.name = name;
    Ask(list[i], descriptor, interface, printer);
    printers.push_back(std::move(printer));
  }
  libusb_free_device_list(list, 1);
  return printers;
}

}  // namespace wirelet
