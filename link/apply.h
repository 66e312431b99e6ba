// The desired state, without windows: a setting file names the values a
// printer should hold (all of them, or some); Apply reads the printer,
// compares over what the file names, and writes only when something
// differs, then reads back to see that the printer took it. It serves the
// command-line tool's apply, one printer per call: callers that work on
// several printers give each its own link and thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "energy/print_energy_table.h"
#include "link/link.h"
#include "link/messages.h"
#include "link/workflows.h"
#include "platform/profile.h"
#include "protocol/setting_data.h"
#include "protocol/setting_diff.h"

namespace printer_link {

// The printer's settings as a setting file, with every key that `file`
// names laid over them (its stored commands left out: they describe the
// file, not the result).
platform::Profile LayOver(const protocol::CSettingData& printer, const platform::Profile& file);

// The settings in which the printer's and the wanted record differ, as the
// setting commands carry them (both decoded alike, so clamps and rounding
// cancel out, and nothing the commands do not carry counts): `first` the
// printer's value, `second` the wanted one, in the rows of SettingRows.
// Both records are taken as a send would write them (layout version 6,
// energies filled from the table).
std::vector<protocol::SettingDiff> WireDifferences(const protocol::CSettingData& printer,
                                                   const protocol::CSettingData& wanted,
                                                   const energy::CPrintEnergyTable& table);

enum class ApplyResult {
  kUnchanged,    // the printer already holds the file's values: nothing written
  kChanged,      // written and read back as written
  kWouldChange,  // (check only) something differs: nothing written
  kFailed,       // not read, refused, not written whole, or not taken
  kStopped,      // asked to stop before anything was written
};

struct ApplyOptions {
  bool check = false;  // compare only, never write
  bool force = false;  // write also when a print block names no energy record
};

struct ApplyOutcome {
  ApplyResult result = ApplyResult::kFailed;
  Fault fault = Fault::kNone;  // why it failed (kNone otherwise)
  bool opened = false;         // the link was opened
  bool received = false;       // the printer's settings came
  // first: the printer's value before, second: the file's (as laid over
  // the printer's settings); empty when they agree or nothing came.
  std::vector<protocol::SettingDiff> differences;
  // What the send found, as SendOutcome says (kSkipped when nothing was sent).
  bool sent = false;
  bool partial = false;
  SendCheck check = SendCheck::kSkipped;
  std::vector<protocol::SettingDiff> not_taken;
  // The print blocks (1, 2) that name no energy record after the overlay;
  // without `force` the apply is refused when there are any.
  std::vector<int> unnamed_blocks;
  std::string limit_changes;  // "\n" and the label of each value pulled into its limit
  // The receive's messages, then the send's, then one that sums up the
  // outcome (code "apply-..."), or the error that ended it last.
  std::vector<Message> messages;
};

// Applies `file` to the printer of `start.PrinterName`. `start` is the
// record a window would start from (its queue and limits are kept). The
// printer's settings are read, the file's keys laid over them and loaded
// as the main window loads a file; equal values end it as kUnchanged.
// Otherwise (unless options.check) the result is sent with its read-back
// check. `stop` (may be null) is looked at before the printer is asked and
// before the send, never within it.
ApplyOutcome Apply(Link& link, const platform::Profile& file, const protocol::CSettingData& start,
                   const energy::CPrintEnergyTable& table, ApplyOptions options = {},
                   const std::atomic<bool>* stop = nullptr);

// "unchanged", "changed", "wouldChange", "failed", "stopped".
const char* ApplyResultName(ApplyResult result);

// The one line a list of printers shows for the outcome: the first line of
// its last message (the summing up, or the error that ended it).
std::string ApplySummary(const ApplyOutcome& outcome);

}  // namespace printer_link
