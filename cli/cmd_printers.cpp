// tessera-cli printers: the print queues of the PLM730K and which of them
// are targets.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/output.h"
#include "link/printers.h"
#include "platform/device_monitor.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace {

struct PrintersArgs {
  bool all = false;
  bool long_form = false;
  bool json = false;
};

bool PlmQueue(const printer_link::QueueVerdict& verdict) {
  return platform::EqualsIgnoringCase(verdict.queue.make_and_model, printer_link::kDriverName);
}

// QUEUE SERIAL DEVICE STATE USABLE, padded to the widest of each column.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

int RunPrinters(const PrintersArgs& a) {
  auto queues = platform::ListPrintQueues();
  if (!queues) return cli::Fail("printers", queues.error().detail, cli::kExitUnreachable);
  const printer_link::UsbPresence present = platform::PresentUsbSerials();
  const auto verdicts = printer_link::ClassifyQueues(queues.value(), present);
  // Whether each printer can be taken now, as the window says it after a
  // failed open; asking means opening each printer for a moment.
  std::vector<printer_link::QueueInventory> inventory;
  if (a.all || a.long_form || a.json) {
    inventory = printer_link::TakeInventory(queues.value(), present, printer_link::ProbeDevices());
  }
  // A target printer's device fault, which only --all tells in the short form.
  auto problem = [&](std::size_t i) {
    return verdicts[i].reason.empty() && a.all ? inventory[i].verdict.reason : std::string();
  };
  // Target printers only; --long: every queue of the driver; --all: every queue.
  auto listed = [&](std::size_t i) {
    return a.all || verdicts[i].reason.empty() || (a.long_form && PlmQueue(verdicts[i]));
  };

  if (a.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      if (!listed(i)) continue;
      const auto& verdict = verdicts[i];
      const auto& entry = inventory[i];
      nlohmann::ordered_json row = {{"name", verdict.queue.name},
                                    {"driver", verdict.queue.make_and_model},
                                    {"deviceUri", verdict.queue.device_uri},
                                    {"target", verdict.reason.empty()}};
      if (!entry.usable()) row["reason"] = entry.verdict.reason;
      if (!problem(i).empty()) row["problem"] = problem(i);
      if (!verdict.note.empty()) row["note"] = verdict.note;
      row["serial"] = TextOrNull(entry.serial);
      row["device"] = TextOrNull(entry.device);
      row["state"] = printer_link::StateName(entry.state);
      row["usable"] = entry.usable();
      out.push_back(row);
    }
    cli::PrintJson(out);
    return cli::kExitOk;
  }
  if (a.long_form) {
    std::vector<std::vector<std::string>> rows = {{"QUEUE", "SERIAL", "DEVICE", "STATE", "USABLE"}};
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      if (!listed(i)) continue;
      const auto& entry = inventory[i];
      std::string usable = entry.usable() ? "yes" : "no: " + entry.verdict.reason;
      if (entry.usable() && !entry.verdict.note.empty())
        usable += " (note: " + entry.verdict.note + ")";
      rows.push_back({entry.verdict.queue.name, entry.serial.empty() ? "-" : entry.serial,
                      entry.device.empty() ? "-" : entry.device,
                      printer_link::StateName(entry.state), usable});
    }
    PrintTable(rows);
    return cli::kExitOk;
  }
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const auto& verdict = verdicts[i];
    if (!problem(i).empty()) {
      std::printf("%s\t(cannot be opened now: %s)\n", verdict.queue.name.c_str(),
                  problem(i).c_str());
    } else if (verdict.reason.empty() && !verdict.note.empty()) {
      std::printf("%s\t(note: %s)\n", verdict.queue.name.c_str(), verdict.note.c_str());
    } else if (verdict.reason.empty()) {
      std::printf("%s\n", verdict.queue.name.c_str());
    } else if (a.all) {
      std::printf("%s\t(left out: %s)\n", verdict.queue.name.c_str(), verdict.reason.c_str());
    }
  }
  return cli::kExitOk;
}

cli::Action SetupPrinters(CLI::App& command) {
  auto a = std::make_shared<PrintersArgs>();
  cli::Describe(
      command,
      "Lists the target printers: local print queues of the driver \"NORV PLM730K\" that are\n"
      "not offline, not stopped and tied to a USB device that is present.\n"
      "With --long, every queue of the driver as a table: its printer's serial number, USB\n"
      "device (bus/device number), state (present, offline, inUse: claimed by another\n"
      "program, absent: not plugged in) and whether it can be used now, or why not.");
  command.add_flag("--all", a->all,
                   "list every local queue, with the reason it is left out, and say why a "
                   "target printer cannot be opened now (in use, permission, driver)");
  command.add_flag("-l,--long", a->long_form,
                   "a table of every queue of the driver: serial number, device, state, "
                   "usable or why not (opens each printer for a moment)");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer("Exit status: 0 listed, 2 wrong arguments, 3 the spooler cannot be reached.");
  return [a] { return RunPrinters(*a); };
}

}  // namespace

TESSERA_CLI_COMMAND("printers", "list the target printers (CUPS queues of the PLM730K)",
                    SetupPrinters);
