// tessera-cli energy: show the print energy table, and keep its contents as
// text (CSV of the editing grid's 24 columns) that can be reviewed and rebuilt.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/output.h"
#include "energy/names.h"
#include "energy/print_energy_table.h"
#include "platform/codepage.h"
#include "platform/profile.h"

namespace {

using energy::CPrintEnergyTable;

constexpr const char* kName = "energy";

const char* const kColumns[energy::kGridColumns] = {
    "No",      "SerialNumber", "PaperName", "RibbonName", "High0",    "High1",
    "High2",   "High3",        "High4",     "Medium0",    "Medium1",  "Medium2",
    "Medium3", "Medium4",      "Low0",      "Low1",       "Low2",     "Low3",
    "Low4",    "Reserve0",     "Reserve1",  "Reserve2",   "Reserve3", "Reserve4"};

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
    default:
      return quoted + ": unknown load result " + std::to_string(code);
  }
}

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
  std::optional<std::string> file;
  bool json = false;
};

int Show(const ShowArgs& a) {
  const bool json = a.json;
  const std::optional<std::string>& file = a.file;
  std::string path = file.value_or(CPrintEnergyTable::DefaultPath().string());
  CPrintEnergyTable table;
  std::int32_t result = table.Load(path);

  if (json) {
    nlohmann::ordered_json doc;
    doc["result"] = CPrintEnergyTable::ResultName(result);
    doc["revision"] = table.Get_Revision();
    doc["serialNumberMax"] = table.Get_SerialNumberMax();
    doc["papers"] = nlohmann::ordered_json::array();
    for (int p = 0; p < table.GetPaperNameListCount(); ++p) {
      nlohmann::ordered_json paper;
      paper["name"] = table.GetPaperName(p).value_or("");
      paper["records"] = nlohmann::ordered_json::array();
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
  if (result != CPrintEnergyTable::LOAD_OK) {
    return cli::Fail(kName, LoadFailure(result, path), cli::kExitRefused);
  }
  return cli::kExitOk;
}

// ---- CSV ----

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct CsvRow {
  std::size_t line = 0;  // where the row starts, from 1
  std::vector<std::string> fields;
};

// RFC 4180: fields separated by ",", quoted fields may hold "," CR LF and
// doubled quotes; lines end in LF or CR LF. Blank lines are skipped.
platform::Result<std::vector<CsvRow>> ParseCsv(std::string_view text) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false;
  bool field_started = false;
  std::size_t line = 1;
  row.line = 1;
  auto end_row = [&] {
    if (field_started || !row.fields.empty() || !field.empty()) {
      row.fields.push_back(std::move(field));
      rows.push_back(std::move(row));
    }
    row = CsvRow{};
    field.clear();
    field_started = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = true;
      field_started = true;
    } else if (c == ',') {
      row.fields.push_back(std::move(field));
      field.clear();
      field_started = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_row();
      ++line;
      row.line = line;
    } else if (c == '"') {
      return platform::Error{platform::Errc::kInvalidInput,
                             "line " + std::to_string(line) + ": a quote inside an unquoted field"};
    } else {
      field += c;
    }
  }
  if (quoted) {
    return platform::Error{platform::Errc::kInvalidInput,
                           "line " + std::to_string(row.line) + ": a quoted field is not closed"};
  }
  end_row();
  return rows;
}

// ---- export ----

struct ExportArgs {
  std::string file;
  std::string out;
};

