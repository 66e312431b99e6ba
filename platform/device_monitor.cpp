/*
 * Reports USB changes through a udev monitor and lists the serial numbers of connected devices
 * through a udev enumeration. Start hands the context and the monitor to the new object, whose
 * destructor releases them; until then the caller waits on fd() and empties the queue with Drain.
 * PresentUsbSerials opens a context of its own and needs no monitor.
 */
#include "platform/device_monitor.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <libudev.h>

namespace platform {

Result<std::unique_ptr<DeviceMonitor>> DeviceMonitor::Start() {
  udev* context = udev_new();
  if (context == nullptr) return Error{Errc::kUnsupported, "udev is not available"};
  // The "udev" source delivers events after the udev daemon has handled them, unlike "kernel".
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (monitor == nullptr) {
    udev_unref(context);
    return Error{Errc::kUnsupported, "cannot open the udev monitor"};
  }
  // The filter is set before receiving starts, so events of other subsystems do not queue up. The
  // null device type lets both devices and interfaces through.
  int rc = udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", nullptr);
  if (rc >= 0) rc = udev_monitor_enable_receiving(monitor);
  if (rc < 0) {
    udev_monitor_unref(monitor);
    udev_unref(context);
    // libudev returns a negative errno value, hence the minus sign.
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
    // Other actions, such as "change" or "bind", are read and dropped. Plugging in one device can
    // bring several events, which one call reduces to a single true.
    if (action != nullptr &&
        (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
      changed = true;
    }
    udev_device_unref(device);
  }
  return changed;
}

std::optional<std::set<std::string>> PresentUsbSerials() {
  udev* context = udev_new();
  if (context == nullptr) return std::nullopt;
  udev_enumerate* enumerate = udev_enumerate_new(context);
  std::optional<std::set<std::string>> serials;
  if (enumerate != nullptr && udev_enumerate_add_match_subsystem(enumerate, "usb") >= 0 &&
      udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_device") >= 0 &&
      udev_enumerate_scan_devices(enumerate) >= 0) {
    // From here on the result is a set, even if it stays empty: no serials found differs from udev
    // not answering.
    serials.emplace();
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
      udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
      // A device can vanish between the scan and this call.
      if (device == nullptr) continue;
      if (const char* serial = udev_device_get_sysattr_value(device, "serial")) {
        // The serial belongs to the device object, so it is copied before the unref.
        std::string text(serial);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (!text.empty()) serials->insert(text);
      }
      udev_device_unref(device);
    }
  }
  if (enumerate != nullptr) udev_enumerate_unref(enumerate);
  udev_unref(context);
  return serials;
}

}  // namespace platform
