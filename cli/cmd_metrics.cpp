// tessera-cli metrics: every PLM730K's state, counters and sensors in the
// Prometheus text format, for the node exporter's textfile collector.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "cli/command.h"
#include "cli/fleet.h"
#include "cli/output.h"
#include "cli/printer.h"
#include "link/binding.h"
#include "link/printers.h"
#include "link/readings.h"
#include "link/service.h"
#include "platform/atomic_file.h"
#include "platform/container_id.h"
#include "platform/device_monitor.h"
#include "platform/paths.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace {

using printer_link::ReadingKind;
using printer_link::ReadingRow;

struct MetricsArgs {
  cli::PrinterChoiceArgs choice;
  std::optional<std::string> output;
};

// What one printer showed in this run.
struct PrinterState {
  std::string queue;
  std::string serial;  // from the queue's device URI; empty when it names none
  bool up = false;     // both reads came whole
  bool busy = false;   // another program held the printer
  bool open_failed = false;
  std::string message;
  int exit = cli::kExitOk;
  double seconds = 0;  // the reads took
  std::vector<printer_link::Reading> sensors;
  std::vector<printer_link::Reading> counters;
};

// A label value as the text format writes it.
std::string Escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Labels(const PrinterState& p, std::string_view extra_name = {},
                   std::string_view extra_value = {}) {
  std::string out = "{queue=\"" + Escaped(p.queue) + "\",serial=\"" + Escaped(p.serial) + "\"";
  if (!extra_name.empty()) {
    out += ",";
    out += extra_name;
    out += "=\"" + Escaped(extra_value) + "\"";
  }
  return out + "}";
}

// The shortest text that reads back as `value`.
std::string Number(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}

// A reading in the base unit of its family: metres for distances (the
// printer counts tenths of a kilometre), volts, degrees Celsius, counts.
double BaseValue(const ReadingRow& row, const printer_link::Reading& reading) {
  if (row.kind == ReadingKind::kDistance) {
    return static_cast<double>(reading.value * 1000 / row.scale);
  }
  return static_cast<double>(reading.value) / row.scale;
}

struct Family {
  const char* name;
  const char* type;
  const char* help;
};

constexpr Family kUp = {"tessera_printer_up", "gauge",
                        "1 when the printer answered the last reads whole, else 0."};
constexpr Family kBusy = {"tessera_printer_busy", "gauge",
                          "1 when another program held the printer, so it could not be read."};
constexpr Family kTravel = {
    "tessera_travel_meters_total", "counter",
    "Lifetime travel distance counters of the printer (set back to 0 by a counter reset)."};
constexpr Family kUsage = {
    "tessera_usage_total", "counter",
    "Lifetime head up/down and cut counters of the printer (set back to 0 by a counter reset)."};
constexpr Family kTemperature = {"tessera_temperature_celsius", "gauge",
                                 "Temperatures the printer measured."};
constexpr Family kVoltage = {"tessera_voltage_volts", "gauge", "Sensor voltages of the printer."};
constexpr Family kSensorOn = {"tessera_sensor_on", "gauge",
                              "On/off sensors and switches of the printer: 1 on, 0 off."};
constexpr Family kDuration = {"tessera_read_duration_seconds", "gauge",
                              "How long reading the printer took in the last run."};
constexpr Family kLastSuccess = {"tessera_last_success_timestamp_seconds", "gauge",
                                 "When the printer was last read whole (seconds since the epoch)."};

// The last successes a previous run wrote into `file`, by label set.
std::map<std::string, std::string> PreviousSuccesses(const std::string& file) {
  std::map<std::string, std::string> found;
  std::ifstream in(file);
  const std::string prefix = std::string(kLastSuccess.name) + "{";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t blank = line.rfind("} ");
    if (blank == std::string::npos) continue;
    // Only a number goes on: an edited file must not spoil the next one.
    const std::string value = line.substr(blank + 2);
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size()) continue;
    found[line.substr(std::string_view(kLastSuccess.name).size(),
                      blank + 1 - std::string_view(kLastSuccess.name).size())] = value;
  }
  return found;
}

