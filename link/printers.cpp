/*
 * Decides which print queues are usable target printers and follows that list while devices
 * change. ClassifyQueues gives each queue a verdict, Get_PrinterList keeps the names whose reason
 * is empty, and WatchPrinterList polls such a list until its count moves, the caller's count
 * proves stale, or the rounds run out.
 */
#include "link/printers.h"

#include <thread>

#include "platform/container_id.h"
#include "platform/device_monitor.h"
#include "platform/text.h"

namespace printer_link {
std::vector<QueueVerdict> ClassifyQueues(const std::vector<platform::PrintQueue>& queues,
                                         const UsbPresence& present) {
  std::vector<QueueVerdict> verdicts;
  for (const platform::PrintQueue& queue : queues) {
    QueueVerdict verdict{queue, {}, {}};
    // The checks run in order and the first that applies gives the reason. The serial check comes
    // last and is skipped when presence is unknown or the URI has no serial number.
    if (!platform::EqualsIgnoringCase(queue.make_and_model, kDriverName)) {
      verdict.reason = "driver is '" + queue.make_and_model + "', not '" + kDriverName + "'";
    } else if (queue.Offline()) {
      verdict.reason = "offline";
    } else if (queue.Stopped()) {
      verdict.reason = "stopped (work offline)";
    } else if (!platform::ContainerIdFromDeviceUri(queue.device_uri)) {
      verdict.reason = "no USB device container (device URI '" + queue.device_uri + "')";
    } else if (auto uri = platform::ParseUsbUri(queue.device_uri);
               present && !uri->serial.empty() && present->count(uri->serial) == 0) {
      verdict.reason = "offline (no USB device with serial number " + uri->serial + ")";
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
