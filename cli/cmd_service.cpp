// tessera-cli sensors / counters / log / firmware: the service functions of
// the sensor check, counter, log and firmware windows from the command line.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "cli/command.h"
#include "cli/fleet.h"
#include "cli/output.h"
#include "cli/printer.h"
#include "cli/setting_file.h"
#include "cli/stop_signals.h"
#include "energy/print_energy_table.h"
#include "link/binding.h"
#include "link/counter_audit.h"
#include "link/service.h"
#include "platform/atomic_file.h"
#include "platform/debug.h"
#include "platform/language.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "protocol/access_codes.h"

#include <termios.h>

namespace {

using printer_link::Fault;

using printer_link::kCounterRows;
using printer_link::kSensorRows;

// The exit status of a service workflow, with the reason in the operator's
// terms when the printer could not be reached or did not answer.
int Finish(const std::string& name, const std::string& printer, Fault fault, bool opened) {
  // `opened` splits kUnreachable in two: a link that never opened gets the reason WhyUnreachable
  // finds, one that opened and then broke gets the message below.
  if (fault == Fault::kUnreachable && !opened) {
    cli::Fail(name, cli::WhyUnreachable(printer), cli::kExitUnreachable);
  } else if (fault == Fault::kUnreachable) {
    cli::Fail(name, "the link to the printer of '" + printer + "' failed (unplugged?)",
              cli::kExitUnreachable);
  } else if (fault == Fault::kNoAnswer) {
    cli::Fail(name, "the printer of '" + printer + "' did not answer in time", cli::kExitNoAnswer);
  }
  // Any other fault adds no line of its own here; the callers have already printed the outcome's
  // messages, or do so after this call, as RunLog does.
  return cli::ExitStatus(fault);
}

// The printers of `args` and the transport, or the exit status why not.
std::optional<cli::FleetChoice> PrepareAll(const std::string& name,
                                           const cli::PrinterChoiceArgs& args, int& failure) {
  auto choice = cli::ChoosePrinters(name, args, failure);
  if (!choice) return std::nullopt;
  if (!cli::LoadTransport(name)) {
    failure = cli::kExitUnreachable;
    return std::nullopt;
  }
  return choice;
}

// A row for a printer that could not have a link of its own.
cli::FleetRow NoLinkRow() {
  cli::FleetRow row;
  row.result = "failed";
  row.exit = cli::kExitUnreachable;
  row.message = "the USB transport library cannot open several printers at once";
  return row;
}

// The row of a service outcome.
cli::FleetRow OutcomeRow(const std::string& queue, const printer_link::MaintenanceOutcome& outcome,
                         int exit, const std::string& done) {
  cli::FleetRow row;
  row.exit = exit;
  row.result = exit == cli::kExitOk ? "ok" : "failed";
  row.message = exit == cli::kExitOk ? done
                                     : cli::OutcomeLine(queue, outcome.fault, outcome.opened,
                                                        outcome.messages, done);
  return row;
}

nlohmann::ordered_json ReadingsJson(const printer_link::MaintenanceOutcome& outcome,
                                    std::span<const printer_link::ReadingRow> rows) {
  nlohmann::ordered_json readings = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < outcome.readings.size() && i < rows.size(); ++i) {
    readings.push_back({{"name", rows[i].name},
                        {"value", outcome.readings[i].value},
                        {"text", outcome.readings[i].text}});
  }
  return readings;
}

// `text` right-aligned in `width` columns (counted in characters, so that
// "○" and "×" line up with digits).
std::string Right(const std::string& text, std::size_t width) {
  std::size_t characters = 0;
  // In UTF-8 every byte after the first of a character has the form 10xxxxxx, so counting the
  // bytes that differ counts characters. "○" is three bytes but counts as one, and so gets five
  // spaces in a width of 6, where printf's own padding would count bytes and add three.
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // The comparison comes before the subtraction because both are unsigned: a text wider than
  // `width` would otherwise wrap to a huge count. Such a text is returned whole, not cut.
  return std::string(width > characters ? width - characters : 0, ' ') + text;
}

// --- sensors ------------------------------------------------------------------

struct SensorArgs {
  cli::PrinterChoiceArgs choice;
  bool watch = false;
  // Milliseconds between the end of one poll and the start of the next; read only with --watch.
  int interval = 500;
  bool json = false;
};

// A signal handler gets no context argument, so the request to stop has to be a global. The
// handler only sets it; RunSensors looks at it between polls.
std::atomic<bool> g_stop{false};
extern "C" void OnStop(int) { g_stop = true; }

nlohmann::ordered_json SensorsJson(const std::string& printer,
                                   const printer_link::MaintenanceOutcome& outcome) {
  nlohmann::ordered_json doc;
  doc["printer"] = printer;
  doc["time"] = printer_link::AuditTime(std::chrono::system_clock::now());
  doc["ok"] = outcome.ok;
  doc["fault"] = cli::FaultName(outcome.fault);
  doc["readings"] = ReadingsJson(outcome, kSensorRows);
  doc["messages"] = cli::MessagesJson(outcome.messages);
  return doc;
}

