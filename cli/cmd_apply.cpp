// tessera-cli apply: a setting file as the desired state of printers.
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/printer.h"
#include "cli/setting_file.h"
#include "energy/print_energy_table.h"
#include "link/apply.h"
#include "link/binding.h"
#include "link/setting_files.h"
#include "link/workflows.h"
#include "platform/container_id.h"
#include "platform/paths.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace {

struct ApplyArgs {
  std::string file;
  std::vector<std::string> printers;
  std::optional<std::string> table;
  bool check = false;
  bool diff = false;
  bool force = false;
  bool json = false;
};

// One printer's line of the outcome.
struct Row {
  std::string queue;
  std::string serial;
  std::string result;
  int exit = 0;
  std::string message;
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
};

constexpr int kExitStopped = 130;

// Worse rows rank higher: 0 < 5 < 1 < 4 < 3 < 130.
int Rank(int exit) {
  switch (exit) {
    case cli::kExitOk:
      return 0;
    case cli::kExitDiffers:
      return 1;
    case cli::kExitRefused:
      return 2;
    case cli::kExitNoAnswer:
      return 3;
    case cli::kExitUnreachable:
      return 4;
    default:
      return 5;
  }
}

// The serial number in the queue's device URI; empty when it names none.
std::string SerialOf(const std::string& queue) {
  auto queues = platform::ListPrintQueues();
  if (!queues) return {};
  for (const platform::PrintQueue& entry : queues.value()) {
    if (!platform::EqualsIgnoringCase(entry.name, queue)) continue;
    const auto uri = platform::ParseUsbUri(entry.device_uri);
    return uri ? uri->serial : std::string();
  }
  return {};
}

int PrintRows(const std::vector<Row>& rows, bool json, bool diff, bool interrupted) {
  int exit = interrupted ? kExitStopped : cli::kExitOk;
  for (const Row& row : rows) {
    if (Rank(row.exit) > Rank(exit)) exit = row.exit;
  }
  if (json) {
    nlohmann::ordered_json doc;
    doc["printers"] = nlohmann::ordered_json::array();
    for (const Row& row : rows) {
      nlohmann::ordered_json entry;
      entry["printer"] = row.queue;
      entry["serial"] =
          row.serial.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(row.serial);
      entry["result"] = row.result;
      entry["exit"] = row.exit;
      entry["message"] = row.message;
      for (const auto& [key, value] : row.document.items()) entry[key] = value;
      doc["printers"].push_back(entry);
    }
    doc["exit"] = exit;
    doc["interrupted"] = interrupted;
    cli::PrintJson(doc);
    return exit;
  }
  for (const Row& row : rows) {
    std::printf("%s\t%s\t%s\t%s\n", row.queue.c_str(), row.serial.c_str(), row.result.c_str(),
                row.message.c_str());
    if (!diff || !row.document.contains("differences")) continue;
    for (const auto& line : row.document["differences"]) {
      std::printf("\t%s\t%s\t%s\n", line["label"].get<std::string>().c_str(),
                  line["first"].get<std::string>().c_str(),
                  line["second"].get<std::string>().c_str());
    }
  }
  return exit;
}

// The record the main window would start from: defaults, the limits of the
// program folder's Limit.ini, the chosen queue.
protocol::CSettingData StartRecord(const std::string& printer) {
  protocol::CSettingData record;
  record.LoadLimitRange(platform::ProgramFolder() / "Limit.ini");
  record.PrinterName = printer;
  return record;
}

int ExitOf(const printer_link::ApplyOutcome& outcome) {
  switch (outcome.result) {
    case printer_link::ApplyResult::kUnchanged:
    case printer_link::ApplyResult::kChanged:
      return cli::kExitOk;
    case printer_link::ApplyResult::kWouldChange:
      return cli::kExitDiffers;
    case printer_link::ApplyResult::kStopped:
      return kExitStopped;
    case printer_link::ApplyResult::kFailed:
      break;
  }
  const int exit = cli::ExitStatus(outcome.fault);
  return exit == cli::kExitOk ? cli::kExitRefused : exit;
}

Row ApplyTo(printer_link::Link& link, const std::string& queue, const platform::Profile& file,
            const energy::CPrintEnergyTable& table, const printer_link::ApplyOptions& options,
            const std::atomic<bool>& stop) {
  const printer_link::ApplyOutcome outcome =
      printer_link::Apply(link, file, StartRecord(queue), table, options, &stop);
  Row row;
  row.queue = queue;
  row.serial = SerialOf(queue);
  row.result = printer_link::ApplyResultName(outcome.result);
  row.exit = ExitOf(outcome);
  row.message = printer_link::ApplySummary(outcome);
  if (row.message.empty() && outcome.result == printer_link::ApplyResult::kStopped) {
    row.message = "stopped before anything was written";
  }
  row.document["differences"] = cli::DiffJson(outcome.differences);
  row.document["notTaken"] = cli::DiffJson(outcome.not_taken);
  row.document["messages"] = cli::MessagesJson(outcome.messages);
  row.document["fault"] = cli::FaultName(outcome.fault);
  row.document["limitChanges"] = cli::Lines(outcome.limit_changes);
  return row;
}