std::string Exposition(const std::vector<PrinterState>& printers,
                       const std::map<std::string, std::string>& previous, double now) {
  std::string out;
  auto head = [&](const Family& f) {
    out +=
        std::string("# HELP ") + f.name + " " + f.help + "\n# TYPE " + f.name + " " + f.type + "\n";
  };
  auto sample = [&](const Family& f, const std::string& labels, const std::string& value) {
    out += std::string(f.name) + labels + " " + value + "\n";
  };
  head(kUp);
  for (const auto& p : printers) sample(kUp, Labels(p), p.up ? "1" : "0");
  head(kBusy);
  for (const auto& p : printers) sample(kBusy, Labels(p), p.busy ? "1" : "0");
  for (const Family* f : {&kTravel, &kUsage}) {
    head(*f);
    for (const auto& p : printers) {
      for (std::size_t i = 0; i < p.counters.size(); ++i) {
        const ReadingRow& row = printer_link::kCounterRows[i];
        if ((row.kind == ReadingKind::kDistance) != (f == &kTravel)) continue;
        sample(*f, Labels(p, "counter", row.name), Number(BaseValue(row, p.counters[i])));
      }
    }
  }
  const std::pair<const Family*, ReadingKind> sensor_families[] = {
      {&kTemperature, ReadingKind::kTemperature},
      {&kVoltage, ReadingKind::kVoltage},
      {&kSensorOn, ReadingKind::kState}};
  for (const auto& [f, kind] : sensor_families) {
    head(*f);
    for (const auto& p : printers) {
      for (std::size_t i = 0; i < p.sensors.size(); ++i) {
        const ReadingRow& row = printer_link::kSensorRows[i];
        if (row.kind != kind) continue;
        sample(*f, Labels(p, "sensor", row.name), Number(BaseValue(row, p.sensors[i])));
      }
    }
  }
  head(kDuration);
  for (const auto& p : printers) sample(kDuration, Labels(p), Number(p.seconds));
  head(kLastSuccess);
  for (const auto& p : printers) {
    if (p.up) {
      sample(kLastSuccess, Labels(p), Number(now));
    } else if (auto it = previous.find(Labels(p)); it != previous.end()) {
      sample(kLastSuccess, Labels(p), it->second);
    }
  }
  return out;
}

// The first error among a workflow's messages, for the printer's row.
std::string FirstError(const std::vector<printer_link::Message>& messages) {
  for (const auto& m : messages) {
    if (m.icon != printer_link::Icon::kInformation) return m.text;
  }
  return {};
}

void Read(printer_link::Link& link, PrinterState& p) {
  const auto start = std::chrono::steady_clock::now();
  const printer_link::ReadingsOutcome got = printer_link::ReadSensorsAndCounters(link, p.queue);
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!got.sensors.opened) {
    p.open_failed = true;
    p.exit = cli::kExitUnreachable;
    return;
  }
  const printer_link::MaintenanceOutcome& failed = got.sensors.ok ? got.counters : got.sensors;
  if (got.sensors.ok && got.counters.ok) {
    p.up = true;
    p.sensors = got.sensors.readings;
    p.counters = got.counters.readings;
    return;
  }
  p.exit = cli::ExitStatus(failed.fault);
  p.message = FirstError(failed.messages);
  if (p.message.empty()) p.message = "the printer's reply could not be used";
}

// Mode 0644 whatever the umask: the exporter runs as another user.
platform::Result<void> WriteExposition(const std::string& file, const std::string& text) {
  struct stat info {};
  if (stat(file.c_str(), &info) == 0 && (info.st_mode & 07777) != 0644) {
    if (auto kept = platform::KeepMode(file, 0644); !kept) return kept;
  }
  const mode_t saved = umask(022);
  auto written = platform::WriteFileAtomically(file, text);
  umask(saved);
  return written;
}