void PrintSensors(const std::string& printer, const printer_link::MaintenanceOutcome& outcome,
                  bool json, bool watch) {
  if (json) {
    const nlohmann::ordered_json doc = SensorsJson(printer, outcome);
    if (watch) {
      // One document per line, so that a reader can take each poll as it comes.
      const std::string text =
          doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
      std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
      cli::PrintJson(doc);
    }
  } else {
    if (watch) {
      std::printf("# %s\n", printer_link::AuditTime(std::chrono::system_clock::now()).c_str());
    }
    for (std::size_t i = 0; i < outcome.readings.size() && i < std::size(kSensorRows); ++i) {
      std::printf("%-24s %s  %s\n", kSensorRows[i].name, Right(outcome.readings[i].text, 6).c_str(),
                  platform::Tr(kSensorRows[i].label));
    }
    if (watch) std::printf("\n");
    cli::PrintMessages(outcome.messages);
  }
  std::fflush(stdout);
}

// One reading of each printer, a row each.
int RunSensorsOnAll(const SensorArgs& a, const cli::FleetChoice& choice) {
  const auto rows = cli::RunFleet(choice, [&](const std::string& queue, const std::atomic<bool>&) {
    auto link = cli::NewPrinterLink();
    if (!link) return NoLinkRow();
    const printer_link::MaintenanceOutcome outcome = printer_link::ReadSensors(*link, queue);
    const int exit = outcome.ok ? cli::kExitOk : cli::ExitStatus(outcome.fault);
    cli::FleetRow row = OutcomeRow(
        queue, outcome, exit == cli::kExitOk && !outcome.ok ? cli::kExitRefused : exit, "read");
    row.document = SensorsJson(queue, outcome);
    return row;
  });
  return cli::PrintFleet(rows, a.json, cli::FleetInterrupted());
}

int RunSensors(const SensorArgs& a) {
  int failure = cli::kExitOk;
  const auto choice = PrepareAll("sensors", a.choice, failure);
  if (!choice) return failure;
  if (choice->fleet_form) {
    // Polls of several printers would interleave past reading.
    if (a.watch) throw cli::UsageError("--watch reads one printer: give one --printer");
    return RunSensorsOnAll(a, *choice);
  }
  const std::optional<std::string> printer = choice->queues.front();
  if (a.watch) {
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
  }
  for (;;) {
    const printer_link::MaintenanceOutcome outcome = cli::WaitForPrinter(
        "waiting for the sensors of printer '" + *printer + "'",
        [&] { return printer_link::ReadSensors(printer_link::ProcessLink(), *printer); });
    PrintSensors(*printer, outcome, a.json, a.watch);
    // As the window: the first failure ends the watch.
    if (!outcome.ok) return Finish("sensors", *printer, outcome.fault, outcome.opened);
    if (!a.watch) return cli::kExitOk;
    // The interval is the pause between polls, as in the window.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.interval);
    while (!g_stop && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (g_stop) return cli::kExitOk;
  }
}

cli::Action SetupSensors(CLI::App& command) {
  auto a = std::make_shared<SensorArgs>();
  cli::Describe(command,
                "Reads the printer's sensors once, as the sensor check window does: three\n"
                "temperatures (°C), three sensor voltages (V) and twenty-two on/off states\n"
                "(○ on, × off). With --watch it reads them again after every pause until\n"
                "interrupted (Ctrl-C) or until a reading fails.");
  cli::AddPrinterChoice(command, a->choice);
  command.add_flag("--watch", a->watch,
                   "read again after every pause until interrupted (one printer only)");
  command.add_option("--interval", a->interval, "pause between readings (default 500)")
      ->type_name("MS")
      ->check(CLI::Range(100, 3600000))
      ->needs("--watch");
  command.add_flag("--json", a->json,
                   "print one JSON document instead (with --watch one per line; see README)");
  command.footer(
      "Exit status: 0 read (or watch interrupted), 1 reply unusable, 2 wrong arguments,\n"
      "3 no such queue, no spooler, no device or link failure, 4 no answer in time.");
  return [a] { return RunSensors(*a); };
}

// --- counters -----------------------------------------------------------------

struct CounterArgs {
  cli::PrinterChoiceArgs choice;
  // Kept as typed, since both a digit and a name are allowed; RunCounters converts it with
  // CounterNumber and reports a bad value as a usage error.
  std::optional<std::string> reset;
  bool history = false;
  bool json = false;
};

// 1 to 6, from the digit or the counter's name.
std::optional<int> CounterNumber(const std::string& text) {
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '6') return text[0] - '0';
  for (int i = 0; i < printer_link::kCounters; ++i) {
    if (text == kCounterRows[i].name) return i + 1;
  }
  return std::nullopt;
}

// "Odometer, Head_1_Odometer, ...".
std::string CounterNames() {
  std::string names;
  for (const printer_link::ReadingRow& row : kCounterRows) {
    names += (names.empty() ? "" : ", ") + std::string(row.name);
  }
  return names;
}

// An access code: asked on the terminal without echo, or the first line of
// standard input when that is not a terminal (scripts).
std::optional<std::string> ReadAccessCode(const char* prompt) {
  std::string code;
  if (isatty(STDIN_FILENO) == 1) {
    // Echo goes off before the prompt shows, so that a code typed at once
    // is neither shown nor flushed away.
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
      termios quiet = saved;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    const bool got = static_cast<bool>(std::getline(std::cin, code));
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    if (!got) return std::nullopt;
  } else if (!std::getline(std::cin, code)) {
    return std::nullopt;
  }
  if (!code.empty() && code.back() == '\r') code.pop_back();
  return code;
}

