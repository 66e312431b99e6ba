#include "cli/fleet.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/printer.h"
#include "cli/stop_signals.h"
#include "link/binding.h"
#include "link/printers.h"
#include "platform/container_id.h"
#include "platform/device_monitor.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace cli {
namespace {

constexpr int kExitStopped = 130;

// Set by the signal handler only; lock-free, so safe to write there.
std::atomic<bool> g_stop{false};
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
extern "C" void OnFleetSignal(int) { g_stop.store(true); }

int Rank(int exit) {
  switch (exit) {
    case kExitOk:
      return 0;
    case kExitDiffers:
      return 1;
    case kExitRefused:
      return 2;
    case kExitNoAnswer:
      return 3;
    case kExitUnreachable:
      return 4;
    case kExitStopped:
      return 5;
    default:
      return 2;
  }
}

// One line: tabs and line ends would break the columns.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

void AddPrinterChoice(CLI::App& command, PrinterChoiceArgs& args) {
  command
      .add_option("-p,--printer", args.printers,
                  "the print queue of the printer; repeat it for several printers (default: as "
                  "lp(1) picks it: $LPDEST, $PRINTER, lpoptions -d, the spooler's default "
                  "destination)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  command.add_flag("--all", args.all,
                   "every usable PLM730K queue (those `tessera-cli printers` lists), in name "
                   "order");
  command
      .add_option("--jobs", args.jobs,
                  "work on at most N printers at once (default: all of them, at most 16)")
      ->type_name("N")
      ->check(CLI::Range(1, kMaxJobs));
}

std::optional<std::vector<std::string>> UsableQueues(std::string& error) {
  auto queues = platform::ListPrintQueues();
  if (!queues) {
    error = queues.error().detail;
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const auto& verdict :
       printer_link::ClassifyQueues(queues.value(), platform::PresentUsbSerials())) {
    if (verdict.reason.empty()) names.push_back(verdict.queue.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string QueueSerial(const std::string& queue) {
  auto queues = platform::ListPrintQueues();
  if (!queues) return {};
  for (const platform::PrintQueue& q : queues.value()) {
    if (!platform::EqualsIgnoringCase(q.name, queue)) continue;
    const auto uri = platform::ParseUsbUri(q.device_uri);
    return uri ? uri->serial : std::string();
  }
  return {};
}

std::optional<FleetChoice> ChoosePrinters(const std::string& name, const PrinterChoiceArgs& args,
                                          int& failure, bool always_fleet) {
  if (args.all && !args.printers.empty()) {
    throw UsageError("--all and --printer do not go together");
  }
  FleetChoice choice;
  choice.fleet_form = always_fleet || args.all || args.printers.size() > 1;
  if (args.all) {
    std::string error;
    auto usable = UsableQueues(error);
    if (!usable) {
      failure = Fail(name, error, kExitUnreachable);
      return std::nullopt;
    }
    if (usable->empty()) {
      failure = Fail(name,
                     "--all found no usable PLM730K print queue (tessera-cli printers --all says "
                     "why each queue is left out)",
                     kExitUnreachable);
      return std::nullopt;
    }
    choice.queues = std::move(*usable);
  } else if (args.printers.size() <= 1) {
    const std::optional<std::string> given =
        args.printers.empty() ? std::nullopt : std::optional<std::string>(args.printers[0]);
    auto chosen = ChoosePrinter(name, given, failure);
    if (!chosen) return std::nullopt;
    choice.queues = {*chosen};
  } else {
    // Every name is checked before any printer is contacted.
    for (const std::string& printer : args.printers) {
      auto chosen = ChoosePrinter(name, printer, failure);
      if (!chosen) return std::nullopt;
      if (std::find(choice.queues.begin(), choice.queues.end(), *chosen) != choice.queues.end()) {
        throw UsageError("print queue '" + *chosen + "' is named twice");
      }
      choice.queues.push_back(*chosen);
    }
  }
  const int count = static_cast<int>(choice.queues.size());
  choice.jobs = std::clamp(args.jobs.value_or(count), 1, kMaxJobs);
  return choice;
}

FleetRow StoppedRow(const std::string& queue) {
  FleetRow row;
  row.queue = queue;
  row.result = "stopped";
  row.exit = kExitStopped;
  row.message = "stopped before it finished (interrupted)";
  return row;
}

std::vector<FleetRow> RunFleet(const FleetChoice& choice, const FleetWork& work) {
  const std::size_t count = choice.queues.size();
  std::vector<std::optional<FleetRow>> done(count);
  g_stop = false;
  g_interrupted = false;
  {
    const cli::StopSignals signals(OnFleetSignal);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
      for (;;) {
        if (g_stop.load()) return;
        const std::size_t i = next.fetch_add(1);
        if (i >= count) return;
        const std::string& queue = choice.queues[i];
        FleetRow row;
        try {
          row = work(queue, g_stop);
        } catch (const std::exception& e) {
          row = {};
          row.result = "failed";
          row.exit = kExitRefused;
          row.message = e.what();
        }
        row.queue = queue;
        done[i] = std::move(row);
      }
    };
    const std::size_t jobs =
        std::min<std::size_t>(count, static_cast<std::size_t>(std::max(choice.jobs, 1)));
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    for (std::size_t j = 0; j < jobs; ++j) threads.emplace_back(worker);
    for (std::thread& thread : threads) thread.join();
    g_interrupted = g_stop.load();
  }
  std::vector<FleetRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows.push_back(done[i] ? std::move(*done[i]) : StoppedRow(choice.queues[i]));
    if (rows.back().serial.empty()) rows.back().serial = QueueSerial(rows.back().queue);
  }
  ExplainUnopened(rows);
  return rows;
}

void ExplainUnopened(std::vector<FleetRow>& rows) {
  // Asked only now that every link is closed: the probe opens each printer
  // for a moment, which would take a printer from a running worker.
  const auto unopened = [](const FleetRow& row) { return row.message == kCannotOpen; };
  if (std::none_of(rows.begin(), rows.end(), unopened)) return;
  auto queues = platform::ListPrintQueues();
  if (!queues) return;
  const printer_link::UsbPresence present = platform::PresentUsbSerials();
  const std::vector<printer_link::ProbedDevice> devices = printer_link::ProbeDevices();
  for (FleetRow& row : rows) {
    if (!unopened(row)) continue;
    const printer_link::QueueVerdict why =
        printer_link::DiagnoseQueue(row.queue, queues.value(), present, devices);
    if (!why.reason.empty()) row.message = "cannot be used: " + why.reason;
  }
}

bool FleetInterrupted() { return g_interrupted.load(); }

int WorseExit(int a, int b) { return Rank(b) > Rank(a) ? b : a; }

int PrintFleet(const std::vector<FleetRow>& rows, bool json, bool interrupted) {
  int exit = kExitOk;
  std::size_t finished = 0;
  for (const FleetRow& row : rows) {
    exit = WorseExit(exit, row.exit);
    finished += row.result != "stopped";
  }
  if (interrupted) exit = kExitStopped;
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const FleetRow& row : rows) {
      nlohmann::ordered_json entry;
      entry["printer"] = row.queue;
      entry["serial"] =
          row.serial.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(row.serial);
      entry["result"] = row.result;
      entry["exit"] = row.exit;
      entry["message"] = OneLine(row.message);
      if (row.document.is_object()) {
        for (const auto& [key, value] : row.document.items()) {
          if (key != "printer") entry[key] = value;
        }
      }
      list.push_back(std::move(entry));
    }
    nlohmann::ordered_json doc;
    doc["printers"] = std::move(list);
    doc["exit"] = exit;
    doc["interrupted"] = interrupted;
    PrintJson(doc);
  } else {
    for (const FleetRow& row : rows) {
      std::printf("%s\t%s\t%s\t%s\n", row.queue.c_str(),
                  row.serial.empty() ? "-" : row.serial.c_str(), row.result.c_str(),
                  OneLine(row.message).c_str());
    }
  }
  std::fflush(stdout);
  if (interrupted) {
    std::fprintf(stderr, "tessera-cli: interrupted: %zu of %zu printer(s) finished\n", finished,
                 rows.size());
  }
  return exit;
}

std::unique_ptr<printer_link::Link> NewPrinterLink() { return printer_link::NewWireletLink(); }

}  // namespace cli
