// The target printers: the local print queues of the PLM730K driver that
// are ready and tied to a USB device, and the watch that follows a device
// change until the list settles.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/spooler.h"

namespace printer_link {

inline constexpr char kDriverName[] = "NORV PLM730K";

// Why a print queue's printer cannot be used, from the spooler's side
// (which also decides the printer list) or, for a queue of the list, from
// its USB device's.
enum class QueueFault {
  kNone,
  kNoQueue,       // no local queue of that name
  kWrongDriver,   // its driver is not kDriverName
  kOffline,       // the spooler reports it offline
  kStopped,       // stopped (work offline)
  kNoDevice,      // its device URI names no USB device
  kUnplugged,     // no USB device of its serial number is present
  kDriverHeld,    // a kernel driver (usblp) holds the printer's interface
  kInUse,         // another program has claimed the printer's interface
  kAccessDenied,  // this user may not open the printer's device node
};

struct QueueVerdict {
  platform::PrintQueue queue;
  std::string reason;  // why it is not a target printer; empty when it is one
  std::string note;    // what a listed printer's operator should know; usually empty
  QueueFault fault = QueueFault::kNone;  // what `reason` says, or a device's fault
};

// The line the windows show under a failed open's message: why the printer
// cannot be used, in the operator's words; empty for kNone.
std::string FaultText(QueueFault fault);

// The USB devices of the printer class as the probe (wirelet/probe.h) found
// them: serial number, and whether the device could be taken.
struct ProbedDevice {
  std::string serial;  // empty when it could not be asked
  bool denied = false;
  bool driver_held = false;
  bool in_use = false;
  std::string device;  // "BBB/DDD": its bus and device number
};

// Serial numbers of the USB devices present; nothing: presence unknown.
using UsbPresence = std::optional<std::set<std::string>>;

// Every local queue with the reason it is left out (or none), spooler order.
// A queue whose device URI names a serial number that is not among `present`
// counts as offline: its printer is unplugged.
std::vector<QueueVerdict> ClassifyQueues(const std::vector<platform::PrintQueue>& queues,
                                         const UsbPresence& present);

// Why the printer of queue `name` (matched without regard to case) cannot
// be used. A target printer is judged by the devices probed: the one of its
// serial number (any, for a device URI without one) that could not be
// taken; else, when none could be asked at all, a device this user may not
// open. kNone: nothing found against it (the transport's own reason, or
// wirelet.ini, may still refuse it).
QueueVerdict DiagnoseQueue(std::string_view name, const std::vector<platform::PrintQueue>& queues,
                           const UsbPresence& present, const std::vector<ProbedDevice>& devices);
// The printer-class USB devices of now, each opened for a moment (see
// wirelet::ListPresentPrinters); none when they cannot be listed.
std::vector<ProbedDevice> ProbeDevices();
// The same on the spooler, udev and the USB devices of now; opens each
// printer for a moment, so call it only while this process has none open.
QueueVerdict DiagnoseQueue(std::string_view name);

// Where a queue's printer is: plugged in and free, plugged in but offline
// (or stopped) at the spooler, plugged in and claimed by another program,
// or not plugged in (nor any USB device named by its URI).
enum class QueueState { kPresent, kOffline, kInUse, kAbsent };

// "present", "offline", "inUse", "absent".
const char* StateName(QueueState state);

// A queue with its printer's device, for an inventory of the printers.
struct QueueInventory {
  // As DiagnoseQueue judges the queue: a reason when it cannot be used.
  QueueVerdict verdict;
  // The serial number its device URI names, else that of the device found
  // for a URI without one; empty: none known.
  std::string serial;
  std::string device;  // the ProbedDevice::device found; empty: none
  QueueState state = QueueState::kAbsent;
  bool usable() const { return verdict.reason.empty(); }
};

// Every local queue, spooler order, judged as DiagnoseQueue judges one.
std::vector<QueueInventory> TakeInventory(const std::vector<platform::PrintQueue>& queues,
                                          const UsbPresence& present,
                                          const std::vector<ProbedDevice>& devices);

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