// Asks the access code of `kind` and checks it.
bool AccessCodeRight(protocol::AccessCodeKind kind, const char* prompt) {
  const auto code = ReadAccessCode(prompt);
  // The site-wide codes; after wrong ones the check waits (shared by all
  // of the user's programs).
  const protocol::AccessCodes codes = protocol::AccessCodes::ForThisProgram();
  return code && codes.Check(kind, *code);
}

nlohmann::ordered_json CountersJson(const std::string& printer,
                                    const printer_link::MaintenanceOutcome& outcome,
                                    std::optional<int> reset) {
  nlohmann::ordered_json doc;
  doc["printer"] = printer;
  doc["ok"] = outcome.ok;
  doc["fault"] = cli::FaultName(outcome.fault);
  doc["reset"] =
      reset ? nlohmann::ordered_json(kCounterRows[*reset - 1].name) : nlohmann::ordered_json();
  doc["reset_done"] = reset ? nlohmann::ordered_json(outcome.reset_sent) : nlohmann::ordered_json();
  doc["counters"] = ReadingsJson(outcome, kCounterRows);
  doc["messages"] = cli::MessagesJson(outcome.messages);
  return doc;
}

void PrintCounters(const std::string& printer, const printer_link::MaintenanceOutcome& outcome,
                   bool json, std::optional<int> reset) {
  if (json) {
    cli::PrintJson(CountersJson(printer, outcome, reset));
    return;
  }
  for (std::size_t i = 0; i < outcome.readings.size() && i < std::size(kCounterRows); ++i) {
    std::printf("%-16s %10s  %s\n", kCounterRows[i].name, outcome.readings[i].text.c_str(),
                platform::Tr(kCounterRows[i].label));
  }
  cli::PrintMessages(outcome.messages);
}

int RunHistory(const CounterArgs& a) {
  auto resets = printer_link::CounterResets(platform::UserStateFolder());
  if (!resets) return cli::Fail("counters", resets.error().detail, cli::kExitRefused);
  if (a.json) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::array();
    for (const auto& r : resets.value()) {
      const printer_link::ReadingRow* row = printer_link::CounterRow(r.counter);
      doc.push_back({{"time", r.time},
                     {"printer", r.printer},
                     {"serial", r.serial},
                     {"counter", row == nullptr ? nlohmann::ordered_json()
                                                : nlohmann::ordered_json(row->name)},
                     {"before", r.before},
                     {"after", r.after},
                     {"read_back", r.read_back}});
    }
    cli::PrintJson(doc);
    return cli::kExitOk;
  }
  for (const auto& r : resets.value()) {
    std::printf("%s  %s  %s  %s  %s -> %s\n", r.time.c_str(), r.printer.c_str(),
                r.serial.empty() ? "-" : r.serial.c_str(),
                std::string(platform::Translate(printer_link::CounterLabel(r.counter))).c_str(),
                r.before.empty() ? "?" : r.before.c_str(),
                !r.read_back      ? "not read back"
                : r.after.empty() ? "?"
                                  : r.after.c_str());
  }
  return cli::kExitOk;
}

// counters on several printers: a row each; a reset goes to each printer,
// after one access code, and each is recorded on its own.
int CountersOnAll(const CounterArgs& a, const cli::FleetChoice& choice, std::optional<int> reset) {
  const auto rows = cli::RunFleet(choice, [&](const std::string& queue, const std::atomic<bool>&) {
    auto link = cli::NewPrinterLink();
    if (!link) return NoLinkRow();
    if (!reset) {
      const printer_link::MaintenanceOutcome outcome = printer_link::ReadCounters(*link, queue);
      int exit = cli::ExitStatus(outcome.fault);
      if (exit == cli::kExitOk && !outcome.ok) exit = cli::kExitRefused;
      cli::FleetRow row = OutcomeRow(queue, outcome, exit, "read");
      row.document = CountersJson(queue, outcome, std::nullopt);
      return row;
    }
    const printer_link::CounterResetOutcome done =
        printer_link::ResetCounter(*link, queue, *reset, platform::UserStateFolder());
    const printer_link::MaintenanceOutcome& outcome = done.counters;
    const std::string which =
        "counter " + std::to_string(*reset) + " (" + kCounterRows[*reset - 1].name + ")";
    cli::FleetRow row;
    if (outcome.reset_sent && !outcome.ok) {
      // The printer took the reset: a failing status would invite a second one.
      row = OutcomeRow(queue, outcome, cli::kExitOk, "");
      row.message = which + " was reset, but the counters could not be read back";
    } else {
      int exit = cli::ExitStatus(outcome.fault);
      if (exit == cli::kExitOk && !outcome.ok) exit = cli::kExitRefused;
      row = OutcomeRow(queue, outcome, exit, which + " reset");
    }
    if (done.not_recorded) {
      row.exit = cli::WorseExit(row.exit, cli::kExitRefused);
      row.result = "failed";
      row.message += "; the reset was not recorded: " + *done.not_recorded;
    }
    row.document = CountersJson(queue, outcome, reset);
    return row;
  });
  return cli::PrintFleet(rows, a.json, cli::FleetInterrupted());
}

