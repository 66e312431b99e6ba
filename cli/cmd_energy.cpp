// tessera-cli energy: show the print energy table, and keep its contents as
// text (CSV of the editing grid's 24 columns) that can be reviewed and rebuilt.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/output.h"
#include "energy/csv.h"
#include "energy/names.h"
#include "energy/print_energy_table.h"
#include "platform/atomic_file.h"
#include "platform/read_file.h"

namespace {

using energy::CPrintEnergyTable;

// Runs the show, export and import subcommands, each a function that takes its own argument struct
// and returns an exit status. SetupEnergy binds the options to those structs and returns an action
// that picks the function once parsing is done. Show and Export load a binary table and turn it
// into output. Import goes the other way, from CSV text through TableFromCsv to SaveFile. Refusals
// go through cli::Fail under the name below, except a malformed --revision, which is thrown as a
// usage error.
constexpr const char* kName = "energy";

// Why a load failed, in words, for the result codes other than LOAD_OK.
std::string LoadFailure(std::int32_t code, const std::string& file) {
  std::string quoted = "'" + file + "'";
  switch (code) {
    case CPrintEnergyTable::EACCESS:
      return quoted + " does not exist (EACCESS)";
    case CPrintEnergyTable::ESIZE:
      return quoted + " is too short to be a print energy table (ESIZE)";
    case CPrintEnergyTable::EBAD:
      return quoted + " cannot be read (EBAD)";
    case CPrintEnergyTable::EVERSION:
      return quoted + " is not a print energy table of version 2 or 3 (EVERSION)";
    case CPrintEnergyTable::ECHECKSUM:
      return quoted + " is damaged: its checksum does not match its contents (ECHECKSUM)";
    // Callers compare with LOAD_OK before calling, so only codes without a case of their own end
    // up here.
    default:
      return quoted + ": unknown load result " + std::to_string(code);
  }
}

// Puts the values of a set on one line, each right-aligned to six characters, so that the four
// rows of a record line up. For example, 120 and -5 become "   120    -5". The longest 16-bit
// value, -32768, fills its field exactly and fits the buffer with room to spare.
std::string Join(const energy::EnergySet& set) {
  std::string out;
  for (std::int16_t v : set) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%6d", v);
    out += buffer;
  }
  return out;
}

// ---- show ----

struct ShowArgs {
  // Stays empty when no FILE is given, which makes Show fall back to the default path.
  std::optional<std::string> file;
  bool json = false;
};

