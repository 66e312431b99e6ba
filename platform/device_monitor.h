// Notice of USB devices coming and going (libudev monitor of the "usb"
// subsystem), for the printer list refresh. The monitor offers a file
// descriptor for an event loop (QSocketNotifier); when it is readable, call
// Drain(), which tells whether any add or remove arrived.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/result.h"

struct udev;
struct udev_monitor;

namespace platform {

class DeviceMonitor {
 public:
  static Result<std::unique_ptr<DeviceMonitor>> Start();
  ~DeviceMonitor();
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;

  int fd() const;  // non-blocking; readable when events wait
  // Reads every waiting event without blocking; true when one of them was a
  // USB device or interface being added or removed.
  bool Drain();

 private:
  DeviceMonitor(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {}
  udev* context_;
  udev_monitor* monitor_;
};

// The serial numbers (sysfs "serial") of the USB devices present now, from
// udev's device list; nothing when udev cannot be asked. The spooler keeps a
// USB queue idle while its printer is unplugged, so this is how the printer
// list tells a queue whose printer is gone.
std::optional<std::set<std::string>> PresentUsbSerials();

}  // namespace platform