int RunMetrics(const MetricsArgs& a) {
  if (a.choice.all && !a.choice.printers.empty()) {
    throw cli::UsageError("--all and --printer do not go together");
  }
  auto queues = platform::ListPrintQueues();
  if (!queues) return cli::Fail("metrics", queues.error().detail, cli::kExitUnreachable);
  const printer_link::UsbPresence present = platform::PresentUsbSerials();
  const auto verdicts = printer_link::ClassifyQueues(queues.value(), present);

  std::vector<std::string> names;
  int jobs = 1;
  if (a.choice.all || !a.choice.printers.empty()) {
    int failure = cli::kExitOk;
    const auto choice = cli::ChoosePrinters("metrics", a.choice, failure, true);
    if (!choice) return failure;
    names = choice->queues;
    jobs = choice->jobs;
  } else {
    // Every queue of the driver, so that an unplugged or stopped printer
    // shows as down.
    for (const auto& verdict : verdicts) {
      if (verdict.fault != printer_link::QueueFault::kNoQueue &&
          verdict.fault != printer_link::QueueFault::kWrongDriver) {
        names.push_back(verdict.queue.name);
      }
    }
    std::sort(names.begin(), names.end());
    jobs = std::clamp(a.choice.jobs.value_or(static_cast<int>(names.size())), 1, cli::kMaxJobs);
  }

  // Each printer once, under the spooler's spelling of its name (a series
  // twice would make the file invalid), and whether the spooler's side
  // already rules a read out.
  std::vector<PrinterState> printers;
  std::map<std::string, std::size_t> slot;
  cli::FleetChoice readable{{}, jobs, true};
  for (const std::string& name : names) {
    const auto verdict = std::find_if(verdicts.begin(), verdicts.end(), [&](const auto& v) {
      return platform::EqualsIgnoringCase(v.queue.name, name);
    });
    const std::string queue = verdict != verdicts.end() ? verdict->queue.name : name;
    if (std::any_of(printers.begin(), printers.end(),
                    [&](const auto& p) { return p.queue == queue; })) {
      continue;
    }
    const std::size_t i = printers.size();
    PrinterState& p = printers.emplace_back();
    p.queue = queue;
    p.serial = cli::QueueSerial(p.queue);
    if (verdict != verdicts.end() && !verdict->reason.empty()) {
      p.busy = verdict->fault == printer_link::QueueFault::kInUse;
      p.message = verdict->reason;
      p.exit = p.busy ? cli::kExitOk : cli::kExitUnreachable;
      continue;
    }
    slot[p.queue] = i;
    readable.queues.push_back(p.queue);
  }
  if (printers.empty()) std::fprintf(stderr, "tessera-cli metrics: no PLM730K print queue\n");

  if (!readable.queues.empty() && !cli::LoadTransport("metrics")) return cli::kExitUnreachable;
  // Each worker fills its own printer's slot.
  cli::RunFleet(readable, [&](const std::string& queue, const std::atomic<bool>&) {
    PrinterState& p = printers[slot.at(queue)];
    if (auto link = cli::NewPrinterLink()) {
      Read(*link, p);
    } else {
      p.message = "the USB transport library has no link for each printer";
      p.exit = cli::kExitUnreachable;
    }
    return cli::FleetRow{};
  });
  // Stopped (Ctrl-C, the service stopped): the last whole file stays.
  if (cli::FleetInterrupted())
    return cli::Fail("metrics", "interrupted: nothing written", 128 + SIGINT);

  // Why an open failed, asked once every printer is closed again: the
  // probe opens each printer for a moment.
  if (std::any_of(printers.begin(), printers.end(), [](const auto& p) { return p.open_failed; })) {
    const auto devices = printer_link::ProbeDevices();
    for (PrinterState& p : printers) {
      if (!p.open_failed) continue;
      const auto verdict = printer_link::DiagnoseQueue(p.queue, queues.value(), present, devices);
      p.busy = verdict.fault == printer_link::QueueFault::kInUse;
      p.exit = p.busy ? cli::kExitOk : cli::kExitUnreachable;
      p.message = !verdict.reason.empty()
                      ? verdict.reason
                      : "the printer cannot be opened (not connected, not listed in wirelet.ini, "
                        "or in use)";
    }
  }

  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto previous =
      a.output ? PreviousSuccesses(*a.output) : std::map<std::string, std::string>();
  const std::string text = Exposition(printers, previous, std::round(now * 1000) / 1000);
  int status = printers.empty() ? cli::kExitUnreachable : cli::kExitOk;
  for (const auto& p : printers) status = cli::WorseExit(status, p.exit);
  if (!a.output) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    for (const auto& p : printers) {
      if (p.exit != cli::kExitOk) {
        std::fprintf(stderr, "tessera-cli metrics: %s: %s\n", p.queue.c_str(), p.message.c_str());
      }
    }
    return status;
  }
  if (auto written = WriteExposition(*a.output, text); !written) {
    return cli::Fail("metrics", written.error().detail, cli::kExitRefused);
  }
  std::vector<cli::FleetRow> rows;
  for (const auto& p : printers) {
    rows.push_back({p.queue, p.serial,
                    p.up     ? "ok"
                    : p.busy ? "busy"
                             : "failed",
                    p.exit, p.up ? "read" : p.message});
  }
  cli::PrintFleet(rows, false, false);
  return status;
}

cli::Action SetupMetrics(CLI::App& command) {
  auto a = std::make_shared<MetricsArgs>();
  cli::Describe(command,
                "Reads the state, the six counters and the sensors of every PLM730K print queue\n"
                "(also of those that cannot be used now, which show as down) and writes them in\n"
                "the Prometheus text format: to standard output, or with -o into FILE, replaced\n"
                "whole (mode 0644) so that the node exporter's textfile collector never reads\n"
                "half a file. A printer held by another program shows as busy and is no error.\n"
                "With -o each printer's line (QUEUE, SERIAL, ok|busy|failed, message) goes to\n"
                "standard output, and the last successful read of a printer that cannot be read\n"
                "now is taken over from FILE.");
  cli::AddPrinterChoice(command, a->choice);
  command.get_option("--printer")
      ->description(
          "read this print queue's printer; repeat it for several printers "
          "(default: every PLM730K queue)");
  command.add_option("-o,--output", a->output, "write the metrics into FILE (replaced whole)")
      ->type_name("FILE.prom");
  command.footer(
      "Exit status: 0 every printer read or busy, 1 FILE could not be written, 2 wrong\n"
      "arguments, 3 no spooler, no such queue or a printer unreachable, 4 a printer did\n"
      "not answer in time. The metrics are written unless the spooler cannot be asked\n"
      "or the arguments or FILE are at fault.");
  return [a] { return RunMetrics(*a); };
}

}  // namespace

TESSERA_CLI_COMMAND("metrics", "the printers' state, counters and sensors for Prometheus",
                    SetupMetrics);
