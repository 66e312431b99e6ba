// The print energy table as CSV text, for review and rebuilding with common
// tools: UTF-8, RFC 4180 fields, one row per record in the editing grid's 24
// columns, under a header row that names them. A first line
//   #Revision=1,SerialNumberMax=57
// carries the two header values that the rows cannot show, so that an
// export followed by an import gives back the same table (and a record added
// later never gets a number that was handed out before). A file without that
// line reads as revision 0, with the highest serial number of its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "energy/print_energy_table.h"
#include "platform/result.h"

namespace energy {

// The header row's column names, in grid order.
extern const char* const kCsvColumns[kGridColumns];

// Serial numbers the setting commands can carry (RibbonTypeHead1/2): 1 to 9999.
inline constexpr std::uint32_t kMaxCarriedSerialNumber = 9999;

// The table as CSV: the "#" line, the header row, then every paper's
// records in list order (papers by index, so two papers of one name both
// come out). Linear in the number of records.
std::string TableToCsv(const CPrintEnergyTable& table);

struct CsvImport {
  CPrintEnergyTable table;
  std::size_t records = 0;
};

// Builds a table from such text. Rows of one paper are gathered in the order
// the papers first appear (names compared trimmed); an empty serial number
// cell gives the record the next number above every number the text holds
// or its "#" line gives. `revision`, when given, replaces the "#" line's.
// The text is read as the ini files are: UTF-16LE after its byte order
// mark, UTF-8, or else CP932 (Shift_JIS, as a Japanese spreadsheet saves CSV).
// Refused (kInvalidInput, the detail naming line and column) are: text that
// is none of these, a malformed field, a header row whose names differ from
// kCsvColumns, a row of another width, a cell that is not a number or a
// name of its field, a serial number given twice, and serial numbers above
// `max_serial`, given or to be handed out. Linear in the size of the text
// (papers are found by name through an index). `max_serial` other than
// kMaxCarriedSerialNumber is for measuring tables larger than a printer can
// use.
platform::Result<CsvImport> TableFromCsv(std::string_view text,
                                         std::optional<std::uint32_t> revision = std::nullopt,
                                         std::uint32_t max_serial = kMaxCarriedSerialNumber);

}  // namespace energy