int RunCounters(const CounterArgs& a) {
  if (a.history) {
    if (a.reset) throw cli::UsageError("--history and --reset do not go together");
    return RunHistory(a);
  }
  std::optional<int> reset;
  if (a.reset) {
    reset = CounterNumber(*a.reset);
    if (!reset) {
      throw cli::UsageError("--reset takes 1 to 6 or a counter's name (" + CounterNames() +
                            "), not '" + *a.reset + "'");
    }
  }
  int failure = cli::kExitOk;
  const auto choice = PrepareAll("counters", a.choice, failure);
  if (!choice) return failure;
  if (choice->fleet_form) {
    // The access code is asked once, before any printer is contacted.
    if (reset && !AccessCodeRight(protocol::AccessCodeKind::kCounter, "counter access code: ")) {
      return cli::Fail("counters", "wrong counter access code: nothing was reset",
                       cli::kExitRefused);
    }
    return CountersOnAll(a, *choice, reset);
  }
  const std::optional<std::string> printer = choice->queues.front();
  if (!reset) {
    const printer_link::MaintenanceOutcome outcome = cli::WaitForPrinter(
        "waiting for the counters of printer '" + *printer + "'",
        [&] { return printer_link::ReadCounters(printer_link::ProcessLink(), *printer); });
    PrintCounters(*printer, outcome, a.json, std::nullopt);
    return Finish("counters", *printer, outcome.fault, outcome.opened);
  }

  // The access code is asked before the printer is contacted.
  if (!AccessCodeRight(protocol::AccessCodeKind::kCounter, "counter access code: ")) {
    return cli::Fail("counters", "wrong counter access code: nothing was reset", cli::kExitRefused);
  }
  const printer_link::CounterResetOutcome done =
      cli::WaitForPrinter("resetting a counter of printer '" + *printer + "'", [&] {
        return printer_link::ResetCounter(printer_link::ProcessLink(), *printer, *reset,
                                          platform::UserStateFolder());
      });
  const printer_link::MaintenanceOutcome& outcome = done.counters;
  PrintCounters(*printer, outcome, a.json, reset);
  int status = cli::kExitOk;
  if (outcome.reset_sent && !outcome.ok) {
    // The printer took the reset: a failing status would invite a second one.
    const char* why = outcome.fault == Fault::kNoAnswer      ? "the printer did not answer in time"
                      : outcome.fault == Fault::kUnreachable ? "the link to the printer failed"
                                                             : "the printer's reply was unusable";
    cli::Fail("counters",
              "counter " + std::to_string(*reset) + " (" + kCounterRows[*reset - 1].name +
                  ") was reset, but the counters could not be read back: " + why,
              cli::kExitOk);
  } else {
    status = Finish("counters", *printer, outcome.fault, outcome.opened);
  }
  if (done.not_recorded) {
    cli::Fail("counters", "the reset was not recorded: " + *done.not_recorded, cli::kExitRefused);
    if (status == cli::kExitOk) status = cli::kExitRefused;
  }
  return status;
}

cli::Action SetupCounters(CLI::App& command) {
  auto a = std::make_shared<CounterArgs>();
  cli::Describe(
      command,
      "Reads the printer's six lifetime counters, as the counter window does: the travel\n"
      "distance and the head travel distances (km), the head up/down counts and the cut\n"
      "count. --reset N sets counter N (1 to 6 in that order, or its name) back to 0\n"
      "after the counter access code, asked on the terminal or read as the first line\n"
      "of standard input, and reads the counters again; every reset is recorded in\n"
      "CounterResets.csv of the user's state folder, which --history lists.");
  cli::AddPrinterChoice(command, a->choice);
  command
      .add_option("--reset", a->reset,
                  "reset counter N (1-6 or its name); with several printers on each of them")
      ->type_name("N");
  command.add_flag("--history", a->history, "list the recorded resets (no printer needed)");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer(
      "Exit status: 0 read (and reset; also when the printer took the reset but the\n"
      "counters could not be read back after it, which standard error then says),\n"
      "1 wrong access code, reply unusable or counter not reset, 2 wrong arguments,\n"
      "3 no such queue, no spooler, no device or link failure, 4 no answer in time.");
  return [a] { return RunCounters(*a); };
}

// --- log ----------------------------------------------------------------------

struct LogArgs {
  cli::PrinterChoiceArgs choice;
  std::string output;
  bool json = false;
};

