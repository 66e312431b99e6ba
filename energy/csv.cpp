#include "energy/csv.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "energy/names.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace energy {

// Export writes these names and import compares its header with them. TableFromCsv reads cells by
// fixed index (1 to 3, then four sets of five from 4), so a change of order here must be made
// there and in TableToCsv too.
const char* const kCsvColumns[kGridColumns] = {
    "No",      "SerialNumber", "PaperName", "RibbonName", "High0",    "High1",
    "High2",   "High3",        "High4",     "Medium0",    "Medium1",  "Medium2",
    "Medium3", "Medium4",      "Low0",      "Low1",       "Low2",     "Low3",
    "Low4",    "Reserve0",     "Reserve1",  "Reserve2",   "Reserve3", "Reserve4"};

namespace {

constexpr char kRevisionKey[] = "Revision";
constexpr char kSerialNumberMaxKey[] = "SerialNumberMax";

// Quotes only when a separator, quote or line break would be misread by ParseCsv; a"b becomes
// "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Each value brings its own leading comma, so sets can be appended one after another behind the
// ribbon name.
void AppendSet(std::string& csv, const EnergySet& set) {
  for (std::int16_t value : set) {
    csv += ',';
    csv += std::to_string(value);
  }
}

struct CsvRow {
  std::size_t line = 0;  // where the row starts, from 1
  std::vector<std::string> fields;
};

platform::Error Refused(std::string detail) {
  return platform::Error{platform::Errc::kInvalidInput, std::move(detail)};
}

// RFC 4180: fields separated by ",", quoted fields may hold "," CR LF and
// doubled quotes; lines end in LF or CR LF. Blank lines are skipped.
platform::Result<std::vector<CsvRow>> ParseCsv(std::string_view text) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false;
  // Tells a blank line from a line that holds only a quoted empty field: both leave the field and
  // the row empty, but the second must still count as a row.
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
        // Line breaks inside quotes belong to the field, yet they still count, so that later rows
        // report their true line in the file.
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    // A quote opens a quoted field only while nothing has been collected yet; commas and line
    // breaks are then plain text until it closes.
    if (c == '"' && field.empty()) {
      quoted = true;
      field_started = true;
    } else if (c == ',') {
      row.fields.push_back(std::move(field));
      field.clear();
      field_started = true;
    } else if (c == '\n' || c == '\r') {
      // CR LF is taken as one line end, or the line count would rise twice. A CR alone ends a row
      // as well.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_row();
      ++line;
      row.line = line;
    } else if (c == '"') {
      return Refused("line " + std::to_string(line) + ": a quote inside an unquoted field");
    } else {
      field += c;
    }
  }
  // Names the line where the row began, because the open quote has swallowed the rest of the text
  // and the running count is at its end.
  if (quoted) return Refused("line " + std::to_string(row.line) + ": a quoted field is not closed");
  // Stores a last row that has no line end; after a final line break there is nothing pending and
  // no row is added.
  end_row();
  return rows;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Takes a column counted from 0 and reports it from 1: column 4 reads "column 5 (High0)".
std::string At(const CsvRow& row, std::size_t column) {
  return "line " + std::to_string(row.line) + ", column " + std::to_string(column + 1) + " (" +
         kCsvColumns[column] + ")";
}

// The "#Revision=..,SerialNumberMax=.." line.
struct Meta {
  std::optional<std::uint32_t> revision;
  std::optional<std::uint32_t> serial_number_max;
};

