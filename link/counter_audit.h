// The record of counter resets: one line per reset in a CSV file of the
// user's state folder, so that a lifetime counter set back to 0 can always
// be accounted for (when, which counter, its value before and after, on
// which printer, whether the value after was read back). Lines of older
// files without the last column are read too. The counter window and `tessera-cli counters --reset`
// append to it; both can show it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace printer_link {

inline constexpr char kCounterAuditFile[] = "CounterResets.csv";

struct CounterReset {
  std::string time;     // local time, "2024-01-02T03:04:05+09:00"
  std::string printer;  // the print queue
  std::string serial;   // the printer's USB serial number ("" when unknown)
  int counter = 0;      // 1 to 6, the order of the counter reply
  std::string before;   // the counter as shown before the reset ("" when unknown)
  std::string after;    // as shown after it ("" when it could not be read)
  // The counters were read after the reset ("after" is what they showed);
  // false: the printer took the reset, its result was not read back.
  bool read_back = true;
  bool operator==(const CounterReset&) const = default;
};

// The counter's label as the counter window shows it ("カット回数", ...).
std::string CounterLabel(int counter);

// "YYYY-MM-DDThh:mm:ss+hh:mm" of a local time.
std::string AuditTime(std::chrono::system_clock::time_point time);

// The serial number in the USB device URI of print queue `queue`, or "".
std::string PrinterSerial(std::string_view queue);

// Appends `reset` to the audit file in `folder` (created with its header
// line when missing), in one write.
platform::Result<void> RecordCounterReset(const std::filesystem::path& folder,
                                          const CounterReset& reset);

// Every reset recorded in `folder`, oldest first; none when no file exists.
platform::Result<std::vector<CounterReset>> CounterResets(const std::filesystem::path& folder);

}  // namespace printer_link