// The desktop folder of the XDG user folders (user-dirs.dirs), else
// ~/Desktop; the current folder when that does not exist.
std::filesystem::path DesktopFolder() {
  const char* home = std::getenv("HOME");
  // With HOME unset or empty, the paths below are built from the current folder.
  const std::filesystem::path home_folder = home != nullptr && *home != '\0' ? home : ".";
  std::filesystem::path desktop = home_folder / "Desktop";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path dirs =
      (config != nullptr && *config != '\0' ? std::filesystem::path(config)
                                            : home_folder / ".config") /
      "user-dirs.dirs";
  // A missing file needs no check: the stream fails, the loop does not run and ~/Desktop stands.
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=\"";
    // The order matters: an empty line already fails the key test, so back() is not called on an
    // empty string.
    if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
    // Cuts off the key and the closing quote. XDG_DESKTOP_DIR="$HOME/Bureau" has 30 characters and
    // the key 17, which leaves 30 - 17 - 1 = 12, "$HOME/Bureau". With HOME=/home/user the next
    // line makes it /home/user/Bureau.
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = home_folder.string() + value.substr(5);
    // Only absolute paths are taken; others leave the earlier choice. When several lines match,
    // the last one wins, as it would in a shell.
    if (!value.empty() && value[0] == '/') desktop = value;
  }
  std::error_code ec;
  // The overload with an error code does not throw: a path that cannot be examined counts as no
  // folder and gives ".".
  return std::filesystem::is_directory(desktop, ec) ? desktop : std::filesystem::path(".");
}

// The signal that asked a retrieval to end; 0: none. Written by the
// handler only; lock-free, so safe to write there.
std::atomic<int> g_log_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
extern "C" void OnLogSignal(int signal) { g_log_signal.store(signal); }

// The log of one printer of several, under a name that says whose it is:
// QUEUE-TIME.log beside where it arrived (its own name when that is taken).
std::filesystem::path Labelled(const std::filesystem::path& file, const std::string& queue) {
  std::string label = queue;
  for (char& c : label) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path named = file.parent_path() / (label + "-" + file.filename().string());
  if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, named.c_str(), RENAME_NOREPLACE) == 0) {
    return named;
  }
  return file;
}

int RunLogOn(const LogArgs& a, const std::string& chosen);

// log on several printers: each printer's log into the folder, a row each.
int LogOnAll(const LogArgs& a, const cli::FleetChoice& choice,
             const std::filesystem::path& folder) {
  const auto rows =
      cli::RunFleet(choice, [&](const std::string& queue, const std::atomic<bool>& stop) {
        auto link = cli::NewPrinterLink();
        if (!link) return NoLinkRow();
        printer_link::LogOptions options;
        options.cancelled = [&stop] { return stop.load(); };
        const printer_link::LogOutcome outcome =
            printer_link::GetLog(*link, queue, folder, options);
        if (outcome.result == printer_link::kLogCancelled) return cli::StoppedRow(queue);
        cli::FleetRow row;
        std::string saved;
        if (outcome.result == 1 && outcome.file) saved = Labelled(*outcome.file, queue).string();
        row.exit = cli::ExitStatus(outcome.fault);
        if (row.exit == cli::kExitOk && saved.empty()) row.exit = cli::kExitRefused;
        row.result = row.exit == cli::kExitOk ? "ok" : "failed";
        row.message = row.exit == cli::kExitOk
                          ? saved + " (" + std::to_string(outcome.bytes) + " bytes)"
                          : cli::OutcomeLine(queue, outcome.fault, outcome.opened, outcome.messages,
                                             "no log file was written");
        nlohmann::ordered_json& doc = row.document;
        doc["result"] = outcome.result;
        doc["fault"] = cli::FaultName(outcome.fault);
        doc["bytes"] = outcome.bytes;
        doc["file"] = saved.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(saved);
        doc["partial"] = nlohmann::ordered_json();
        doc["messages"] = cli::MessagesJson(outcome.messages);
        return row;
      });
  return cli::PrintFleet(rows, a.json, cli::FleetInterrupted());
}

int RunLog(const LogArgs& a) {
  int failure = cli::kExitOk;
  const auto choice = PrepareAll("log", a.choice, failure);
  if (!choice) return failure;
  if (choice->fleet_form) {
    std::filesystem::path folder = DesktopFolder();
    if (!a.output.empty()) {
      std::error_code ec;
      if (!std::filesystem::is_directory(a.output, ec)) {
        throw cli::UsageError("with several printers, -o names a folder for their logs");
      }
      auto resolved = platform::ResolveLinks(a.output);
      if (!resolved) return cli::Fail("log", resolved.error().detail, cli::kExitRefused);
      folder = *resolved;
    }
    return LogOnAll(a, *choice, folder);
  }
  const std::string printer = choice->queues.front();
  return RunLogOn(a, printer);
}