// The caller must have seen "#" as the first character of the first field, since that character is
// cut off unchecked. Either key may be missing and stays unset; a key given twice keeps its last
// value.
platform::Result<Meta> ParseMeta(const CsvRow& row) {
  Meta meta;
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    std::string_view field = TrimBlanks(row.fields[i]);
    if (i == 0) field = TrimBlanks(field.substr(1));  // the "#"
    // Lets a bare "#" and surplus commas at the end of the line pass.
    if (field.empty()) continue;
    const std::size_t equals = field.find('=');
    const std::string_view key = TrimBlanks(field.substr(0, equals));
    const std::string value(
        TrimBlanks(equals == std::string_view::npos ? "" : field.substr(equals + 1)));
    const std::string where = "line " + std::to_string(row.line) + ": ";
    std::optional<std::uint32_t>* slot = nullptr;
    if (platform::EqualsIgnoringCase(key, kRevisionKey)) slot = &meta.revision;
    if (platform::EqualsIgnoringCase(key, kSerialNumberMaxKey)) slot = &meta.serial_number_max;
    if (slot == nullptr) {
      return Refused(where + "unknown '" + std::string(key) + "' (expected " + kRevisionKey +
                     " and " + kSerialNumberMaxKey + ")");
    }
    std::uint32_t number = 0;
    // A key without "=" arrives here with an empty value and is refused.
    if (value.empty() || CPrintEnergyTable::Get_Number(value, number) == 0) {
      return Refused(where + std::string(key) + " takes a number from 0 to 4294967295, not '" +
                     value + "'");
    }
    *slot = number;
  }
  return meta;
}

// A checked row, waiting for its paper and its number.
struct PendingRecord {
  // Kept so that running out of numbers, found only after all rows are read, can still name the
  // row.
  std::size_t line;
  PrintEnergyDataPtr record;
};

}  // namespace

std::string TableToCsv(const CPrintEnergyTable& table) {
  std::string csv = std::string("#") + kRevisionKey + "=" + std::to_string(table.Get_Revision()) +
                    "," + kSerialNumberMaxKey + "=" + std::to_string(table.Get_SerialNumberMax()) +
                    "\n";
  for (std::size_t c = 0; c < kGridColumns; ++c) {
    if (c != 0) csv += ',';
    csv += kCsvColumns[c];
  }
  csv += '\n';
  for (std::int32_t p = 0; p < table.GetPaperNameListCount(); ++p) {
    const PrintEnergyDataList& list = *table.Get(p);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const CPrintEnergyData& record = *list[i];
      // The "No" column counts from 1 again for each paper.
      csv += std::to_string(i + 1) + ',' + std::to_string(record.SerialNumber) + ',' +
             CsvField(record.PaperName) + ',' + CsvField(record.RibbonName);
      AppendSet(csv, record.HighCont);
      AppendSet(csv, record.MediumCont);
      AppendSet(csv, record.LowCont);
      AppendSet(csv, record.ReserveCont);
      csv += '\n';
    }
  }
  return csv;
}

