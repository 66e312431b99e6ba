#include "link/printers.h"

#include <cstdio>
#include <thread>

#include "platform/container_id.h"
#include "platform/device_monitor.h"
#include "platform/language.h"
#include "platform/text.h"
#include "wirelet/probe.h"

namespace printer_link {
std::vector<QueueVerdict> ClassifyQueues(const std::vector<platform::PrintQueue>& queues,
                                         const UsbPresence& present) {
  std::vector<QueueVerdict> verdicts;
  for (const platform::PrintQueue& queue : queues) {
    QueueVerdict verdict{queue, {}, {}};
    if (!platform::EqualsIgnoringCase(queue.make_and_model, kDriverName)) {
      verdict.reason = "driver is '" + queue.make_and_model + "', not '" + kDriverName + "'";
      verdict.fault = QueueFault::kWrongDriver;
    } else if (queue.Offline()) {
      verdict.reason = "offline";
      verdict.fault = QueueFault::kOffline;
    } else if (queue.Stopped()) {
      verdict.reason = "stopped (work offline)";
      verdict.fault = QueueFault::kStopped;
    } else if (!platform::ContainerIdFromDeviceUri(queue.device_uri)) {
      verdict.reason = "no USB device container (device URI '" + queue.device_uri + "')";
      verdict.fault = QueueFault::kNoDevice;
    } else if (auto uri = platform::ParseUsbUri(queue.device_uri);
               present && !uri->serial.empty() && present->count(uri->serial) == 0) {
      verdict.reason = "offline (no USB device with serial number " + uri->serial + ")";
      verdict.fault = QueueFault::kUnplugged;
    }
    // Such a queue still finds its printer, but cannot tell two printers of
    // the model apart.
    if (auto usb = platform::ParseUsbUri(queue.device_uri);
        verdict.reason.empty() && usb && usb->serial.empty()) {
      verdict.note = "device URI '" + queue.device_uri +
                     "' has no serial number: any PLM730K without one matches it";
    }
    verdicts.push_back(std::move(verdict));
  }
  return verdicts;
}

std::string FaultText(QueueFault fault) {
  switch (fault) {
    case QueueFault::kNone:
      return {};
    case QueueFault::kNoQueue:
      return platform::Tr("プリンターが登録されていません。");
    case QueueFault::kWrongDriver:
      return platform::Fill(platform::Tr("プリンターのドライバーが{1}ではありません。"),
                            {kDriverName});
    case QueueFault::kOffline:
      return platform::Tr("プリンターがオフラインです。");
    case QueueFault::kStopped:
      return platform::Tr("プリンターが一時停止しています。");
    case QueueFault::kNoDevice:
      return platform::Tr("プリンターがUSBで接続されていません。");
    case QueueFault::kUnplugged:
      return platform::Tr("プリンターが接続されていません。");
    case QueueFault::kDriverHeld:
      return platform::Tr("他のドライバーがプリンターを使用しています。");
    case QueueFault::kInUse:
      return platform::Tr("他のプログラムがプリンターを使用中です。");
    case QueueFault::kAccessDenied:
      return platform::Tr("プリンターにアクセスする権限がありません。");
  }
  return {};
}

namespace {

// The device a queue's URI leads to: the one of its serial number, or any
// that told one for a URI without it.
const ProbedDevice* DeviceOf(const platform::PrintQueue& queue,
                             const std::vector<ProbedDevice>& devices) {
  const auto uri = platform::ParseUsbUri(queue.device_uri);
  if (!uri) return nullptr;
  for (const ProbedDevice& device : devices) {
    if (device.serial.empty() || (!uri->serial.empty() && device.serial != uri->serial)) continue;
    return &device;
  }
  return nullptr;
}

// A target printer's verdict with what its device says against it.
void JudgeDevice(QueueVerdict& verdict, const std::vector<ProbedDevice>& devices) {
  if (!verdict.reason.empty()) return;
  if (const ProbedDevice* device = DeviceOf(verdict.queue, devices)) {
    if (device->driver_held) {
      verdict.fault = QueueFault::kDriverHeld;
      verdict.reason = "a kernel driver (usblp) holds the printer's USB interface";
    } else if (device->in_use) {
      verdict.fault = QueueFault::kInUse;
      verdict.reason = "the printer is in use by another program";
    }
    return;  // else its printer could be taken
  }
  // Its printer may be the one the user may not open, which cannot tell
  // its serial number.
  for (const ProbedDevice& device : devices) {
    if (!device.denied) continue;
    verdict.fault = QueueFault::kAccessDenied;
    verdict.reason = "this user may not open the printer's USB device (permission denied)";
    return;
  }
}

}  // namespace

QueueVerdict DiagnoseQueue(std::string_view name, const std::vector<platform::PrintQueue>& queues,
                           const UsbPresence& present, const std::vector<ProbedDevice>& devices) {
  for (QueueVerdict& verdict : ClassifyQueues(queues, present)) {
    if (!platform::EqualsIgnoringCase(verdict.queue.name, name)) continue;
    JudgeDevice(verdict, devices);
    return verdict;
  }
  QueueVerdict none;
  none.queue.name = std::string(name);
  none.fault = QueueFault::kNoQueue;
  none.reason = "there is no such print queue";
  return none;
}

const char* StateName(QueueState state) {
  switch (state) {
    case QueueState::kPresent:
      return "present";
    case QueueState::kOffline:
      return "offline";
    case QueueState::kInUse:
      return "inUse";
    case QueueState::kAbsent:
      return "absent";
  }
  return "absent";
}

std::vector<QueueInventory> TakeInventory(const std::vector<platform::PrintQueue>& queues,
                                          const UsbPresence& present,
                                          const std::vector<ProbedDevice>& devices) {
  std::vector<QueueInventory> inventory;
  for (QueueVerdict& verdict : ClassifyQueues(queues, present)) {
    JudgeDevice(verdict, devices);
    QueueInventory entry;
    const auto uri = platform::ParseUsbUri(verdict.queue.device_uri);
    const ProbedDevice* device = DeviceOf(verdict.queue, devices);
    entry.serial = uri ? uri->serial : std::string();
    if (entry.serial.empty() && device != nullptr) entry.serial = device->serial;
    if (device != nullptr) entry.device = device->device;
    // A device that may not be opened tells no serial number; udev's list
    // still knows it is there.
    const bool plugged =
        device != nullptr || verdict.fault == QueueFault::kAccessDenied ||
        (uri && !uri->serial.empty() && present && present->count(uri->serial) != 0);
    if (!plugged) {
      entry.state = QueueState::kAbsent;
    } else if (verdict.queue.Offline() || verdict.queue.Stopped()) {
      entry.state = QueueState::kOffline;
    } else if (device != nullptr && device->in_use) {
      entry.state = QueueState::kInUse;
    } else {
      entry.state = QueueState::kPresent;
    }
    entry.verdict = std::move(verdict);
    inventory.push_back(std::move(entry));
  }
  return inventory;
}

QueueVerdict DiagnoseQueue(std::string_view name) {
  auto queues = platform::ListPrintQueues();
  if (!queues) {
    QueueVerdict unknown;
    unknown.queue.name = std::string(name);
    unknown.reason = queues.error().detail;
    return unknown;
  }
  return DiagnoseQueue(name, queues.value(), platform::PresentUsbSerials(), ProbeDevices());
}

std::vector<ProbedDevice> ProbeDevices() {
  std::vector<ProbedDevice> devices;
  if (auto probed = wirelet::ListPresentPrinters()) {
    for (const wirelet::PresentPrinter& printer : probed.value()) {
      char device[16];
      std::snprintf(device, sizeof device, "%03d/%03d", printer.bus, printer.address);
      devices.push_back(
          {printer.serial, printer.denied, printer.driver_held, printer.in_use, device});
    }
  }
  return devices;
}

platform::Result<std::vector<std::string>> Get_PrinterList() {
  auto queues = platform::ListPrintQueues();
  if (!queues) return queues.error();
  std::vector<std::string> names;
  for (const QueueVerdict& verdict :
       ClassifyQueues(queues.value(), platform::PresentUsbSerials())) {
    if (verdict.reason.empty()) names.push_back(verdict.queue.name);
  }
  return names;
}

std::vector<std::string> WatchPrinterList(int shown, const WatchOptions& options) {
  // A list that fails counts as an empty one, so an error is seen as a count of 0.
  auto take = [&] { return options.list().value_or(std::vector<std::string>{}); };
  const std::vector<std::string> first = take();
  const auto first_count = static_cast<int>(first.size());
  std::vector<std::string> latest = first;
  for (int round = 0; round < options.rounds; ++round) {
    latest = take();
    // Only counts are compared, not names. With 2 shown and 2 in the first list, a new list of 3
    // ends the watch; with 1 shown, the first round already does.
    if (static_cast<int>(latest.size()) != first_count || shown != first_count) break;
    if (options.cancelled()) break;
    std::this_thread::sleep_for(options.step);
  }
  return latest;
}

}  // namespace printer_link
