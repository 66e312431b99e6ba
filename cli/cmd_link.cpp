// tessera-cli printers / receive / send: the printer link from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "energy/print_energy_table.h"
#include "link/binding.h"
#include "link/printers.h"
#include "link/setting_files.h"
#include "link/workflows.h"
#include "platform/device_monitor.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "protocol/setting_data.h"
#include "protocol/setting_file.h"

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
  auto verdicts = printer_link::ClassifyQueues(queues.value(), platform::PresentUsbSerials());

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

// Options shared by receive and send.
struct ExchangeArgs {
  std::string printer;
  std::string file;   // -o for receive, the setting file for send
  std::string table;  // --table; default: the program folder's table
};

// Parses "--printer NAME", "-o FILE" (receive) or a positional FILE (send),
// "--table FILE". Returns false with a usage message printed.
bool ParseExchange(const std::string& name, const std::vector<std::string>& args,
                   bool positional_file, ExchangeArgs& out, int& exit_code) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) return false;
      target = args[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--printer") {
      ok = value(out.printer);
    } else if (arg == "--table") {
      ok = value(out.table);
    } else if (arg == "-o" && !positional_file) {
      ok = value(out.file);
    } else if (positional_file && !arg.empty() && arg[0] != '-' && out.file.empty()) {
      out.file = arg;
    } else {
      exit_code = cli::Fail(name, "unknown argument '" + arg + "'", cli::kExitUsage);
      return false;
    }
    if (!ok) {
      exit_code = cli::Fail(name, arg + " needs a value", cli::kExitUsage);
      return false;
    }
  }
  if (out.printer.empty()) {
    exit_code = cli::Fail(name, "--printer NAME is required", cli::kExitUsage);
    return false;
  }
  if (positional_file && out.file.empty()) {
    exit_code = cli::Fail(name, "a setting file is required", cli::kExitUsage);
    return false;
  }
  return true;
}

void PrintMessages(const std::vector<printer_link::Message>& messages) {
  for (const printer_link::Message& message : messages) {
    std::FILE* out = message.icon == printer_link::Icon::kInformation ? stdout : stderr;
    std::fprintf(out, "%s: %s\n", message.title.c_str(), message.text.c_str());
  }
}

// What every printer workflow needs first: the transport and the energy table.
bool Prepare(const std::string& name, const ExchangeArgs& args, energy::CPrintEnergyTable& table,
             int& exit_code) {
  const std::filesystem::path table_file = args.table.empty()
                                               ? energy::CPrintEnergyTable::DefaultPath()
                                               : std::filesystem::path(args.table);
  std::int32_t loaded = table.Load(table_file);
  if (loaded != energy::CPrintEnergyTable::LOAD_OK) {
    exit_code = cli::Fail(name,
                          "cannot use the print energy table '" + table_file.string() +
                              "': " + energy::CPrintEnergyTable::ResultName(loaded),
                          cli::kExitRefused);
    return false;
  }
  if (!printer_link::loadDLL()) {
    exit_code = cli::Fail(name, "cannot load the USB transport library", cli::kExitRefused);
    return false;
  }
  return true;
}

// The record the main window would start from: defaults, the limits of the
// program folder's Limit.ini, the chosen queue.
protocol::CSettingData StartRecord(const std::string& printer) {
  protocol::CSettingData record;
  record.LoadLimitRange(platform::ProgramFolder() / "Limit.ini");
  record.PrinterName = printer;
  return record;
}

constexpr char kReceiveHelp[] =
    "usage: tessera-cli receive --printer NAME [-o FILE.ini] [--table FILE]\n\n"
    "Reads the settings of the printer behind print queue NAME, identifies its print\n"
    "energy records in the table, fences the values into the limits of Limit.ini, and\n"
    "prints the outcome. With -o the received settings are saved as a setting file.\n"
    "Exit status 0 only when the settings were taken over with both energy records.\n";

int RunReceive(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kReceiveHelp, stdout);
      return cli::kExitOk;
    }
  }
  ExchangeArgs options;
  int exit_code = cli::kExitOk;
  if (!ParseExchange("receive", args, false, options, exit_code)) return exit_code;
  energy::CPrintEnergyTable table;
  if (!Prepare("receive", options, table, exit_code)) return exit_code;

  printer_link::ReceiveOutcome outcome =
      printer_link::Recv_Proc(printer_link::ProcessLink(), StartRecord(options.printer), table);
  PrintMessages(outcome.messages);
  if (outcome.record && !options.file.empty()) {
    // Saved as the main window saves: layout version 6, energies from the table.
    protocol::CSettingData record = *outcome.record;
    auto saved = printer_link::SaveSettingFile(options.file, record, table, std::nullopt);
    if (!saved.saved) return cli::Fail("receive", saved.error->detail, cli::kExitRefused);
    std::printf("saved: %s\n", options.file.c_str());
  }
  return outcome.result == 1 ? cli::kExitOk : cli::kExitRefused;
}

constexpr char kSendHelp[] =
    "usage: tessera-cli send --printer NAME FILE.ini [--table FILE]\n\n"
    "Loads the setting file, takes the energies of its two energy records from the\n"
    "table, fences the values into the limits of Limit.ini, and writes the settings\n"
    "into the printer behind print queue NAME.\n";

int RunSend(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kSendHelp, stdout);
      return cli::kExitOk;
    }
  }
  ExchangeArgs options;
  int exit_code = cli::kExitOk;
  if (!ParseExchange("send", args, true, options, exit_code)) return exit_code;
  auto bytes = platform::ReadFile(options.file);
  if (!bytes) return cli::Fail("send", bytes.error().detail, cli::kExitRefused);
  const platform::Profile profile = platform::Profile::Parse(bytes.value());
  // A file without a single setting would send factory defaults: refuse it.
  bool has_settings = false;
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    has_settings = has_settings || profile.Find(key.section, key.key) != nullptr;
  }
  if (!has_settings) {
    return cli::Fail("send", "'" + options.file + "' holds no settings (not a setting file?)",
                     cli::kExitRefused);
  }
  energy::CPrintEnergyTable table;
  if (!Prepare("send", options, table, exit_code)) return exit_code;

  // As the main window loads a file: the queue and limits stay the window's.
  printer_link::LoadOutcome loaded =
      printer_link::LoadSettingFile(profile, StartRecord(options.printer), table);
  protocol::CSettingData& record = loaded.record;
  // Editing a file by hand is how scripts change settings, so a fingerprint
  // that no longer matches is worth a note, not a refusal.
  if (!loaded.whole) {
    std::fprintf(stderr,
                 "note: the settings differ from the file's stored commands (edited by "
                 "hand?)\n");
  }
  if (!loaded.limit_changes.empty()) {
    std::fprintf(stderr, "values pulled into their limits:%s\n", loaded.limit_changes.c_str());
  }
  printer_link::SendOutcome outcome =
      printer_link::Send(printer_link::ProcessLink(), record, table);
  PrintMessages(outcome.messages);
  return outcome.sent ? cli::kExitOk : cli::kExitRefused;
}

TESSERA_CLI_COMMAND("receive", "read the printer's settings (optionally into a setting file)",
                    RunReceive);
TESSERA_CLI_COMMAND("send", "write a setting file into the printer", RunSend);

}  // namespace