int Show(const ShowArgs& a) {
  const bool json = a.json;
  const std::optional<std::string>& file = a.file;
  std::string path = file.value_or(CPrintEnergyTable::DefaultPath().string());
  CPrintEnergyTable table;
  // The result is not acted on yet: a failed load still prints its result name and whatever the
  // table holds, and only then ends in a failure.
  std::int32_t result = table.Load(path);

  if (json) {
    // The ordered variant writes keys in the order they are inserted, so the order of these
    // assignments is the order in the output.
    nlohmann::ordered_json doc;
    doc["result"] = CPrintEnergyTable::ResultName(result);
    doc["revision"] = table.Get_Revision();
    doc["serialNumberMax"] = table.Get_SerialNumberMax();
    doc["papers"] = nlohmann::ordered_json::array();
    for (int p = 0; p < table.GetPaperNameListCount(); ++p) {
      nlohmann::ordered_json paper;
      paper["name"] = table.GetPaperName(p).value_or("");
      paper["records"] = nlohmann::ordered_json::array();
      // Get(p) is dereferenced without a test, which relies on p staying below
      // GetPaperNameListCount().
      for (const auto& record : *table.Get(p)) {
        paper["records"].push_back({{"serial", record->SerialNumber},
                                    {"ribbon", record->RibbonName},
                                    {"high", record->HighCont},
                                    {"medium", record->MediumCont},
                                    {"low", record->LowCont},
                                    {"reserve", record->ReserveCont}});
      }
      doc["papers"].push_back(std::move(paper));
    }
    cli::PrintJson(doc);
  } else {
    std::printf("result: %s\nrevision: %u\nserialNumberMax: %u\npapers: %d\n",
                CPrintEnergyTable::ResultName(result), table.Get_Revision(),
                table.Get_SerialNumberMax(), table.GetPaperNameListCount());
    for (int p = 0; p < table.GetPaperNameListCount(); ++p) {
      // Papers are numbered from 1 for the reader, so index 0 prints as "paper 1". The temporary
      // string behind c_str() lives until the printf call has finished.
      std::printf("\npaper %d: %s\n", p + 1, table.GetPaperName(p).value_or("").c_str());
      for (const auto& record : *table.Get(p)) {
        std::printf("  serial %u: %s\n", record->SerialNumber, record->RibbonName.c_str());
        std::printf("    high    %s\n", Join(record->HighCont).c_str());
        std::printf("    medium  %s\n", Join(record->MediumCont).c_str());
        std::printf("    low     %s\n", Join(record->LowCont).c_str());
        std::printf("    reserve %s\n", Join(record->ReserveCont).c_str());
      }
    }
  }
  // Comes after the output, so a script using --json gets a complete document naming the result as
  // well as the non-zero exit status.
  if (result != CPrintEnergyTable::LOAD_OK) {
    return cli::Fail(kName, LoadFailure(result, path), cli::kExitRefused);
  }
  return cli::kExitOk;
}

// ---- export ----

struct ExportArgs {
  std::string file;
  // A single "-" selects standard output instead of a file.
  std::string out;
};

int Export(const ExportArgs& a) {
  // Standard output cannot overwrite the table, so the same-file test applies only to a named
  // output. It runs before loading, so a clash is refused before any work is done.
  if (a.out != "-") {
    if (auto same = platform::RefuseSameFile(a.out, a.file); !same) {
      return cli::Fail(kName, same.error().detail, cli::kExitRefused);
    }
  }
  CPrintEnergyTable table;
  std::int32_t result = table.Load(a.file);
  if (result != CPrintEnergyTable::LOAD_OK) {
    return cli::Fail(kName, LoadFailure(result, a.file), cli::kExitRefused);
  }
  const std::string csv = energy::TableToCsv(table);
  if (a.out == "-") {
    // Written by length, so the bytes go out exactly as TableToCsv built them, with no newline
    // added.
    std::fwrite(csv.data(), 1, csv.size(), stdout);
    return cli::kExitOk;
  }
  auto written = platform::WriteFileAtomically(a.out, csv);
  if (!written) return cli::Fail(kName, written.error().detail, cli::kExitRefused);
  return cli::kExitOk;
}

// ---- import ----

struct ImportArgs {
  std::string in;
  std::string out;
  // Kept as text so that Import can check it itself, and optional so that "not given" stays
  // distinct from an explicit 0.
  std::optional<std::string> revision;
};

// CSV text is a few dozen bytes a record; the largest table the loader
// accepts fits in this many bytes of it.
constexpr std::size_t kMaxCsvBytes = std::size_t{1} << 30;

