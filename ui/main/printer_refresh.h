// The printer list's rules, without windows: which entries it shows and
// which it chooses, and the refresh after a device change (after a USB
// device came or went, the spooler needs a moment before its queues show
// the change, so the refresh watches the list until it differs from what
// the window shows).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace ui {

using PrinterNames = std::vector<std::string>;
using PrinterLister = std::function<platform::Result<PrinterNames>()>;

// What the list shows: "（未選択）" and the names, or "***未登録***" alone
// (disabled) for an error or no name.
struct PrinterChoice {
  std::vector<std::string> entries;
  int chosen = 0;  // index into entries
  bool usable = false;
};

// The entries for `names` with the chosen one: the queue the operator chose
// last (`selected`) where it is still listed, else the only printer while
// none was chosen, else "（未選択）".
PrinterChoice ChoosePrinter(const platform::Result<PrinterNames>& names,
                            const std::string& selected);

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
