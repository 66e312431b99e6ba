// tessera-cli printers / receive / send: the printer link from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "link/printers.h"

namespace {

constexpr char kPrintersHelp[] =
    "usage: tessera-cli printers [--all] [--json]\n\n"
    "Lists the target printers: local print queues of the driver \"NORV PLM730K\" that are\n"
    "not offline, not stopped and tied to a USB device. With --all, every local queue\n"
    "is listed with the reason it is left out.\n";

int RunPrinters(const std::vector<std::string>& args) {
  bool all = false;
  bool json = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kPrintersHelp, stdout);
      return cli::kExitOk;
    }
    if (args[i] == "--all") {
      all = true;
    } else if (args[i] == "--json") {
      json = true;
    } else {
      return cli::Fail("printers", "unknown argument '" + args[i] + "'", cli::kExitUsage);
    }
  }
  auto queues = platform::ListPrintQueues();
  if (!queues) return cli::Fail("printers", queues.error().detail, cli::kExitRefused);
  auto verdicts = printer_link::ClassifyQueues(queues.value());

  if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& verdict : verdicts) {
      if (!all && !verdict.reason.empty()) continue;
      nlohmann::json entry = {{"name", verdict.queue.name},
                              {"driver", verdict.queue.make_and_model},
                              {"deviceUri", verdict.queue.device_uri},
                              {"target", verdict.reason.empty()}};
      if (!verdict.reason.empty()) entry["reason"] = verdict.reason;
      out.push_back(entry);
    }
    std::printf("%s\n", out.dump(2).c_str());
    return cli::kExitOk;
  }
  for (const auto& verdict : verdicts) {
    if (verdict.reason.empty()) {
      std::printf("%s\n", verdict.queue.name.c_str());
    } else if (all) {
      std::printf("%s\t(left out: %s)\n", verdict.queue.name.c_str(), verdict.reason.c_str());
    }
  }
  return cli::kExitOk;
}

TESSERA_CLI_COMMAND("printers", "list the target printers (CUPS queues of the PLM730K)",
                    RunPrinters);

}  // namespace