int Import(const ImportArgs& a) {
  std::optional<std::uint32_t> revision;
  if (a.revision) {
    std::uint32_t number = 0;
    // A return of 0 from Get_Number means the text was not accepted. The empty argument is tested
    // separately, so it is refused whatever Get_Number makes of it. This happens before any file
    // is read or written.
    if (CPrintEnergyTable::Get_Number(*a.revision, number) == 0 || a.revision->empty()) {
      throw cli::UsageError("--revision takes a number from 0 to 4294967295, not '" + *a.revision +
                            "'");
    }
    revision = number;
  }
  if (auto same = platform::RefuseSameFile(a.out, a.in); !same) {
    return cli::Fail(kName, same.error().detail, cli::kExitRefused);
  }
  auto text = platform::ReadRegularFile(a.in, kMaxCsvBytes);
  if (!text) return cli::Fail(kName, text.error().detail, cli::kExitRefused);
  // An empty revision leaves the choice to the CSV's own #Revision line, as the option's help
  // describes.
  auto imported = energy::TableFromCsv(text.value(), revision);
  if (!imported) {
    return cli::Fail(kName, "'" + a.in + "': " + imported.error().detail, cli::kExitRefused);
  }
  // A reference into imported, which owns the table and must therefore stay alive until the
  // summary is printed.
  CPrintEnergyTable& table = imported->table;
  auto saved = table.SaveFile(a.out);
  if (!saved) return cli::Fail(kName, saved.error().detail, cli::kExitRefused);
  // Reached only after a successful save, so this line confirms that the table was written.
  std::printf("%s: %d papers, %zu records, revision %u, serial numbers up to %u\n", a.out.c_str(),
              table.GetPaperNameListCount(), imported->records, table.Get_Revision(),
              table.Get_SerialNumberMax());
  return cli::kExitOk;
}

cli::Action SetupEnergy(CLI::App& command) {
  cli::Describe(command,
                "The print energy table: show it, and keep it as CSV text (the editing\n"
                "grid's 24 columns) that can be reviewed and rebuilt.");
  command.require_subcommand(1);
  command.footer("Exit status: 0 done, 1 table or CSV refused, 2 wrong arguments.");

  auto show = std::make_shared<ShowArgs>();
  CLI::App* show_command = command.add_subcommand("show", "print the table");
  cli::Describe(*show_command,
                "Loads the print energy table (default: PrintEnergyTable.bin in the program\n"
                "folder) and prints the result, the header and every paper with its records.\n"
                "Exit status 1 unless the table loads with LOAD_OK.");
  show_command->add_option("FILE", show->file, "the table file");
  show_command->add_flag("--json", show->json, "print one JSON document instead (see README)");

  auto exported = std::make_shared<ExportArgs>();
  CLI::App* export_command = command.add_subcommand("export", "write the table as CSV");
  cli::Describe(*export_command,
                "Writes the table as CSV (UTF-8): a first line #Revision=N,SerialNumberMax=M,\n"
                "a header row, then the editing grid's 24 columns, one row per record.");
  export_command->add_option("FILE", exported->file, "the table file")->required();
  export_command->add_option("--csv", exported->out, "the CSV file; - for standard output")
      ->type_name("OUT.csv")
      ->required();

  auto imported = std::make_shared<ImportArgs>();
  CLI::App* import_command = command.add_subcommand("import", "build a table from CSV");
  cli::Describe(*import_command,
                "Builds a table from such a CSV and saves it as version 3. Rows of one paper\n"
                "are gathered in the order the papers first appear; an empty serial number\n"
                "cell gives the record a new number. Serial numbers run from 1 to 9999 (what\n"
                "the printer's settings can name); the header row must name the 24 columns.\n"
                "The text is UTF-8, or Shift_JIS (CP932) as a Japanese spreadsheet saves it.");
  import_command->add_option("IN.csv", imported->in, "the CSV file")->required();
  import_command->add_option("-o,--output", imported->out, "the table file to write")
      ->type_name("FILE")
      ->required();
  import_command
      ->add_option("--revision", imported->revision,
                   "the table's revision (default: the CSV's #Revision line, else 0)")
      ->type_name("N");

  return [=] {
    if (show_command->parsed()) return Show(*show);
    if (export_command->parsed()) return Export(*exported);
    return Import(*imported);
  };
}

}  // namespace

// SetupEnergy is local to this file, so its registration has to stand here. The name matches
// kName, which prefixes the failure messages; change both together.
TESSERA_CLI_COMMAND("energy", "print energy table: show, export and import (CSV)", SetupEnergy);