// The print blocks whose energy record the file itself names and the table
// lacks: refused before any printer is asked (a block the file leaves to the
// printer is checked per printer).
std::vector<int> FileBlocksWithoutRecord(const platform::Profile& file,
                                         const energy::CPrintEnergyTable& table) {
  const printer_link::LoadOutcome loaded =
      printer_link::LoadSettingFile(file, StartRecord(""), table);
  std::vector<int> blocks;
  for (int block : printer_link::BlocksWithoutEnergyRecord(loaded.record, table)) {
    const std::string key = "RibbonTypeHead" + std::to_string(block);
    if (file.Find("PrintEnergyTable", key) != nullptr) blocks.push_back(block);
  }
  return blocks;
}

int RunApply(const ApplyArgs& a) {
  if (a.printers.size() > 1) {
    throw cli::UsageError("give one --printer (several printers at once are not built yet)");
  }
  auto read = cli::ReadSettingFile(a.file);
  if (!read) return cli::Fail("apply", read.error().detail, cli::kExitRefused);
  const platform::Profile file = std::move(read).value();
  energy::CPrintEnergyTable table;
  const std::filesystem::path table_file =
      a.table ? std::filesystem::path(*a.table) : energy::CPrintEnergyTable::DefaultPath();
  if (const std::int32_t loaded = table.Load(table_file);
      loaded != energy::CPrintEnergyTable::LOAD_OK) {
    return cli::Fail("apply",
                     "cannot use the print energy table '" + table_file.string() +
                         "': " + energy::CPrintEnergyTable::ResultName(loaded),
                     cli::kExitRefused);
  }
  if (!a.force && !a.check) {
    const std::vector<int> unnamed = FileBlocksWithoutRecord(file, table);
    if (!unnamed.empty()) {
      const std::string which = unnamed.size() == 2 ? "print blocks 1 and 2 name"
                                : unnamed[0] == 1   ? "print block 1 names"
                                                    : "print block 2 names";
      return cli::Fail("apply",
                       "'" + a.file + "': " + which +
                           " no energy record of the table, so the printers would get the "
                           "file's print energies, not a record's; give --force to apply it "
                           "anyway",
                       cli::kExitRefused);
    }
  }

  int failure = cli::kExitOk;
  const std::optional<std::string> given =
      a.printers.empty() ? std::nullopt : std::optional<std::string>(a.printers.front());
  const auto printer = cli::ChoosePrinter("apply", given, failure);
  if (!printer) return failure;
  if (!cli::LoadTransport("apply")) return cli::kExitUnreachable;

  const printer_link::ApplyOptions options{.check = a.check, .force = a.force};
  const std::atomic<bool> stop{false};
  std::vector<Row> rows;
  rows.push_back(cli::WaitForPrinter(
      "applying '" + a.file + "' to printer '" + *printer + "'",
      [&] { return ApplyTo(printer_link::ProcessLink(), *printer, file, table, options, stop); }));
  return PrintRows(rows, a.json, a.diff, false);
}

cli::Action SetupApply(CLI::App& command) {
  auto a = std::make_shared<ApplyArgs>();
  cli::Describe(
      command,
      "Makes printers hold the settings of a setting file. For each printer: reads its\n"
      "settings, lays the keys of FILE over them (a file that names some settings keeps the\n"
      "printer's own values for the rest), and compares; when they agree nothing is written\n"
      "(\"unchanged\"), else the result is written and read back (\"changed\", or \"failed\"\n"
      "with the settings the printer did not take). Prints one line per printer: queue,\n"
      "serial number, result, message, separated by tabs.");
  command.add_option("FILE.ini", a->file, "the setting file (all settings, or some)")->required();
  command
      .add_option("-p,--printer", a->printers,
                  "the print queue of the printer (default: as lp(1) picks it: $LPDEST, "
                  "$PRINTER, lpoptions -d, the spooler's default destination)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  command
      .add_option("--table", a->table,
                  "the print energy table (default: PrintEnergyTable.bin of the program "
                  "folder)")
      ->type_name("FILE");
  command.add_flag("--check", a->check,
                   "compare only: write nothing and report \"wouldChange\" where a setting "
                   "differs");
  command.add_flag("--diff", a->diff,
                   "under each printer's line, print each setting in which the printer differs "
                   "from the file: a tab, label, the printer's value, the file's value, "
                   "separated by tabs");
  command.add_flag("--force", a->force,
                   "apply also when a print block names no energy record of the table");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer(
      "A file whose print block names no energy record is refused unless --force is given.\n"
      "Exit status: the worst of the printers' (0 < 5 < 1 < 4 < 3 < 130): 0 every printer\n"
      "unchanged or changed, 5 (--check) some printer differs from the file, 1 file refused,\n"
      "or a printer's reply unusable or its settings not taken, 2 wrong arguments, 3 no such\n"
      "queue, no spooler, no device or link failure, 4 a printer did not answer in time,\n"
      "130 interrupted.");
  return [a] { return RunApply(*a); };
}

}  // namespace

TESSERA_CLI_COMMAND("apply", "make printers hold a setting file's settings (the desired state)",
                    SetupApply);
