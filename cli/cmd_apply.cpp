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
#include "cli/fleet.h"
#include "cli/output.h"
#include "cli/printer.h"
#include "cli/setting_file.h"
#include "energy/print_energy_table.h"
#include "link/apply.h"
#include "link/binding.h"
#include "link/setting_files.h"
#include "link/workflows.h"
#include "platform/paths.h"

namespace {

struct ApplyArgs {
  std::string file;
  cli::PrinterChoiceArgs choice;
  std::optional<std::string> table;
  bool check = false;
  bool diff = false;
  bool force = false;
  bool json = false;
};

constexpr int kExitStopped = 130;

// The rows as the fleet prints them; with --diff, each printer's
// differences under its line, a tab before each.
int PrintRows(const std::vector<cli::FleetRow>& rows, bool json, bool diff, bool interrupted) {
  if (json || !diff) return cli::PrintFleet(rows, json, interrupted);
  int exit = cli::kExitOk;
  std::size_t finished = 0;
  for (const cli::FleetRow& row : rows) {
    cli::PrintFleet({row}, false, false);
    exit = cli::WorseExit(exit, row.exit);
    if (row.result != "stopped") ++finished;
    if (!row.document.contains("differences")) continue;
    for (const auto& line : row.document["differences"]) {
      std::printf("\t%s\t%s\t%s\n", line["label"].get<std::string>().c_str(),
                  line["first"].get<std::string>().c_str(),
                  line["second"].get<std::string>().c_str());
    }
  }
  std::fflush(stdout);
  if (!interrupted) return exit;
  std::fprintf(stderr, "tessera-cli: interrupted: %zu of %zu printer(s) finished\n", finished,
               rows.size());
  return kExitStopped;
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

cli::FleetRow ApplyTo(printer_link::Link& link, const std::string& queue,
                      const platform::Profile& file, const energy::CPrintEnergyTable& table,
                      const printer_link::ApplyOptions& options, const std::atomic<bool>& stop) {
  const printer_link::ApplyOutcome outcome =
      printer_link::Apply(link, file, StartRecord(queue), table, options, &stop);
  cli::FleetRow row;
  row.queue = queue;
  row.result = printer_link::ApplyResultName(outcome.result);
  row.exit = ExitOf(outcome);
  if (outcome.result == printer_link::ApplyResult::kFailed) {
    row.message = cli::OutcomeLine(queue, outcome.fault, outcome.opened, outcome.messages, "");
  } else if (outcome.result == printer_link::ApplyResult::kStopped) {
    row.message = "stopped before anything was written (interrupted)";
  } else {
    row.message = printer_link::ApplySummary(outcome);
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
  const auto choice = cli::ChoosePrinters("apply", a.choice, failure, true);
  if (!choice) return failure;
  if (!cli::LoadTransport("apply")) return cli::kExitUnreachable;

  const printer_link::ApplyOptions options{.check = a.check, .force = a.force};
  const std::string what = choice->queues.size() == 1
                               ? "printer '" + choice->queues.front() + "'"
                               : std::to_string(choice->queues.size()) + " printers";
  const std::vector<cli::FleetRow> rows =
      cli::WaitForPrinter("applying '" + a.file + "' to " + what, [&] {
        return cli::RunFleet(*choice, [&](const std::string& queue, const std::atomic<bool>& stop) {
          const std::unique_ptr<printer_link::Link> link = cli::NewPrinterLink();
          if (!link) {
            cli::FleetRow row;
            row.result = "failed";
            row.exit = cli::kExitUnreachable;
            row.message = "the USB transport library cannot open several printers at once";
            return row;
          }
          return ApplyTo(*link, queue, file, table, options, stop);
        });
      });
  return PrintRows(rows, a.json, a.diff, cli::FleetInterrupted());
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
  cli::AddPrinterChoice(command, a->choice);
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
