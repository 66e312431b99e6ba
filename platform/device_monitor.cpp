#include "platform/device_monitor.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <libudev.h>

namespace platform {

Result<std::unique_ptr<DeviceMonitor>> DeviceMonitor::Start() {
  udev* context = udev_new();
  if (context == nullptr) return Error{Errc::kUnsupported, "udev is not available"};
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (monitor == nullptr) {
    udev_unref(context);
    return Error{Errc::kUnsupported, "cannot open the udev monitor"};
  }
  int rc = udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", nullptr);
  if (rc >= 0) rc = udev_monitor_enable_receiving(monitor);
  if (rc < 0) {
    udev_monitor_unref(monitor);
    udev_unref(context);
    return Error{Errc::kIo, std::string("cannot start the udev monitor: ") + std::strerror(-rc)};
  }
  return std::unique_ptr<DeviceMonitor>(new DeviceMonitor(context, monitor));
}

DeviceMonitor::~DeviceMonitor() {
  udev_monitor_unref(monitor_);
  udev_unref(context_);
}

int DeviceMonitor::fd() const { return udev_monitor_get_fd(monitor_); }

bool DeviceMonitor::Drain() {
  bool changed = false;
  // The monitor socket is non-blocking: receive_device returns null when empty.
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(device);
    if (action != nullptr &&
        (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
      changed = true;
    }
    udev_device_unref(device);
  }
  return changed;
}

}  // namespace platform
