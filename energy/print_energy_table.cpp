/*
 * Keeps the print energy table in memory and turns its records into file structures, grid cells
 * and back. File records enter through the CPaperList::Set overloads that take raw structures,
 * which group them by paper name. Edits travel as text: Get fills a grid, the caller changes it,
 * and Set clears the paper, parses the rows and merges the resulting records. SerialNumberMax in
 * the header ties these steps together, since Set for a grid row raises it and GetPrintEnergyData
 * relies on it as an upper bound. Lists and records are shared pointers, so the order of moves and
 * in-place changes matters.
 */
#include "energy/print_energy_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "energy/names.h"
#include "platform/codepage.h"

namespace energy {
namespace {

template <std::size_t N>
std::string NameOf(const std::array<char, N>& field) {
  return DecodeName(field.data(), N);
}

template <std::size_t N>
bool NameIsEmpty(const std::array<char, N>& field) {
  // Looks at the first byte alone, so a field that starts with a blank does not count as empty
  // here.
  return field[0] == '\0';
}

template <std::size_t N>
void CopyName(const std::string& cp932, std::array<char, N>& field) {
  // Zeroes the whole field first so no old bytes remain behind a shorter name. A name of exactly N
  // bytes fills the field and leaves no terminating zero.
  field.fill('\0');
  std::memcpy(field.data(), cp932.data(), std::min(cp932.size(), N));
}

bool Matches(const CPrintEnergyData& record, const EnergyRows& high, const EnergyRows& medium,
             const EnergyRows& low, const EnergyRows& reserve, std::size_t row) {
  return record.HighCont == high[row] && record.MediumCont == medium[row] &&
         record.LowCont == low[row] && record.ReserveCont == reserve[row];
}

std::int16_t Cut16(std::uint32_t serial) {
  // Going through uint16_t keeps the low 16 bits and then reads them as signed: 65537 becomes 1
  // and 40000 becomes -25536.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(serial & 0xFFFFu));
}

bool InRange(std::int32_t index, std::size_t count) {
  return index >= 0 && static_cast<std::size_t>(index) < count;
}

// The trimmed cell text, without sign handling; nullopt for no value or blank.
std::optional<std::string_view> CellText(const GridCell& val) {
  if (!val) return std::nullopt;
  std::string_view text = TrimName(*val);
  // Blank text is treated like a missing cell, which lets both number readers turn it into 0.
  if (text.empty()) return std::nullopt;
  return text;
}

template <class T>
bool ParseDecimal(std::string_view text, T& out) {
  // from_chars takes a minus sign (for signed types only) but no plus sign.
  bool plus = !text.empty() && text[0] == '+';
  if (plus) text.remove_prefix(1);
  // After a plus sign a digit must follow. Without this test "+-5" would pass for signed types,
  // because from_chars would be given "-5".
  if (text.empty() || (plus && (text[0] < '0' || text[0] > '9'))) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // Requires that the whole text was consumed, so "12a" and "1.5" are refused, as is a value
  // outside the range of T. With "12a" out has already received 12, so callers parse into a local
  // variable.
  return ec == std::errc() && ptr == end;
}

}  // namespace

// ---- CPrintEnergyHead ----

CPrintEnergyHead::CPrintEnergyHead(const PrintEnergyHead& head)
    : VersionStr(head.VersionStr.data(), head.VersionStr.size()),
      VersionNum(head.VersionNum),
      Revision(head.Revision),
      SerialNumberMax(head.SerialNumberMax) {}

PrintEnergyHead CPrintEnergyHead::GetWriteData() const {
  PrintEnergyHead head;
  // A signature that cannot be converted becomes an empty string here instead of an error, since
  // this method has no way to report one.
  std::string bytes = platform::Utf8ToCp932(TrimName(VersionStr)).value_or(std::string());
  std::memcpy(head.VersionStr.data(), bytes.data(), std::min<std::size_t>(bytes.size(), 3));
  head.VersionNum = VersionNum;
  head.Revision = Revision;
  head.SerialNumberMax = SerialNumberMax;
  head.CheckSum = 0;
  return head;
}

// ---- CPrintEnergyData ----

CPrintEnergyData::CPrintEnergyData(const PrintEnergyData& data)
    : SerialNumber(data.SerialNumber),
      PaperName(NameOf(data.PaperName)),
      RibbonName(NameOf(data.RibbonName)),
      HighCont(data.HighCont),
      MediumCont(data.MediumCont),
      LowCont(data.LowCont),
      ReserveCont(data.ReserveCont) {}

CPrintEnergyData::CPrintEnergyData(const PrintEnergyDataByOld& data, int head)
    : SerialNumber(0),
      PaperName(NameOf(data.PaperName)),
      RibbonName(head == 2 ? "HEAD 2" : "HEAD 1") {
  // Maps 2 to index 1 and everything else to index 0, so no value of head can index outside the
  // two blocks.
  std::size_t block = head == 2 ? 1 : 0;
  HighCont = data.HighCont[block];
  MediumCont = data.MediumCont[block];
  LowCont = data.LowCont[block];
  // The headerless record carries no reserve energies, so they start at zero.
  ReserveCont = EnergySet{};
}

platform::Result<PrintEnergyData> CPrintEnergyData::GetWriteData() const {
  PrintEnergyData data;
  data.SerialNumber = SerialNumber;
  // Encoding receives the field size and reports a name it cannot fit, so the length limit in
  // CopyName does not shorten a name silently. Both names are checked before either is copied.
  auto paper = EncodeName(PaperName, kPaperNameBytes);
  if (!paper) return platform::Prefix("paper name: ", paper.error());
  // Load skips a record without paper name: written so, it would be lost.
  if (paper->empty()) {
    return platform::Error{platform::Errc::kInvalidInput,
                           "paper name: empty, so the record would not load back"};
  }
  // An empty ribbon name gets no test of its own, unlike the paper name.
  auto ribbon = EncodeName(RibbonName, kRibbonNameBytes);
  if (!ribbon) return platform::Prefix("ribbon name: ", ribbon.error());
  CopyName(paper.value(), data.PaperName);
  CopyName(ribbon.value(), data.RibbonName);
  data.HighCont = HighCont;
  data.MediumCont = MediumCont;
  data.LowCont = LowCont;
  data.ReserveCont = ReserveCont;
  return data;
}

std::int32_t CPrintEnergyData::Compare(const CPrintEnergyData& obj) const {
  // compare may return any magnitude, so the result is reduced to -1, 0 or 1. The order is by
  // UTF-8 bytes, not by language rules.
  int order = PaperName.compare(obj.PaperName);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// ---- CPaper ----

CPaper::CPaper() : c_PrintEnergyDataList(std::make_shared<PrintEnergyDataList>()) {}

CPaper::CPaper(std::string name)
    : PaperName(std::move(name)), c_PrintEnergyDataList(std::make_shared<PrintEnergyDataList>()) {}

// The delegated constructor creates the list first, so even a null record leaves a usable paper
// with an empty name and an empty list.
CPaper::CPaper(PrintEnergyDataPtr data) : CPaper() {
  if (!data) return;
  // The name must be copied before data is moved into the list, because data is null afterwards.
  PaperName = data->PaperName;
  c_PrintEnergyDataList->push_back(std::move(data));
}

CPaper::CPaper(const PrintEnergyData& data) : CPaper(std::make_shared<CPrintEnergyData>(data)) {}

CPaper::CPaper(const PrintEnergyDataByOld& data) : CPaper(NameOf(data.PaperName)) {
  c_PrintEnergyDataList->push_back(std::make_shared<CPrintEnergyData>(data, 1));
  c_PrintEnergyDataList->push_back(std::make_shared<CPrintEnergyData>(data, 2));
}

// ---- CPaperList ----

std::int32_t CPaperList::Set(PrintEnergyDataPtr data) {
  if (!data) return 0;
  // This view points into the record's own name, so data may be moved away only after the last
  // comparison with it.
  std::string_view name = TrimName(data->PaperName);
  if (name.empty()) return 0;
  for (const PaperPtr& paper : c_Paper) {
    if (!NamesEqual(TrimName(paper->PaperName), name)) continue;
    PrintEnergyDataList& list = *paper->c_PrintEnergyDataList;
    // The search covers this paper alone; a record with the same number under another paper stays
    // there. Two records numbered 0 would match each other, which is why Set for a grid row
    // assigns a number before calling here.
    auto same = std::find_if(list.begin(), list.end(), [&](const PrintEnergyDataPtr& record) {
      return record->SerialNumber == data->SerialNumber;
    });
    // Replacing the pointer keeps the position: setting record 7 in a list of 5, 7, 9 leaves that
    // order unchanged.
    if (same != list.end()) {
      *same = std::move(data);
    } else {
      list.push_back(std::move(data));
    }
    return 1;
  }
  c_Paper.push_back(std::make_shared<CPaper>(std::move(data)));
  return 1;
}

// Serial numbers are not compared here, so file records with repeated numbers are all kept, in the
// order they arrive.
std::int32_t CPaperList::Set(const PrintEnergyData* data) {
  if (data == nullptr || NameIsEmpty(data->PaperName)) return 0;
  auto record = std::make_shared<CPrintEnergyData>(*data);
  for (const PaperPtr& paper : c_Paper) {
    if (NamesEqual(paper->PaperName, record->PaperName)) {
      // Moving the record inside the loop is possible because the method returns at once and does
      // not compare its name again.
      paper->c_PrintEnergyDataList->push_back(std::move(record));
      return 1;
    }
  }
  c_Paper.push_back(std::make_shared<CPaper>(std::move(record)));
  return 1;
}

std::int32_t CPaperList::Set(const PrintEnergyDataByOld* data) {
  if (data == nullptr || NameIsEmpty(data->PaperName)) return 0;
  std::string name = NameOf(data->PaperName);
  for (const PaperPtr& paper : c_Paper) {
    if (NamesEqual(paper->PaperName, name)) {
      // Block 1 goes in before block 2, the same order the CPaper constructor uses for a new
      // paper.
      paper->c_PrintEnergyDataList->push_back(std::make_shared<CPrintEnergyData>(*data, 1));
      paper->c_PrintEnergyDataList->push_back(std::make_shared<CPrintEnergyData>(*data, 2));
      return 1;
    }
  }
  c_Paper.push_back(std::make_shared<CPaper>(*data));
  return 1;
}

void CPaperList::Clear(std::string_view paperName) {
  std::string_view name = TrimName(paperName);
  if (name.empty()) return;
  for (const PaperPtr& paper : c_Paper) {
    if (NamesEqual(TrimName(paper->PaperName), name)) {
      // Empties the list in place, because the paper's list pointer is const. A caller who got
      // this list from a lookup sees it become empty too.
      paper->c_PrintEnergyDataList->clear();
      return;
    }
  }
}

// Neither name is trimmed, in contrast to Clear and the Set overload for edited records.
PrintEnergyDataListPtr CPaperList::GetPrintEnergyDataList(std::string_view paperName) const {
  for (const PaperPtr& paper : c_Paper) {
    if (NamesEqual(paper->PaperName, paperName)) return paper->c_PrintEnergyDataList;
  }
  return nullptr;
}

void CPaperList::Swap_PaperList(std::int32_t index, std::int32_t offset) {
  if (offset == 0 || !InRange(index, c_Paper.size())) return;
  // The sum is made in 64 bits because index + offset may not fit in 32.
  std::int64_t target = std::int64_t{index} + offset;
  if (target < 0 || target >= static_cast<std::int64_t>(c_Paper.size())) return;
  // Holds the paper alive while its entry is erased. The target is the final position, so no
  // correction for the removed entry is needed: with A B C D, index 0 and offset 2 give B C A D.
  PaperPtr paper = c_Paper[static_cast<std::size_t>(index)];
  c_Paper.erase(c_Paper.begin() + index);
  c_Paper.insert(c_Paper.begin() + static_cast<std::ptrdiff_t>(target), std::move(paper));
}

std::int32_t CPaperList::Count() const { return static_cast<std::int32_t>(c_Paper.size()); }

// ---- CPrintEnergyTable: lookups and editing ----

CPrintEnergyTable::CPrintEnergyTable()
    : c_PrintEnergyHead(std::make_shared<CPrintEnergyHead>()),
      c_PaperList(std::make_shared<CPaperList>()) {}

const char* CPrintEnergyTable::ResultName(std::int32_t code) {
  // The names are indexed by result code, so their order must follow the constants 0 to 5 and a
  // new code needs its name at the same place.
  static constexpr const char* kNames[] = {"LOAD_OK", "EACCESS",  "ESIZE",
                                           "EBAD",    "EVERSION", "ECHECKSUM"};
  return code >= 0 && code <= ECHECKSUM ? kNames[code] : "?";
}

std::int32_t CPrintEnergyTable::GetPaperNameListCount() const { return c_PaperList->Count(); }

std::optional<std::string> CPrintEnergyTable::GetPaperName(std::int32_t index) const {
  if (!InRange(index, c_PaperList->c_Paper.size())) return std::nullopt;
  return c_PaperList->c_Paper[static_cast<std::size_t>(index)]->PaperName;
}

// Renames the paper object alone; the PaperName stored in its records is not touched.
void CPrintEnergyTable::SetPaperName(std::int32_t index, std::string paperName) {
  if (!InRange(index, c_PaperList->c_Paper.size())) return;
  c_PaperList->c_Paper[static_cast<std::size_t>(index)]->PaperName = std::move(paperName);
}

PrintEnergyDataListPtr CPrintEnergyTable::Get(std::int32_t paperNameIndex) const {
  if (!InRange(paperNameIndex, c_PaperList->c_Paper.size())) return nullptr;
  return c_PaperList->c_Paper[static_cast<std::size_t>(paperNameIndex)]->c_PrintEnergyDataList;
}

PrintEnergyDataListPtr CPrintEnergyTable::Get(std::string_view paperName) const {
  return c_PaperList->GetPrintEnergyDataList(paperName);
}

PrintEnergyDataPtr CPrintEnergyTable::GetPrintEnergyData(std::uint32_t serialNumber) const {
  // This early exit depends on no stored number being above SerialNumberMax. Asking for 0 passes
  // it and returns the first record not yet numbered.
  if (serialNumber > c_PrintEnergyHead->SerialNumberMax) return nullptr;
  for (const PaperPtr& paper : c_PaperList->c_Paper) {
    for (const PrintEnergyDataPtr& record : *paper->c_PrintEnergyDataList) {
      if (record->SerialNumber == serialNumber) return record;
    }
  }
  return nullptr;
}

std::uint32_t CPrintEnergyTable::Get_Revision() const { return c_PrintEnergyHead->Revision; }
void CPrintEnergyTable::Set_Revision(std::uint32_t value) { c_PrintEnergyHead->Revision = value; }
std::uint32_t CPrintEnergyTable::Get_SerialNumberMax() const {
  return c_PrintEnergyHead->SerialNumberMax;
}
// Takes the value as given, even a lower one. Records numbered above it would then no longer be
// found by GetPrintEnergyData.
void CPrintEnergyTable::Set_SerialNumberMax(std::uint32_t value) {
  c_PrintEnergyHead->SerialNumberMax = value;
}

std::array<std::int16_t, 2> CPrintEnergyTable::FindTable(const EnergyRows& HighCont,
                                                         const EnergyRows& MediumCont,
                                                         const EnergyRows& LowCont,
                                                         const EnergyRows& ReserveCont) const {
  // The print block 2 search starts at a paper's first record for every block 1
  // candidate, so the first match of each row within a paper decides the pair.
  for (const PaperPtr& paper : c_PaperList->c_Paper) {
    const PrintEnergyDataList& list = *paper->c_PrintEnergyDataList;
    // Both candidates are reset for every paper, because a pair must come from one paper.
    const CPrintEnergyData* first = nullptr;
    const CPrintEnergyData* second = nullptr;
    for (const PrintEnergyDataPtr& record : list) {
      if (first == nullptr && Matches(*record, HighCont, MediumCont, LowCont, ReserveCont, 0)) {
        first = record.get();
      }
      // Tested independently of the first match, so one record can serve as both halves when rows
      // 0 and 1 hold the same values.
      if (second == nullptr && Matches(*record, HighCont, MediumCont, LowCont, ReserveCont, 1)) {
        second = record.get();
      }
      if (first != nullptr && second != nullptr) {
        // Serial numbers 3 and 65540 come back as 3 and 4, so the result does not identify records
        // beyond 16 bits.
        return {Cut16(first->SerialNumber), Cut16(second->SerialNumber)};
      }
    }
  }
  return {0, 0};
}

// Names are not checked for duplicates; lookups by name return the first paper that matches.
void CPrintEnergyTable::Add(std::string paperName) {
  c_PaperList->c_Paper.push_back(std::make_shared<CPaper>(std::move(paperName)));
}

void CPrintEnergyTable::Insert(std::int32_t index, std::string paperName) {
  auto& papers = c_PaperList->c_Paper;
  // InRange would refuse an index equal to the count, which is valid here and appends.
  if (index < 0 || static_cast<std::size_t>(index) > papers.size()) return;
  papers.insert(papers.begin() + index, std::make_shared<CPaper>(std::move(paperName)));
}

// Removes the paper with its record list but leaves SerialNumberMax alone, so the numbers of
// dropped records are not handed out again.
void CPrintEnergyTable::RemoveAt(std::int32_t index) {
  auto& papers = c_PaperList->c_Paper;
  if (!InRange(index, papers.size())) return;
  papers.erase(papers.begin() + index);
}

void CPrintEnergyTable::Swap(std::int32_t index, std::int32_t offset) {
  c_PaperList->Swap_PaperList(index, offset);
}

CPrintEnergyTable CPrintEnergyTable::Clone() const {
  CPrintEnergyTable copy;
  // The fresh objects made by the constructor give way to this table's own, so an edit through
  // either table shows in both.
  copy.c_PrintEnergyHead = c_PrintEnergyHead;
  copy.c_PaperList = c_PaperList;
  return copy;
}

// ---- CPrintEnergyTable: the editing grid ----

namespace {

const EnergySet& SetOfColumn(const CPrintEnergyData& record, std::size_t column) {
  // Four groups of five columns start at column 4. Column 11 gives (11 - 4) / 5 = 1, MediumCont,
  // and callers take (11 - 4) % 5 = 2, its third value. Columns below 4 must not be passed, as the
  // unsigned subtraction would wrap.
  switch ((column - 4) / 5) {
    case 0:
      return record.HighCont;
    case 1:
      return record.MediumCont;
    case 2:
      return record.LowCont;
    default:
      return record.ReserveCont;
  }
}

EnergySet& SetOfColumn(CPrintEnergyData& record, std::size_t column) {
  // as_const selects the const overload; without it this function would call itself forever.
  // Casting const away is valid because the record came in as non-const.
  return const_cast<EnergySet&>(SetOfColumn(std::as_const(record), column));
}

// Expects columns 1 to 23. Column 0, the running number, is not part of a record and is written by
// the grid Get itself.
std::string CellOf(const CPrintEnergyData& record, std::size_t column) {
  if (column == 1) return std::to_string(record.SerialNumber);
  if (column == 2) return record.PaperName;
  if (column == 3) return record.RibbonName;
  return std::to_string(SetOfColumn(record, column)[(column - 4) % 5]);
}

}  // namespace

std::optional<std::string> CPrintEnergyTable::GetValue(std::int32_t paperIndex,
                                                       std::int32_t rowIndex,
                                                       std::int32_t columnIndex) const {
  // The limit is cast to signed so that a negative column compares as negative and is refused.
  if (columnIndex < 3 || columnIndex >= static_cast<std::int32_t>(kGridColumns)) {
    return std::nullopt;
  }
  PrintEnergyDataListPtr list = Get(paperIndex);
  if (!list || !InRange(rowIndex, list->size())) return std::nullopt;
  return CellOf(*(*list)[static_cast<std::size_t>(rowIndex)],
                static_cast<std::size_t>(columnIndex));
}

std::int32_t CPrintEnergyTable::Get(Grid& rows, std::string_view paperName) const {
  // Cleared before the lookup, so an unknown paper leaves no rows of an earlier one behind.
  rows.clear();
  PrintEnergyDataListPtr list = c_PaperList->GetPrintEnergyDataList(paperName);
  if (!list) return 0;
  rows.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    GridRow row;
    row.cells.reserve(kGridColumns);
    row.cells.emplace_back(std::to_string(i + 1));
    for (std::size_t column = 1; column < kGridColumns; ++column) {
      row.cells.emplace_back(CellOf(*(*list)[i], column));
    }
    rows.push_back(std::move(row));
  }
  return 1;
}

std::int32_t CPrintEnergyTable::Set(const Grid& rows) {
  // A grid that names no paper in its first row counts as success and changes nothing, so passing
  // an empty grid does not empty a paper.
  if (rows.empty() || rows.front().cells.size() < 3 || !rows.front().cells[2]) return 1;
  // Rows deleted in the grid disappear through this step, because Set for one row can add or
  // replace but not remove. The first row alone decides which paper is cleared; a row with another
  // name goes to that paper.
  c_PaperList->Clear(*rows.front().cells[2]);
  for (const GridRow& row : rows) {
    if (row.is_new_row) break;
    // Nothing is rolled back: if the third of five new rows is refused, the cleared paper is left
    // with the first two.
    if (Set(row) == 0) return 0;
  }
  return 1;
}

std::int32_t CPrintEnergyTable::Set(const GridRow& row) {
  auto record = std::make_shared<CPrintEnergyData>();
  // Must come before the cells are indexed. The number cells are then parsed into a separate
  // record, so a malformed one leaves both the table and SerialNumberMax unchanged.
  if (row.cells.size() < kGridColumns) return 0;
  if (Get_Number(row.cells[1], record->SerialNumber) == 0) return 0;
  record->PaperName = Get_Name(row.cells[2]);
  record->RibbonName = Get_Name(row.cells[3]);
  for (std::size_t column = 4; column < kGridColumns; ++column) {
    if (Get_Cont(row.cells[column], SetOfColumn(*record, column)[(column - 4) % 5]) == 0) return 0;
  }
  // Keep every serial number at or below SerialNumberMax, so that a number
  // typed by hand is found at once and never handed out again.
  std::uint32_t& max = c_PrintEnergyHead->SerialNumberMax;
  // With a maximum of 12, a blank or "0" cell gets number 13 and the maximum becomes 13; a typed
  // 20 raises it to 20, and a typed 7 leaves it at 12.
  if (record->SerialNumber == 0) {
    if (max == UINT32_MAX) return 0;  // no number left to hand out
    record->SerialNumber = ++max;
  } else if (record->SerialNumber > max) {
    max = record->SerialNumber;
  }
  return c_PaperList->Set(std::move(record));
}

std::int32_t CPrintEnergyTable::Get_Number(const GridCell& val, std::uint32_t& dst) {
  auto text = CellText(val);
  if (!text) {
    dst = 0;
    return 1;
  }
  // Parsed into a local so that dst stays unchanged on refusal. 4294967295 is the largest number
  // taken; "-1" is refused because the type is unsigned.
  std::uint32_t value = 0;
  if (!ParseDecimal(*text, value)) return 0;
  dst = value;
  return 1;
}

std::int32_t CPrintEnergyTable::Get_Cont(const GridCell& val, std::int16_t& dst) {
  auto text = CellText(val);
  if (!text) {
    dst = 0;
    return 1;
  }
  // Accepts -32768 to 32767; "32768" is refused rather than cut to 16 bits.
  std::int16_t value = 0;
  if (!ParseDecimal(*text, value)) return 0;
  dst = value;
  return 1;
}

std::string CPrintEnergyTable::Get_Name(const GridCell& val) {
  return val ? std::string(TrimName(*val)) : std::string();
}

}  // namespace energy
