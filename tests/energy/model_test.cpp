/*
 * Checks the print energy table held in memory: lookups, paper edits, grid reads and writes, cell
 * parsing and name trimming. Fill turns entries into text rows and stores them through the table's
 * Set(row), so most tests pass through the same cell parsing as a grid edit. Record derives a
 * whole value block from one base number, and QueryOf uses it too, so a search matches a stored
 * record when their bases agree. Lists and records come out as shared pointers to the live
 * objects, which several tests use to change the table or to outlive it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "energy/names.h"
#include "energy/print_energy_table.h"

namespace {

using energy::CPaperList;
using energy::CPrintEnergyData;
using energy::CPrintEnergyTable;
using energy::EnergyRows;
using energy::EnergySet;
using energy::Grid;
using energy::GridRow;

// Spreads one base over four distinct blocks: base 10 gives HighCont 10 to 14, MediumCont 110 to
// 114, LowCont 210 to 214 and ReserveCont -10 to -14. A value that lands in the wrong block or
// position therefore shows up in a comparison. The fields are set directly, so serial 0 and
// untrimmed names stay as given.
energy::PrintEnergyDataPtr Record(std::uint32_t serial, std::string paper, std::string ribbon,
                                  std::int16_t base) {
  auto record = std::make_shared<CPrintEnergyData>();
  record->SerialNumber = serial;
  record->PaperName = std::move(paper);
  record->RibbonName = std::move(ribbon);
  for (std::size_t i = 0; i < 5; ++i) {
    auto v = static_cast<std::int16_t>(base + static_cast<std::int16_t>(i));
    record->HighCont[i] = v;
    record->MediumCont[i] = static_cast<std::int16_t>(v + 100);
    record->LowCont[i] = static_cast<std::int16_t>(v + 200);
    record->ReserveCont[i] = static_cast<std::int16_t>(-v);
  }
  return record;
}

// A table built through CPaperList::Set: each entry is (serial, paper, base).
struct Entry {
  std::uint32_t serial;
  const char* paper;
  std::int16_t base;
};

// Entry order matters: papers appear in order of first use and records in order of arrival within
// their paper. Entries A, B, A give paper A two records and paper B one. The ribbon is "R" plus
// the serial, which lets a test tell from the ribbon which record it got.
void Fill(CPrintEnergyTable& table, const std::vector<Entry>& entries) {
  Grid rows;
  for (const Entry& e : entries) {
    auto r = Record(e.serial, e.paper, "R" + std::to_string(e.serial), e.base);
    GridRow row;
    // Cells start without a value, and column 0 stays that way because Set does not need it.
    row.cells.resize(energy::kGridColumns);
    row.cells[1] = std::to_string(r->SerialNumber);
    row.cells[2] = r->PaperName;
    row.cells[3] = r->RibbonName;
    for (std::size_t i = 0; i < 5; ++i) {
      // The four blocks sit side by side: columns 4 to 8 high, 9 to 13 medium, 14 to 18 low, 19 to
      // 23 reserve.
      row.cells[4 + i] = std::to_string(r->HighCont[i]);
      row.cells[9 + i] = std::to_string(r->MediumCont[i]);
      row.cells[14 + i] = std::to_string(r->LowCont[i]);
      row.cells[19 + i] = std::to_string(r->ReserveCont[i]);
    }
    // A fatal assertion leaves only Fill, not the calling test, which goes on with the rows stored
    // so far.
    ASSERT_EQ(table.Set(row), 1);
  }
}

// The arguments FindTable takes, with row 0 from `block1` and row 1 from `block2`.
struct Query {
  EnergyRows high, medium, low, reserve;
};
// The two records only lend their value blocks; serial and names play no part in a search.
Query QueryOf(std::int16_t block1, std::int16_t block2) {
  auto a = Record(0, "", "", block1);
  auto b = Record(0, "", "", block2);
  return {{a->HighCont, b->HighCont},
          {a->MediumCont, b->MediumCont},
          {a->LowCont, b->LowCont},
          {a->ReserveCont, b->ReserveCont}};
}

// A hit needs both rows within one paper, and each row is looked up on its own, so the two may be
// the same record or stand in either order. When either row is missing, both results are 0.
TEST(EnergyModel, FindTableOrderAndCut) {
  struct Case {
    const char* name;
    std::vector<Entry> table;
    std::int16_t block1, block2;
    // Expected serials after narrowing to 16 bits: 70000 - 65536 = 4464, and 40000 - 65536 =
    // -25536.
    std::int16_t first, second;
  } cases[] = {
      {"no match", {{1, "A", 10}}, 20, 20, 0, 0},
      {"pair within one paper", {{1, "A", 10}, {2, "A", 20}}, 10, 20, 1, 2},
      {"reversed order in paper", {{1, "A", 10}, {2, "A", 20}}, 20, 10, 2, 1},
      {"one record for both", {{1, "A", 10}, {2, "A", 20}}, 20, 20, 2, 2},
      {"rows from two papers", {{1, "A", 10}, {2, "B", 20}}, 10, 20, 0, 0},
      {"earliest paper wins",
       {{1, "A", 30}, {2, "B", 10}, {3, "B", 20}, {4, "C", 10}, {5, "C", 20}},
       10,
       20,
       2,
       3},
      {"earliest records win",
       {{1, "A", 10}, {2, "A", 20}, {3, "A", 10}, {4, "A", 20}},
       10,
       20,
       1,
       2},
      {"block 2 searched from the start", {{1, "A", 20}, {2, "A", 10}}, 10, 20, 2, 1},
      {"near miss in one value", {{1, "A", 10}, {2, "A", 21}}, 10, 20, 0, 0},
      {"16-bit cut", {{70000, "A", 10}, {40000, "A", 20}}, 10, 20, 4464, -25536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table per case, since Fill adds to what is already there.
    CPrintEnergyTable table;
    Fill(table, c.table);
    Query q = QueryOf(c.block1, c.block2);
    auto found = table.FindTable(q.high, q.medium, q.low, q.reserve);
    EXPECT_EQ(found[0], c.first);
    EXPECT_EQ(found[1], c.second);
  }
  // Every one of the 20 values of a row counts, ReserveCont included.
  CPrintEnergyTable table;
  Fill(table, {{1, "A", 10}});
  Query q = QueryOf(10, 10);
  // Base 10 puts -14 here, so row 1 now matches nothing. Row 0 still matches record 1, yet the
  // answer is a pair of zeros, not half a result.
  q.reserve[1][4] = 1;
  EXPECT_EQ(table.FindTable(q.high, q.medium, q.low, q.reserve), (std::array<std::int16_t, 2>{}));
}

TEST(EnergyModel, Lookups) {
  CPrintEnergyTable table;
  Fill(table, {{1, "A", 10}, {2, "A", 20}, {5, "B", 30}});
  // Pushing straight into the live list bypasses Set: serial 0 is not replaced by a new number,
  // and serial 9 does not raise the maximum, which stays 5.
  table.Get(1)->push_back(Record(0, "B", "unnumbered", 40));
  table.Get(1)->push_back(Record(9, "B", "above max", 50));
  ASSERT_EQ(table.Get_SerialNumberMax(), 5u);

  struct Case {
    // Serial 3 is a gap inside the range, and 6 lies above the maximum. Serial 9 exists in the
    // list but is still not found, because the lookup refuses numbers above the maximum. Serial 0
    // is looked up like any other.
    std::uint32_t serial;
    const char* ribbon;  // nullptr: nothing
  } cases[] = {{1, "R1"}, {5, "R5"}, {3, nullptr}, {0, "unnumbered"}, {6, nullptr}, {9, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    auto record = table.GetPrintEnergyData(c.serial);
    if (c.ribbon == nullptr) {
      EXPECT_EQ(record, nullptr);
    } else {
      // Fatal, so that a missing record ends the test before the next line dereferences it.
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->RibbonName, c.ribbon);
    }
  }
  // With two papers the valid indexes are 0 and 1, so 2 is the first one past the end.
  for (int index : {-1, 2, 100}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(table.Get(index), nullptr);
    EXPECT_EQ(table.GetPaperName(index), std::nullopt);
  }
  // Compares pointers: both overloads must give the same list object, not equal copies.
  EXPECT_EQ(table.Get("A"), table.Get(0));
  EXPECT_EQ(table.Get(" A"), nullptr);  // by name exactly as given
  EXPECT_EQ(table.Get("C"), nullptr);

  // The lookups hand out the live objects.
  table.GetPrintEnergyData(1)->RibbonName = "changed";
  EXPECT_EQ((*table.Get(0))[0]->RibbonName, "changed");
}

// The caller shares ownership of the list and the record, so both must survive removal of their
// papers, a failed load and the end of the table itself.
TEST(EnergyModel, HandedOutObjectsOutliveTheTable) {
  energy::PrintEnergyDataListPtr list;
  energy::PrintEnergyDataPtr record;
  {
    CPrintEnergyTable table;
    Fill(table, {{1, "A", 10}, {2, "B", 20}});
    list = table.Get(0);
    record = table.GetPrintEnergyData(2);
    // The higher index goes first, because removing paper 0 would shift paper 1 down and leave
    // index 1 out of range.
    table.RemoveAt(1);
    table.RemoveAt(0);
    EXPECT_EQ(table.GetPaperNameListCount(), 0);
    // As long as a version 3 header but all zeros, so it carries neither the "eng" signature nor
    // the version number.
    EXPECT_EQ(table.LoadImage(std::string(114, '\0')), CPrintEnergyTable::EVERSION);
  }
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]->SerialNumber, 1u);
  EXPECT_EQ(record->PaperName, "B");
}

// A serial is matched only within the paper the row names. Serial 1 for A4 replaces the record in
// place, while serial 1 for C6 makes a new paper and leaves the A4 record alone.
TEST(EnergyModel, PaperListSetEditedRecord) {
  struct Case {
    const char* name;
    std::string paper;
    std::uint32_t serial;
    std::int32_t result;
    std::vector<std::string> papers;  // afterwards
    std::size_t a4_records;
    // Tells a replacement from an append: "new" means the first A4 record was exchanged, "R1" that
    // it was kept.
    const char* first_ribbon;
  } cases[] = {
      {"blanks around the name replace the same serial", " A4\u3000", 1, 1, {"A4", "B5"}, 2, "new"},
      {"new serial appended", "A4", 3, 1, {"A4", "B5"}, 3, "R1"},
      {"only blanks", " \u3000\t", 1, 0, {"A4", "B5"}, 2, "R1"},
      {"new paper, name trimmed by the grid", " C6 ", 1, 1, {"A4", "B5", "C6"}, 2, "R1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPrintEnergyTable table;
    Fill(table, {{1, "A4", 10}, {2, "A4", 20}, {4, "B5", 30}});
    // Set(row) hands the record to CPaperList::Set.
    GridRow row;
    // "0" parses in every energy column, so the outcome depends only on the serial and the paper
    // name set below.
    row.cells.assign(energy::kGridColumns, std::string("0"));
    row.cells[1] = std::to_string(c.serial);
    row.cells[2] = c.paper;
    row.cells[3] = "new";
    EXPECT_EQ(table.Set(row), c.result);
    ASSERT_EQ(table.GetPaperNameListCount(), static_cast<int>(c.papers.size()));
    for (std::size_t i = 0; i < c.papers.size(); ++i) {
      EXPECT_EQ(table.GetPaperName(static_cast<int>(i)), c.papers[i]);
    }
    EXPECT_EQ(table.Get(0)->size(), c.a4_records);
    EXPECT_EQ((*table.Get(0))[0]->RibbonName, c.first_ribbon);
  }
  // The record passed in is stored as that very object.
  CPaperList list;
  auto record = Record(1, "A4", "R", 0);
  EXPECT_EQ(list.Set(record), 1);
  // Shared pointers compare by address, so an equal copy would fail here.
  EXPECT_EQ(list.GetPrintEnergyDataList("A4")->front(), record);
  // A null record is refused with 0, like a blank paper name.
  EXPECT_EQ(list.Set(energy::PrintEnergyDataPtr()), 0);
  // A new paper takes the record's name untrimmed; later records find it trimmed.
  EXPECT_EQ(list.Set(Record(1, " C6 ", "R", 0)), 1);
  EXPECT_EQ(list.Set(Record(2, "C6", "R", 0)), 1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.c_Paper[1]->PaperName, " C6 ");
  EXPECT_EQ(list.c_Paper[1]->c_PrintEnergyDataList->size(), 2u);
  // Clear takes trimmed names and keeps the paper.
  list.Clear("\u3000A4 ");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.GetPrintEnergyDataList("A4")->empty());
}

TEST(EnergyModel, EditingPapers) {
  // Joins the names without a separator, so an empty name leaves no trace. That is why the edits
  // below check the count as well.
  auto names = [](const CPrintEnergyTable& table) {
    std::string out;
    for (int i = 0; i < table.GetPaperNameListCount(); ++i) out += *table.GetPaperName(i);
    return out;
  };
  struct Case {
    // The paper at index moves by offset and those between close up, rather than two papers
    // trading places: (3, -3) turns ABCD into DABC, not DBCA. If the start or the target lies
    // outside the list, nothing moves, as with (4, -1), whose target 3 would be valid.
    int index, offset;
    const char* order;
  } swaps[] = {{2, -1, "ACBD"}, {3, -3, "DABC"}, {1, 0, "ABCD"}, {0, 1, "BACD"},  {0, 3, "BCDA"},
               {1, 2, "ACDB"},  {0, -1, "ABCD"}, {3, 1, "ABCD"}, {4, -1, "ABCD"}, {-1, 1, "ABCD"}};
  for (const Case& c : swaps) {
    SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.offset));
    CPrintEnergyTable table;
    for (const char* name : {"A", "B", "C", "D"}) table.Add(name);
    table.Swap(c.index, c.offset);
    EXPECT_EQ(names(table), c.order);
  }

  CPrintEnergyTable table;
  table.Add("A");
  table.Insert(0, "B");
  // An index equal to the count is allowed and appends: BA becomes BAC.
  table.Insert(2, "C");
  table.Insert(4, "x");  // outside 0..count: nothing
  table.Insert(-1, "x");
  table.Add("");  // no check for empty or repeated names
  table.Add("A");
  EXPECT_EQ(names(table), "BACA");
  EXPECT_EQ(table.GetPaperNameListCount(), 5);
  table.RemoveAt(5);
  table.RemoveAt(-1);
  // Takes out the empty name, so the joined text stays "BACA" while the count drops from 5 to 4.
  table.RemoveAt(3);
  EXPECT_EQ(names(table), "BACA");
  EXPECT_EQ(table.GetPaperNameListCount(), 4);
  table.SetPaperName(0, "Z");
  table.SetPaperName(4, "never");
  EXPECT_EQ(names(table), "ZACA");

  // A clone shares header and papers.
  CPrintEnergyTable clone = table.Clone();
  clone.Set_Revision(12);
  clone.Add("E");
  EXPECT_EQ(table.Get_Revision(), 12u);
  EXPECT_EQ(names(table), "ZACAE");
}

// A rename touches only the paper, so its name and the PaperName in its records can differ
// afterwards.
TEST(EnergyModel, RenamedPaperKeepsRecordNames) {
  CPrintEnergyTable table;
  Fill(table, {{1, "A", 10}});
  table.SetPaperName(0, "B");
  EXPECT_EQ(table.GetPaperName(0), "B");
  EXPECT_EQ(table.GetPrintEnergyData(1)->PaperName, "A");
}

TEST(EnergyGrid, GetValue) {
  CPrintEnergyTable table;
  Fill(table, {{1, "A", 10}, {2, "A", -20}});
  // Only columns 3 to 23 give a value here. Column 8 is the last high value, 10 + 4 = 14, and
  // column 23 the last reserve value, -14. An index outside the papers, rows or columns gives no
  // value instead of failing.
  struct Case {
    int paper, row, column;
    std::optional<std::string> value;
  } cases[] = {
      {0, 0, 0, std::nullopt}, {0, 0, 1, std::nullopt},  {0, 0, 2, std::nullopt},
      {0, 0, 3, "R1"},         {0, 0, 4, "10"},          {0, 0, 8, "14"},
      {0, 0, 9, "110"},        {0, 0, 14, "210"},        {0, 0, 23, "-14"},
      {0, 1, 4, "-20"},        {0, 0, 24, std::nullopt}, {0, 2, 4, std::nullopt},
      {1, 0, 4, std::nullopt}, {-1, 0, 4, std::nullopt}, {0, -1, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.paper) + "/" + std::to_string(c.row) + "/" +
                 std::to_string(c.column));
    EXPECT_EQ(table.GetValue(c.paper, c.row, c.column), c.value);
  }
}

TEST(EnergyGrid, GetAndSetRows) {
  CPrintEnergyTable table;
  Fill(table, {{1, "A", 10}, {2, "B", 20}, {3, "A", 30}});
  // Starts with a stale row to show that Get empties the output even when the paper is unknown and
  // it returns 0.
  Grid rows{GridRow{}};
  EXPECT_EQ(table.Get(rows, "C"), 0);
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(table.Get(rows, "A"), 1);
  ASSERT_EQ(rows.size(), 2u);
  // Column 0 is the position within the paper counted from 1, not the serial: record 3 is the
  // second record of A.
  const std::vector<energy::GridCell> expected_row2 = {
      "2",   "3",   "A",   "R3",  "30",  "31",  "32",  "33",  "34",  "130", "131", "132",
      "133", "134", "230", "231", "232", "233", "234", "-30", "-31", "-32", "-33", "-34"};
  EXPECT_EQ(rows[1].cells, expected_row2);

  // Edit: drop the first row, change a value, add a new row with no serial
  // number, and keep the grid's entry row at the end.
  rows.erase(rows.begin());
  rows[0].cells[4] = "-5";
  // Copied after the edit, so the added row also carries paper "A" and the value -5.
  GridRow added = rows[0];
  added.cells[1] = std::nullopt;
  added.cells[3] = " new ";
  rows.push_back(added);
  GridRow entry;
  entry.cells.resize(energy::kGridColumns);
  // The flag makes Set pass over this row; its empty paper name would otherwise be refused.
  entry.is_new_row = true;
  rows.push_back(entry);
  // The grid replaces the paper's whole list, so record 1, absent from the grid, is gone
  // afterwards.
  ASSERT_EQ(table.Set(rows), 1);
  auto list = table.Get("A");
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0]->SerialNumber, 3u);
  EXPECT_EQ((*list)[0]->HighCont[0], -5);
  EXPECT_EQ((*list)[1]->SerialNumber, 4u);  // SerialNumberMax + 1
  EXPECT_EQ((*list)[1]->RibbonName, "new");
  EXPECT_EQ(table.Get_SerialNumberMax(), 4u);
  EXPECT_EQ(table.GetPrintEnergyData(1), nullptr);

  // An empty grid, or one without a paper name, changes nothing.
  EXPECT_EQ(table.Set(Grid{}), 1);
  Grid nameless{rows[0]};
  nameless[0].cells[2] = std::nullopt;
  // Returns 1 here, whereas Set for a single row returns 0 when the paper name is empty.
  EXPECT_EQ(table.Set(nameless), 1);
  EXPECT_EQ(table.Get("A")->size(), 2u);

  // A bad row stops the grid; rows before it stay.
  Grid broken{rows[0], rows[1]};
  broken[1].cells[10] = "x";
  // The old list is emptied before the rows go in and is not restored on failure: of two records,
  // only the one from the first row remains.
  EXPECT_EQ(table.Set(broken), 0);
  ASSERT_EQ(table.Get("A")->size(), 1u);
  EXPECT_EQ((*table.Get("A"))[0]->SerialNumber, 3u);
}

TEST(EnergyGrid, SetRow) {
  auto good = [] {
    GridRow row;
    row.cells.assign(energy::kGridColumns, std::string("1"));
    row.cells[1] = "7";
    row.cells[2] = "A";
    row.cells[3] = "R";
    return row;
  };
  struct Case {
    const char* name;
    // Each case changes this one column of a good row, so the outcome can be traced to that cell.
    std::size_t column;
    energy::GridCell value;
    std::int32_t result;
    // A missing serial takes maximum + 1, here 11, before the paper name is checked, so a row
    // refused for its name still uses up a number.
    std::uint32_t serial_max;  // after the call, starting from 10
  } cases[] = {
      {"good", 0, "ignored", 1, 10},
      {"serial above max raises it", 1, "12", 1, 12},
      {"empty serial numbered", 1, std::nullopt, 1, 11},
      {"blank serial numbered", 1, " ", 1, 11},
      {"negative serial", 1, "-1", 0, 10},
      {"empty paper, still numbered", 1, std::nullopt, 0, 11},
      {"energy not a number", 12, "1.5", 0, 10},
      {"energy too large", 23, "32768", 0, 10},
      {"empty energy is 0", 23, std::nullopt, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPrintEnergyTable table;
    // Above the good row's serial 7, so storing that row leaves the maximum alone.
    table.Set_SerialNumberMax(10);
    GridRow row = good();
    row.cells[c.column] = c.value;
    // This case needs two cells changed, serial and paper, so the second is picked by the case
    // name.
    if (std::string(c.name).find("empty paper") != std::string::npos) row.cells[2] = "\u3000";
    EXPECT_EQ(table.Set(row), c.result);
    EXPECT_EQ(table.Get_SerialNumberMax(), c.serial_max);
    // In a table that began empty, result 1 means one paper was made and 0 means none.
    EXPECT_EQ(table.GetPaperNameListCount(), c.result);
  }
  CPrintEnergyTable table;
  GridRow short_row = good();
  // One cell short of a full row is enough for a refusal.
  short_row.cells.pop_back();
  EXPECT_EQ(table.Set(short_row), 0);
}

// The same text goes through both readers, which differ in range: Get_Number takes 0 to
// 4294967295, Get_Cont -32768 to 32767. Blank text counts as 0 and succeeds. A sign needs a digit
// after it, and full-width digits are refused.
TEST(EnergyGrid, CellReaders) {
  struct Case {
    energy::GridCell text;
    std::int32_t number_ok;
    std::uint32_t number;
    std::int32_t cont_ok;
    std::int16_t cont;
  } cases[] = {
      {std::nullopt, 1, 0, 1, 0},
      {"", 1, 0, 1, 0},
      {" \u3000", 1, 0, 1, 0},
      {"12", 1, 12, 1, 12},
      {" 7\t", 1, 7, 1, 7},
      {"+5", 1, 5, 1, 5},
      {"007", 1, 7, 1, 7},
      {"-1", 0, 99, 1, -1},
      {"32767", 1, 32767, 1, 32767},
      {"32768", 1, 32768, 0, 99},
      {"-32768", 0, 99, 1, -32768},
      {"-32769", 0, 99, 0, 99},
      {"4294967295", 1, 4294967295u, 0, 99},
      {"4294967296", 0, 99, 0, 99},
      {"1.5", 0, 99, 0, 99},
      {"1 2", 0, 99, 0, 99},
      {"abc", 0, 99, 0, 99},
      {"+-5", 0, 99, 0, 99},
      {"-", 0, 99, 0, 99},
      {"+", 0, 99, 0, 99},
      {"１２", 0, 99, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<no value>"));
    // 99 marks an untouched output: a failed read must leave the caller's value alone, while blank
    // text overwrites it with 0.
    std::uint32_t number = 99;
    std::int16_t cont = 99;
    EXPECT_EQ(CPrintEnergyTable::Get_Number(c.text, number), c.number_ok);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(CPrintEnergyTable::Get_Cont(c.text, cont), c.cont_ok);
    EXPECT_EQ(cont, c.cont);
  }
  EXPECT_EQ(CPrintEnergyTable::Get_Name(std::nullopt), "");
  EXPECT_EQ(CPrintEnergyTable::Get_Name(std::string("\u3000 標準ラベル \u3000")), "標準ラベル");
}

// Unicode spaces are trimmed at both ends and kept inside the name. E3 C0 80 would give U+3000 if
// the lead bits of each byte were dropped unchecked, and C0 A0 is an overlong form of a plain
// space; both must stay.
TEST(EnergyNames, Trim) {
  struct Case {
    // Some literals are split before "A" because A is a hex digit and would be read as part of the
    // escape in front of it.
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {"A4", "A4"},
      {" \t\r\nA4 \v\f", "A4"},
      {"\u3000A 4\u3000", "A 4"},
      {"\u00A0\u2003\u202FA\u205F", "A"},
      {"\u3000ラベル\u3000", "ラベル"},
      {"\xFF A \xFF", "\xFF A \xFF"},  // stray bytes are not white space
      // Malformed sequences whose bits would spell a space are not one.
      {"\xE3\xC0\x80"
       "A",
       "\xE3\xC0\x80"
       "A"},
      {"\xE0\x80\xA0"
       "A\xC0\xA0",
       "\xE0\x80\xA0"
       "A\xC0\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(energy::TrimName(c.in), c.out);
  }
}

TEST(EnergyModel, Defaults) {
  CPrintEnergyTable table;
  EXPECT_EQ(table.GetHead().VersionStr, "eng");
  EXPECT_EQ(table.GetHead().VersionNum, 3);
  EXPECT_EQ(table.Get_Revision(), 0u);
  EXPECT_EQ(table.Get_SerialNumberMax(), 0u);
  EXPECT_EQ(table.GetPaperNameListCount(), 0);
  // Both serials are 0, so the sign of Compare comes from the paper names.
  CPrintEnergyData a, b;
  a.PaperName = "A";
  b.PaperName = "B";
  EXPECT_LT(a.Compare(b), 0);
  EXPECT_GT(b.Compare(a), 0);
  EXPECT_EQ(a.Compare(a), 0);
  EXPECT_EQ(CPrintEnergyTable::ResultName(CPrintEnergyTable::ECHECKSUM), std::string("ECHECKSUM"));
}

}  // namespace
