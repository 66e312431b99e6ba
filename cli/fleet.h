// Printer work on several printers at once: the choice of printers
// (-p repeated, --all, --jobs), a worker per printer with a link of its
// own, and the rows of the outcome in the order chosen, as text or JSON.
//
// The single-printer form (no --all, at most one -p) keeps each command's
// own output; the fleet form prints one row per printer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/link.h"

#include <CLI/CLI.hpp>

namespace cli {

// The outcome of one printer's work.
struct FleetRow {
  std::string queue;
  std::string serial;   // of the queue's device URI; empty: unknown (JSON null)
  std::string result;   // "ok", "failed", "stopped", or the command's own words
  int exit = 0;         // the exit status the single-printer form would give
  std::string message;  // one line
  // The keys of the command's single-printer document (its "printer" left out).
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
};

// What the command line said: -p NAME (repeatable), --all, --jobs N.
struct PrinterChoiceArgs {
  std::vector<std::string> printers;
  bool all = false;
  std::optional<int> jobs;
};

// The printers a command runs on.
struct FleetChoice {
  std::vector<std::string> queues;
  int jobs = 1;
  bool fleet_form = false;  // rows per printer, not the single-printer output
};

// The largest number of printers worked on at once.
inline constexpr int kMaxJobs = 16;

// Adds -p/--printer (repeatable), --all and --jobs to `command`.
void AddPrinterChoice(CLI::App& command, PrinterChoiceArgs& args);

// The queues of `args`: -p in the order given, --all the usable PLM730K
// queues in name order, neither the default queue (as ChoosePrinter picks
// it). `always_fleet` gives the fleet form also for one printer. Throws
// UsageError for --all with -p; on failure (no spooler, no such queue,
// --all finding none) prints why, as command `name`, and returns nothing
// with `failure` set.
std::optional<FleetChoice> ChoosePrinters(const std::string& name, const PrinterChoiceArgs& args,
                                          int& failure, bool always_fleet = false);

// The names of the usable PLM730K queues in name order (the target queues
// with no reason against them); an error text when the spooler cannot be
// asked.
std::optional<std::vector<std::string>> UsableQueues(std::string& error);

// The serial number of the queue's device URI; empty when it has none.
std::string QueueSerial(const std::string& queue);

// One printer's work: `stop` turns true on Ctrl-C (SIGINT, SIGTERM); the
// work ends at its next safe point and may return a "stopped" row.
using FleetWork = std::function<FleetRow(const std::string& queue, const std::atomic<bool>& stop)>;

// Runs `work` for every queue of `choice`, at most choice.jobs at once, each
// on a thread of its own; the rows come back in the order of the queues.
// A row's queue and (when the work left it empty) serial are filled in; a
// work that throws gives a "failed" row. While it runs, SIGINT and SIGTERM
// set the stop flag instead of ending the program (a second one ends it):
// no further printer starts, and those not started get "stopped" rows.
std::vector<FleetRow> RunFleet(const FleetChoice& choice, const FleetWork& work);

// Rows of printers that could not be opened (message kCannotOpen) get the
// reason the probe finds (in use by another program, a kernel driver, ...);
// RunFleet calls it once its links are closed.
void ExplainUnopened(std::vector<FleetRow>& rows);

// Whether the last RunFleet was stopped by a signal.
bool FleetInterrupted();

// The row of a printer whose work was not run or was cut short.
FleetRow StoppedRow(const std::string& queue);

// The worse of two exit statuses, ranked 0 < 5 < 1 < 4 < 3 < 130 (others
// count as 1).
int WorseExit(int a, int b);

// Prints the rows (QUEUE TAB SERIAL TAB RESULT TAB MESSAGE per line, or one
// JSON document) and returns the fleet's exit status: the worst row's, 130
// when interrupted.
int PrintFleet(const std::vector<FleetRow>& rows, bool json, bool interrupted);

// A link of its own to one printer, bound to the transport library of the
// program folder (LoadTransport first), for a worker of RunFleet.
std::unique_ptr<printer_link::Link> NewPrinterLink();

}  // namespace cli
