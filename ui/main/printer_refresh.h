// The printer list refresh after a device change, without windows: after a
// USB device came or went, the spooler needs a moment before its queues
// show the change, so the refresh watches the list until it differs from
// what the window shows.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace ui {

using PrinterNames = std::vector<std::string>;
using PrinterLister = std::function<platform::Result<PrinterNames>()>;

struct RefreshWatch {
  int rounds = 100;
  std::chrono::milliseconds step{100};
  std::function<bool()> cancelled = [] { return false; };
};

// Takes a first list, then up to `rounds` times a new one, `step` apart;
// stops as soon as the names (not only their number: an unplug and a plug
// of another printer keep the count) differ from `shown`, or change while it
// watches. Returns the last list taken, or the first error. Blocks for up to
// rounds x step; runs on a worker thread.
platform::Result<PrinterNames> WatchForChange(const PrinterNames& shown, const PrinterLister& list,
                                              const RefreshWatch& watch = {});

}  // namespace ui