int RunLogOn(const LogArgs& a, const std::string& chosen) {
  // -o names a file, or a folder for the file named after the time.
  std::filesystem::path folder = DesktopFolder();
  std::optional<std::filesystem::path> target;
  // -o FILE is written as every writer writes (links, mode, whole or not at
  // all); begun before the printer is asked, so a refused name costs no
  // retrieval.
  std::optional<platform::AtomicFile> named;
  if (!a.output.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(a.output, ec)) {
      auto resolved = platform::ResolveLinks(a.output);
      if (!resolved) return cli::Fail("log", resolved.error().detail, cli::kExitRefused);
      folder = *resolved;
    } else {
      target = a.output;
      folder = target->parent_path().empty() ? std::filesystem::path(".") : target->parent_path();
      if (!std::filesystem::is_directory(folder, ec)) {
        return cli::Fail("log", "no such folder: " + folder.string(), cli::kExitRefused);
      }
      auto begun = platform::AtomicFile::Begin(*target);
      if (!begun) return cli::Fail("log", begun.error().detail, cli::kExitRefused);
      named.emplace(std::move(begun).value());
      folder = named->target().parent_path();
    }
  }
  const std::optional<std::string> printer = chosen;
  // An interrupted retrieval ends at the next chunk and removes its part
  // file, which a process killed by the signal could not.
  printer_link::LogOutcome outcome;
  {
    const cli::StopSignals signals(OnLogSignal);
    printer_link::LogOptions options;
    options.cancelled = [] { return g_log_signal.load() != 0; };
    outcome = cli::WaitForPrinter("reading the log of printer '" + *printer + "'", [&] {
      return printer_link::GetLog(printer_link::ProcessLink(), *printer, folder, options);
    });
  }
  if (outcome.result == printer_link::kLogCancelled) {
    const int signal = g_log_signal.load();
    return cli::Fail("log", "interrupted; no log file was written", 128 + signal);
  }
  std::string saved;
  int status = Finish("log", *printer, outcome.fault, outcome.opened);
  if (outcome.result == 1 && outcome.file) {
    saved = outcome.file->string();
    if (named && *outcome.file == named->target()) {
      named->Discard();  // it arrived under the very name
      saved = target->string();
    } else if (named) {
      // The log stays where it arrived unless the named file took it whole.
      auto bytes = platform::ReadFile(*outcome.file);
      auto written = bytes ? named->Write(*bytes) : platform::Result<void>(bytes.error());
      if (written) written = named->Commit();
      if (!written) {
        cli::Fail("log", written.error().detail, cli::kExitRefused);
        status = cli::kExitRefused;
      } else {
        std::error_code ec;
        std::filesystem::remove(*outcome.file, ec);
        saved = target->string();
      }
    }
  }
  if (a.json) {
    nlohmann::ordered_json doc;
    doc["printer"] = *printer;
    doc["result"] = outcome.result;
    doc["fault"] = cli::FaultName(outcome.fault);
    doc["bytes"] = outcome.bytes;
    doc["file"] = saved.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(saved);
    doc["partial"] = nlohmann::ordered_json();  // kept for readers: a failure leaves no file
    doc["messages"] = cli::MessagesJson(outcome.messages);
    cli::PrintJson(doc);
  } else {
    cli::PrintMessages(outcome.messages);
    if (!saved.empty()) std::printf("%s (%zu bytes)\n", saved.c_str(), outcome.bytes);
  }
  return status;
}

cli::Action SetupLog(CLI::App& command) {
  auto a = std::make_shared<LogArgs>();
  cli::Describe(command,
                "Copies the printer's internal log into a new file named after the local time\n"
                "(YYYYMMDDhhmmssfff.log) on the desktop (the current folder when there is no\n"
                "desktop folder), or into -o FILE, or into the folder -o names. A retrieval that\n"
                "fails or is interrupted, or a log that has not ended after 15 s, leaves no file\n"
                "behind.");
  cli::AddPrinterChoice(command, a->choice);
  command
      .add_option("-o,--output", a->output,
                  "the log file, or the folder for it (with several printers a folder, each "
                  "log named QUEUE-TIME.log)")
      ->type_name("FILE");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer(
      "Exit status: 0 log saved, 1 malformed chunk, file not written or log without end,\n"
      "2 wrong arguments, 3 no such queue, no spooler, no device or link failure,\n"
      "4 no answer in time, 130 interrupted (SIGINT), 143 ended by SIGTERM.");
  return [a] { return RunLog(*a); };
}

// --- firmware -----------------------------------------------------------------

struct FirmwareArgs {
  cli::PrinterChoiceArgs choice;
  std::string folder;
  bool yes = false;
  bool json = false;
};

// Asks on the terminal: yes or no, nothing when there is no terminal.
std::optional<bool> Confirm(const std::string& question) {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) return std::nullopt;
  const std::string prompt = question + " [y/N] ";
  [[maybe_unused]] ssize_t shown = write(tty, prompt.data(), prompt.size());
  std::string answer;
  char c = 0;
  while (read(tty, &c, 1) == 1 && c != '\n') answer += c;
  close(tty);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes";
}

// firmware on several printers: one question naming them all, one access
// code, then each printer updated by a thread of its own.

// The keys of a firmware update's document after "printer", for one
// printer and for each row of several.
void FirmwareDocument(nlohmann::ordered_json& doc, const printer_link::FirmwareOutcome& outcome) {
  doc["updated"] = outcome.updated;
  doc["fault"] = cli::FaultName(outcome.fault);
  doc["image"] =
      outcome.image ? nlohmann::ordered_json(outcome.image->string()) : nlohmann::ordered_json();
  doc["declined"] = outcome.declined;
  doc["messages"] = cli::MessagesJson(outcome.messages);
  doc["settingsChanged"] =
      outcome.settings ? cli::DiffJson(outcome.settings->rows) : nlohmann::ordered_json();
  nlohmann::ordered_json back;  // null when nothing was sent back
  if (outcome.sent_back) {
    back["fault"] = cli::FaultName(outcome.sent_back->fault);
    back["messages"] = cli::MessagesJson(outcome.sent_back->messages);
  }
  doc["sentBack"] = back;
}

