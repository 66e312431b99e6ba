#include "wirelet/probe.h"

#include <cstdio>
#include <memory>

#include <libusb.h>

#include "platform/container_id.h"
#include "wirelet/identification.h"
#include "wirelet/printer_interface.h"

namespace wirelet {
namespace {

// GET_DEVICE_ID in both wIndex forms, as the library asks it.
std::string Identification(libusb_device_handle* handle, const PrinterInterface& interface) {
  for (std::uint16_t index : DeviceIdForms(interface)) {
    std::string text = RequestDeviceId(handle, interface, index).text;
    if (!text.empty()) return text;
  }
  return {};
}

void Ask(libusb_device* device, const libusb_device_descriptor& descriptor,
         const PrinterInterface& interface, PresentPrinter& out) {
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
    const auto interface = FindPrinterInterface(list[i], descriptor, Endpoints::kAny);
    if (!interface) continue;
    PresentPrinter printer;
    char name[48];
    std::snprintf(name, sizeof name, "bus %03u device %03u (%04x:%04x)",
                  static_cast<unsigned>(libusb_get_bus_number(list[i])),
                  static_cast<unsigned>(libusb_get_device_address(list[i])),
                  static_cast<unsigned>(descriptor.idVendor),
                  static_cast<unsigned>(descriptor.idProduct));
    printer.name = name;
    printer.bus = libusb_get_bus_number(list[i]);
    printer.address = libusb_get_device_address(list[i]);
    Ask(list[i], descriptor, *interface, printer);
    printers.push_back(std::move(printer));
  }
  libusb_free_device_list(list, 1);
  return printers;
}

}  // namespace wirelet