platform::Result<CsvImport> TableFromCsv(std::string_view text,
                                         std::optional<std::uint32_t> revision,
                                         std::uint32_t max_serial) {
  const std::string max_text = std::to_string(max_serial);
  // Read as the ini files are: UTF-16LE after its mark, UTF-8, else CP932,
  // which a Japanese spreadsheet writes when it saves "CSV".
  std::string decoded;
  if (text.substr(0, 2) == "\xFF\xFE") {
    auto wide = platform::Utf16LeToUtf8(text.substr(2));
    if (!wide) return Refused("the file starts as UTF-16 text, but is not valid UTF-16");
    decoded = std::move(wide).value();
    text = decoded;
  } else if (!platform::IsValidUtf8(text)) {
    auto japanese = platform::Cp932ToUtf8(text);
    if (!japanese) return Refused("the file is neither UTF-8 nor Shift_JIS (CP932) text");
    decoded = std::move(japanese).value();
    text = decoded;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte order mark
  auto parsed = ParseCsv(text);
  if (!parsed) return parsed.error();
  const std::vector<CsvRow>& rows = parsed.value();

  std::size_t next = 0;
  Meta meta;
  if (next < rows.size() && !rows[next].fields.empty() && !rows[next].fields[0].empty() &&
      rows[next].fields[0].front() == '#') {
    auto read = ParseMeta(rows[next]);
    if (!read) return read.error();
    meta = read.value();
    ++next;
  }
  if (next == rows.size()) return Refused("the file is empty; expected a header row");
  const CsvRow& header = rows[next++];
  if (header.fields.size() != kGridColumns) {
    return Refused("line " + std::to_string(header.line) + ": the header row has " +
                   std::to_string(header.fields.size()) + " columns, expected 24");
  }
  // Names, not positions: a reordered header would swap energy sets.
  for (std::size_t c = 0; c < kGridColumns; ++c) {
    if (!platform::EqualsIgnoringCase(TrimBlanks(header.fields[c]), kCsvColumns[c])) {
      return Refused("line " + std::to_string(header.line) + ", column " + std::to_string(c + 1) +
                     ": the header names '" + header.fields[c] + "' where '" + kCsvColumns[c] +
                     "' belongs");
    }
  }

  // Check every cell first, so that the first bad one is named by line and
  // column. Papers are found by their trimmed name through an index.
  std::unordered_map<std::uint32_t, std::size_t> serial_lines;
  std::uint32_t serial_max = meta.serial_number_max.value_or(0);
  std::vector<std::pair<std::string, std::vector<PendingRecord>>> papers;
  std::unordered_map<std::string, std::size_t> paper_index;
  for (std::size_t r = next; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (row.fields.size() != kGridColumns) {
      return Refused("line " + std::to_string(row.line) + ": " + std::to_string(row.fields.size()) +
                     " columns, expected 24");
    }
    auto record = std::make_shared<CPrintEnergyData>();
    if (CPrintEnergyTable::Get_Number(row.fields[1], record->SerialNumber) == 0) {
      return Refused(At(row, 1) + ": '" + row.fields[1] + "' is not a serial number (1 to " +
                     max_text + ", or empty for a new one)");
    }
    if (record->SerialNumber > max_serial) {
      return Refused(At(row, 1) + ": " + std::to_string(record->SerialNumber) + " is above " +
                     max_text + ", the highest serial number the printer's settings can name");
    }
    if (record->SerialNumber != 0) {
      auto [it, fresh] = serial_lines.emplace(record->SerialNumber, row.line);
      if (!fresh) {
        return Refused(At(row, 1) + ": serial number " + std::to_string(record->SerialNumber) +
                       " is already used on line " + std::to_string(it->second));
      }
      serial_max = std::max(serial_max, record->SerialNumber);
    }
    record->PaperName = CPrintEnergyTable::Get_Name(row.fields[2]);
    record->RibbonName = CPrintEnergyTable::Get_Name(row.fields[3]);
    if (record->PaperName.empty()) return Refused(At(row, 2) + ": the paper name is empty");
    for (std::size_t column : {std::size_t{2}, std::size_t{3}}) {
      auto encoded = EncodeName(column == 2 ? record->PaperName : record->RibbonName,
                                column == 2 ? kPaperNameBytes : kRibbonNameBytes);
      if (!encoded) return Refused(At(row, column) + ": " + encoded.error().detail);
    }
    EnergySet* sets[4] = {&record->HighCont, &record->MediumCont, &record->LowCont,
                          &record->ReserveCont};
    for (std::size_t column = 4; column < kGridColumns; ++column) {
      std::int16_t& value = (*sets[(column - 4) / 5])[(column - 4) % 5];
      if (CPrintEnergyTable::Get_Cont(row.fields[column], value) == 0) {
        return Refused(At(row, column) + ": '" + row.fields[column] +
                       "' is not an energy (a whole number from -32768 to 32767)");
      }
    }
    auto [found, added] = paper_index.emplace(record->PaperName, papers.size());
    if (added) papers.emplace_back(record->PaperName, std::vector<PendingRecord>());
    papers[found->second].second.push_back(PendingRecord{row.line, std::move(record)});
  }

  // Numbers for empty cells start above every number given, in the order
  // the records land in the table.
  CsvImport out;
  for (auto& [name, records] : papers) {
    out.table.Add(name);
    PrintEnergyDataList& list = *out.table.Get(out.table.GetPaperNameListCount() - 1);
    list.reserve(records.size());
    for (PendingRecord& pending : records) {
      if (pending.record->SerialNumber == 0) {
        if (serial_max >= max_serial) {
          return Refused("line " + std::to_string(pending.line) + ": no serial number up to " +
                         max_text + " is left for this new record");
        }
        pending.record->SerialNumber = ++serial_max;
      }
      list.push_back(std::move(pending.record));
      ++out.records;
    }
  }
  out.table.Set_SerialNumberMax(serial_max);
  out.table.Set_Revision(revision.value_or(meta.revision.value_or(0)));
  return out;
}

}  // namespace energy