int FirmwareOnAll(const FirmwareArgs& a, const cli::FleetChoice& choice) {
  if (auto refused = printer_link::CheckFirmwareFolder(a.folder)) {
    return cli::Fail("firmware", refused->text, cli::kExitRefused);
  }
  const printer_link::FirmwareImages images = printer_link::FirmwareImagesOf(a.folder);
  if (!a.yes) {
    std::string names;
    for (const std::string& queue : choice.queues) names += "\n  " + queue;
    const auto yes = Confirm(
        "Update the firmware of these " + std::to_string(choice.queues.size()) + " printers from " +
        images.folder.string() + "?" + names + "\nEach printer picks " + printer_link::kFlashA +
        " (" + std::to_string(images.a_size) + " bytes) or " + printer_link::kFlashB + " (" +
        std::to_string(images.b_size) +
        " bytes) and is sent that image at once.\n"
        "Do not switch the printers off while they are sent; settings an update changes are "
        "sent back only with --yes.");
    if (!yes) {
      return cli::Fail("firmware", "no terminal to confirm on: nothing was sent (--yes confirms)",
                       cli::kExitRefused);
    }
    if (!*yes) return cli::Fail("firmware", "not confirmed: nothing was sent", cli::kExitRefused);
  }
  if (!AccessCodeRight(protocol::AccessCodeKind::kDetail, "detail access code: ")) {
    return cli::Fail("firmware", "wrong detail access code: nothing was sent", cli::kExitRefused);
  }
  energy::CPrintEnergyTable table;
  static_cast<void>(table.Load(energy::CPrintEnergyTable::DefaultPath()));
  const auto rows = cli::RunFleet(choice, [&](const std::string& queue, const std::atomic<bool>&) {
    auto link = cli::NewPrinterLink();
    if (!link) return NoLinkRow();
    printer_link::FirmwareHooks hooks;
    hooks.confirm = [](const printer_link::FirmwareImages&) { return true; };
    hooks.progress = [](std::size_t, std::size_t) {};
    hooks.send_back = [&](const printer_link::FirmwareOutcome&) { return a.yes; };
    protocol::CSettingData current;
    current.LoadLimitRange(platform::ProgramFolder() / "Limit.ini");
    current.PrinterName = queue;
    const printer_link::FirmwareOutcome outcome =
        printer_link::UpdateFirmwareKeepingSettings(*link, current, table, a.folder, hooks);
    const printer_link::SendOutcome* back = outcome.sent_back ? &*outcome.sent_back : nullptr;
    cli::FleetRow row;
    const bool back_failed = back != nullptr && back->fault != Fault::kNone;
    row.exit = cli::ExitStatus(back_failed ? back->fault : outcome.fault);
    if (row.exit == cli::kExitOk && !outcome.updated) row.exit = cli::kExitRefused;
    row.result = row.exit == cli::kExitOk ? "ok" : "failed";
    if (back_failed) {
      row.message = "updated; sending the settings from before it back failed: " +
                    cli::OutcomeLine(queue, back->fault, back->opened, back->messages, "");
    } else if (row.exit != cli::kExitOk) {
      row.message =
          cli::OutcomeLine(queue, outcome.fault, outcome.opened, outcome.messages, "not updated");
    } else if (outcome.settings && !outcome.settings->rows.empty()) {
      row.message = "updated; it changed " + std::to_string(outcome.settings->rows.size()) +
                    " setting(s), " + (back != nullptr ? "sent back" : "not sent back (--yes)");
    } else {
      row.message = outcome.settings ? "updated"
                                     : "updated; the settings could not be read before and "
                                       "after it: not compared";
    }
    FirmwareDocument(row.document, outcome);
    return row;
  });
  return cli::PrintFleet(rows, a.json, cli::FleetInterrupted());
}

