// The target printers: the local print queues of the PLM730K driver that
// are ready and tied to a USB device, and the watch that follows a device
// change until the list settles.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/spooler.h"

namespace printer_link {

inline constexpr char kDriverName[] = "NORV PLM730K";

struct QueueVerdict {
  platform::PrintQueue queue;
  std::string reason;  // why it is not a target printer; empty when it is one
  std::string note;    // what a listed printer's operator should know; usually empty
};

// Serial numbers of the USB devices present; nothing: presence unknown.
using UsbPresence = std::optional<std::set<std::string>>;

// Every local queue with the reason it is left out (or none), spooler order.
// A queue whose device URI names a serial number that is not among `present`
// counts as offline: its printer is unplugged.
std::vector<QueueVerdict> ClassifyQueues(const std::vector<platform::PrintQueue>& queues,
                                         const UsbPresence& present);

// The names of the target printers in the spooler's order: driver name equal
// to kDriverName without regard to case (the whole name), not offline (nor
// unplugged), not stopped, and with a container identifier. An error when
// the spooler cannot be asked; the printer list then shows no printer.
platform::Result<std::vector<std::string>> Get_PrinterList();

// The refresh after a device change: take a first list, then up to `rounds`
// times take a new one; stop as soon as its count differs from the first
// list's, or the count `shown` differs from the first list's; otherwise wait
// `step`. At the latest after rounds x step (about 10 s). Returns the last
// list taken, or the first error. `cancelled` is asked before every wait, so
// a closing window need not wait for the end.
struct WatchOptions {
  int rounds = 100;
  std::chrono::milliseconds step{100};
  std::function<platform::Result<std::vector<std::string>>()> list = Get_PrinterList;
  std::function<bool()> cancelled = [] { return false; };
};
std::vector<std::string> WatchPrinterList(int shown, const WatchOptions& options = {});

}  // namespace printer_link
