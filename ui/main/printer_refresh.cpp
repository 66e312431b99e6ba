#include "ui/main/printer_refresh.h"

#include <thread>

#include "link/selection.h"

namespace ui {

PrinterChoice ChoosePrinter(const platform::Result<PrinterNames>& names,
                            const std::string& selected) {
  PrinterChoice choice;
  if (!names.ok() || names.value().empty()) {
    choice.entries = {platform::Tr(printer_link::kNotRegistered)};
    return choice;
  }
  choice.usable = true;
  choice.entries.push_back(platform::Tr(printer_link::kNotSelected));
  for (const std::string& name : names.value()) {
    choice.entries.push_back(name);
    if (!selected.empty() && name == selected) {
      choice.chosen = static_cast<int>(choice.entries.size()) - 1;
    }
  }
  if (selected.empty() && choice.entries.size() == 2) choice.chosen = 1;
  return choice;
}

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