int RunFirmware(const FirmwareArgs& a) {
  int failure = cli::kExitOk;
  const auto choice = PrepareAll("firmware", a.choice, failure);
  if (!choice) return failure;
  if (choice->fleet_form) return FirmwareOnAll(a, *choice);
  const std::optional<std::string> printer = choice->queues.front();
  const bool terminal = isatty(STDERR_FILENO) == 1;
  // Why nothing was sent, when the operator did not let it go out.
  std::string refusal;
  printer_link::FirmwareHooks hooks;
  // Everything is asked before the printer is contacted: its answer to the
  // start request picks the image, so the question names both.
  hooks.confirm = [&](const printer_link::FirmwareImages& images) {
    if (!a.yes) {
      const auto yes = Confirm(
          "Update the firmware of printer '" + *printer + "' from " + images.folder.string() +
          "?\nThe printer picks " + printer_link::kFlashA + " (" + std::to_string(images.a_size) +
          " bytes) or " + printer_link::kFlashB + " (" + std::to_string(images.b_size) +
          " bytes) and is sent that image at once.\n"
          "Do not switch the printer off while it is sent.");
      if (!yes) {
        refusal = "no terminal to confirm on: nothing was sent (--yes confirms)";
        return false;
      }
      if (!*yes) {
        refusal = "not confirmed: nothing was sent";
        return false;
      }
    }
    if (!AccessCodeRight(protocol::AccessCodeKind::kDetail, "detail access code: ")) {
      refusal = "wrong detail access code: nothing was sent";
      return false;
    }
    std::fprintf(stderr, "asking printer '%s' which image it takes...\n", printer->c_str());
    return true;
  };
  auto last = std::chrono::steady_clock::time_point{};
  hooks.progress = [&](std::size_t sent, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (!terminal || (sent != total && now - last < std::chrono::milliseconds(100))) return;
    last = now;
    std::fprintf(stderr, "\rsending: %zu / %zu bytes (%zu%%)%s", sent, total,
                 total == 0 ? 100 : sent * 100 / total, sent == total ? "\n" : "");
  };
  // The settings check of the firmware window: an update that changed the
  // settings offers to send back those from before it.
  bool shown = false;  // the update's messages went out before the question
  std::string kept;    // why the settings from before were not sent back
  hooks.send_back = [&](const printer_link::FirmwareOutcome& update) {
    if (!a.json) {
      cli::PrintMessages(update.messages);
      // Each setting the update changed: label, before, after.
      cli::PrintDiff(update.settings->rows);
      std::fflush(stdout);
      shown = true;
    }
    if (a.yes) return true;
    const auto yes = Confirm("The update changed " + std::to_string(update.settings->rows.size()) +
                             " setting(s) of printer '" + *printer +
                             "'.\nSend the settings from before the update back?");
    if (!yes) {
      kept =
          "no terminal to ask on: the settings from before the update were not sent back "
          "(--yes sends them)";
    } else if (!*yes) {
      kept = "the settings from before the update were not sent back";
    }
    return yes.value_or(false);
  };
  energy::CPrintEnergyTable table;
  const std::int32_t loaded = table.Load(energy::CPrintEnergyTable::DefaultPath());
  if (loaded != energy::CPrintEnergyTable::LOAD_OK) {
    platform::Debug("firmware: no print energy table for the settings check: " +
                    std::string(energy::CPrintEnergyTable::ResultName(loaded)));
  }
  // The record the main window would start from.
  protocol::CSettingData current;
  current.LoadLimitRange(platform::ProgramFolder() / "Limit.ini");
  current.PrinterName = *printer;
  const printer_link::FirmwareOutcome outcome = printer_link::UpdateFirmwareKeepingSettings(
      printer_link::ProcessLink(), current, table, a.folder, hooks);
  const printer_link::SendOutcome* sent_back = outcome.sent_back ? &*outcome.sent_back : nullptr;
  if (a.json) {
    nlohmann::ordered_json doc;
    doc["printer"] = *printer;
    FirmwareDocument(doc, outcome);
    cli::PrintJson(doc);
  } else {
    if (!shown) cli::PrintMessages(outcome.messages);
    if (sent_back != nullptr) cli::PrintMessages(sent_back->messages);
  }
  if (outcome.declined) return cli::Fail("firmware", refusal, cli::kExitRefused);
  if (outcome.updated && !outcome.settings) {
    cli::Fail("firmware",
              "the settings could not be read before and after the update: not compared",
              cli::kExitOk);
  }
  if (!kept.empty()) cli::Fail("firmware", kept, cli::kExitOk);
  if (sent_back != nullptr && sent_back->fault != Fault::kNone) {
    return Finish("firmware", *printer, sent_back->fault, sent_back->opened);
  }
  return Finish("firmware", *printer, outcome.fault, outcome.opened);
}

cli::Action SetupFirmware(CLI::App& command) {
  auto a = std::make_shared<FirmwareArgs>();
  cli::Describe(command,
                "Updates the printer's firmware from a folder that holds PLM730K_FlashA.bin and\n"
                "PLM730K_FlashB.bin. Before the printer is contacted, a question on the terminal\n"
                "names the folder and both images (--yes confirms without asking; without a\n"
                "terminal only --yes does), and the detail access code is asked on the terminal\n"
                "or read as the first line of standard input. The printer then names the image\n"
                "it takes, which is sent at once, with the bytes sent shown on a terminal.\n"
                "The printer's settings are read before the update and after it; when the\n"
                "update changed them, the settings that differ are listed on standard output\n"
                "(label, before, after) and a question on the terminal offers to send the\n"
                "settings from before the update back (--yes sends them without asking).");
  command.add_option("FOLDER", a->folder, "the folder of the two images")->required();
  cli::AddPrinterChoice(command, a->choice);
  command.add_flag("-y,--yes", a->yes,
                   "send without asking, and send changed settings back without asking");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer(
      "Exit status: 0 updated (also when changed settings were not sent back, which\n"
      "standard error then says), 1 folder or images refused, not confirmed, wrong\n"
      "access code, NG result or settings sent back not taken, 2 wrong arguments,\n"
      "3 no such queue, no spooler, no device or link failure, 4 no answer in time\n"
      "(3 and 4 also for the send of the settings back).");
  return [a] { return RunFirmware(*a); };
}

}  // namespace

// Each line defines a static object whose constructor adds the command to Commands() before main()
// looks at it. The objects are built in the order written here. The object's name contains the
// line number, so two registrations cannot share a line.
TESSERA_CLI_COMMAND("sensors", "read the printer's sensors (once, or --watch)", SetupSensors);
TESSERA_CLI_COMMAND("counters", "read the counters, reset one (--reset), list resets",
                    SetupCounters);
TESSERA_CLI_COMMAND("log", "copy the printer's internal log into a file", SetupLog);
TESSERA_CLI_COMMAND("firmware", "update the printer's firmware from a folder", SetupFirmware);