int Export(const ExportArgs& a) {
  CPrintEnergyTable table;
  std::int32_t result = table.Load(a.file);
  if (result != CPrintEnergyTable::LOAD_OK) {
    return cli::Fail(kName, LoadFailure(result, a.file), cli::kExitRefused);
  }
  std::string csv;
  for (std::size_t c = 0; c < energy::kGridColumns; ++c)
    csv += (c ? "," : "") + std::string(kColumns[c]);
  csv += "\n";
  for (int p = 0; p < table.GetPaperNameListCount(); ++p) {
    energy::Grid rows;
    table.Get(rows, table.GetPaperName(p).value_or(""));
    for (const energy::GridRow& row : rows) {
      for (std::size_t c = 0; c < row.cells.size(); ++c) {
        if (c) csv += ",";
        csv += CsvField(row.cells[c].value_or(""));
      }
      csv += "\n";
    }
  }
  if (a.out == "-") {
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
  std::string revision = "0";
};

int Import(const ImportArgs& a) {
  std::uint32_t revision = 0;
  if (CPrintEnergyTable::Get_Number(a.revision, revision) == 0 || a.revision.empty()) {
    throw cli::UsageError("--revision takes a number from 0 to 4294967295, not '" + a.revision +
                          "'");
  }
  auto fail = [&](const std::string& message) {
    return cli::Fail(kName, "'" + a.in + "': " + message, cli::kExitRefused);
  };
  auto text = platform::ReadFile(a.in);
  if (!text) return cli::Fail(kName, text.error().detail, cli::kExitRefused);
  std::string_view body = text.value();
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);  // byte order mark
  if (!platform::IsValidUtf8(body)) return fail("the file is not UTF-8 text");
  auto rows = ParseCsv(body);
  if (!rows) return fail(rows.error().detail);
  if (rows->empty()) return fail("the file is empty; expected a header row");
  if (rows->front().fields.size() != energy::kGridColumns) {
    return fail("line " + std::to_string(rows->front().line) + ": the header row has " +
                std::to_string(rows->front().fields.size()) + " columns, expected 24");
  }

  // Check every cell first, so that the first bad one is named by line and
  // column; the grid operations below then only see good rows.
  auto at = [](const CsvRow& row, std::size_t column) {
    return "line " + std::to_string(row.line) + ", column " + std::to_string(column + 1) + " (" +
           kColumns[column] + ")";
  };
  std::map<std::uint32_t, std::size_t> serial_lines;
  std::uint32_t serial_max = 0;
  std::vector<std::string> paper_order;
  std::map<std::string, energy::Grid> papers;
  for (std::size_t r = 1; r < rows->size(); ++r) {
    const CsvRow& row = (*rows)[r];
    if (row.fields.size() != energy::kGridColumns) {
      return fail("line " + std::to_string(row.line) + ": " + std::to_string(row.fields.size()) +
                  " columns, expected 24");
    }
    std::uint32_t serial = 0;
    if (CPrintEnergyTable::Get_Number(row.fields[1], serial) == 0) {
      return fail(at(row, 1) + ": '" + row.fields[1] +
                  "' is not a serial number (0 to 4294967295, or empty for a new one)");
    }
    if (serial != 0) {
      auto [it, fresh] = serial_lines.emplace(serial, row.line);
      if (!fresh) {
        return fail(at(row, 1) + ": serial number " + std::to_string(serial) +
                    " is already used on line " + std::to_string(it->second));
      }
      serial_max = std::max(serial_max, serial);
    }
    for (std::size_t column : {std::size_t{2}, std::size_t{3}}) {
      std::string name = CPrintEnergyTable::Get_Name(row.fields[column]);
      if (column == 2 && name.empty()) return fail(at(row, column) + ": the paper name is empty");
      auto encoded = energy::EncodeName(
          name, column == 2 ? energy::kPaperNameBytes : energy::kRibbonNameBytes);
      if (!encoded) return fail(at(row, column) + ": " + encoded.error().detail);
    }
    for (std::size_t column = 4; column < energy::kGridColumns; ++column) {
      std::int16_t value = 0;
      if (CPrintEnergyTable::Get_Cont(row.fields[column], value) == 0) {
        return fail(at(row, column) + ": '" + row.fields[column] +
                    "' is not an energy (a whole number from -32768 to 32767)");
      }
    }
    std::string paper = CPrintEnergyTable::Get_Name(row.fields[2]);
    if (papers.find(paper) == papers.end()) paper_order.push_back(paper);
    energy::GridRow grid_row;
    grid_row.cells.assign(row.fields.begin(), row.fields.end());
    papers[paper].push_back(std::move(grid_row));
  }

  // Serial numbers handed out for empty cells start above every given one.
  CPrintEnergyTable table;
  table.Set_Revision(revision);
  table.Set_SerialNumberMax(serial_max);
  for (const std::string& paper : paper_order) {
    if (table.Set(papers[paper]) == 0) return fail("paper '" + paper + "' was refused");
  }
  auto saved = table.SaveFile(a.out);
  if (!saved) return cli::Fail(kName, saved.error().detail, cli::kExitRefused);
  std::size_t records = 0;
  for (int p = 0; p < table.GetPaperNameListCount(); ++p) records += table.Get(p)->size();
  std::printf("%s: %d papers, %zu records, revision %u, serial numbers up to %u\n", a.out.c_str(),
              table.GetPaperNameListCount(), records, table.Get_Revision(),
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
                "Writes the table as CSV (UTF-8, header row): the editing grid's 24 columns,\n"
                "one row per record.");
  export_command->add_option("FILE", exported->file, "the table file")->required();
  export_command->add_option("--csv", exported->out, "the CSV file; - for standard output")
      ->type_name("OUT.csv")
      ->required();

  auto imported = std::make_shared<ImportArgs>();
  CLI::App* import_command = command.add_subcommand("import", "build a table from CSV");
  cli::Describe(*import_command,
                "Builds a table from such a CSV and saves it as version 3. Rows of one paper\n"
                "are gathered in the order the papers first appear; an empty serial number\n"
                "cell gives the record a new number.");
  import_command->add_option("IN.csv", imported->in, "the CSV file")->required();
  import_command->add_option("-o,--output", imported->out, "the table file to write")
      ->type_name("FILE")
      ->required();
  import_command->add_option("--revision", imported->revision, "the table's revision (default 0)")
      ->type_name("N");

  return [=] {
    if (show_command->parsed()) return Show(*show);
    if (export_command->parsed()) return Export(*exported);
    return Import(*imported);
  };
}

}  // namespace

TESSERA_CLI_COMMAND("energy", "print energy table: show, export and import (CSV)", SetupEnergy);
