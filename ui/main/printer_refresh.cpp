/*
 * Waits on the calling thread for a device change to reach the printer list, comparing the newest
 * list with the shown and first ones.
 */
#include "ui/main/printer_refresh.h"

#include <thread>

namespace ui {

platform::Result<PrinterNames> WatchForChange(const PrinterNames& shown, const PrinterLister& list,
                                              const RefreshWatch& watch) {
  auto first = list();
  if (!first) return first;
  PrinterNames latest = first.value();
  for (int round = 0; round < watch.rounds; ++round) {
    // Tested before sleeping, so an already changed first list returns without delay.
    if (latest != shown || latest != first.value() || watch.cancelled()) break;
    std::this_thread::sleep_for(watch.step);
    auto next = list();
    if (!next) return next;
    latest = std::move(next).value();
  }
  return latest;
}

}  // namespace ui
