// tessera-cli printers: the print queues of the PLM730K and which of them
// are targets.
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

namespace {

struct PrintersArgs {
  bool all = false;
  bool json = false;
};

int RunPrinters(const PrintersArgs& a) {
  auto queues = platform::ListPrintQueues();
  if (!queues) return cli::Fail("printers", queues.error().detail, cli::kExitUnreachable);
  const printer_link::UsbPresence present = platform::PresentUsbSerials();
  auto verdicts = printer_link::ClassifyQueues(queues.value(), present);
  // With --all, why a target printer cannot be opened now, as the window
  // says it after a failed open; asking means opening each printer.
  std::vector<std::string> problems(verdicts.size());
  if (a.all) {
    const std::vector<printer_link::ProbedDevice> devices = printer_link::ProbeDevices();
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      if (!verdicts[i].reason.empty()) continue;
      problems[i] =
          printer_link::DiagnoseQueue(verdicts[i].queue.name, queues.value(), present, devices)
              .reason;
    }
  }

  if (a.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      const auto& verdict = verdicts[i];
      if (!a.all && !verdict.reason.empty()) continue;
      nlohmann::ordered_json entry = {{"name", verdict.queue.name},
                                      {"driver", verdict.queue.make_and_model},
                                      {"deviceUri", verdict.queue.device_uri},
                                      {"target", verdict.reason.empty()}};
      if (!verdict.reason.empty()) entry["reason"] = verdict.reason;
      if (!problems[i].empty()) entry["problem"] = problems[i];
      if (!verdict.note.empty()) entry["note"] = verdict.note;
      out.push_back(entry);
    }
    cli::PrintJson(out);
    return cli::kExitOk;
  }
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const auto& verdict = verdicts[i];
    if (!problems[i].empty()) {
      std::printf("%s\t(cannot be opened now: %s)\n", verdict.queue.name.c_str(),
                  problems[i].c_str());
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
      "not offline, not stopped and tied to a USB device that is present.");
  command.add_flag("--all", a->all,
                   "list every local queue, with the reason it is left out, and say why a\n"
                   "target printer cannot be opened now (in use, permission, driver)");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer("Exit status: 0 listed, 2 wrong arguments, 3 the spooler cannot be reached.");
  return [a] { return RunPrinters(*a); };
}

}  // namespace

TESSERA_CLI_COMMAND("printers", "list the target printers (CUPS queues of the PLM730K)",
                    SetupPrinters);
