// Which paper and ribbons a record's serial numbers choose in the table's
// lists, and the problems told, as tables of cases.
#include "energy/choice.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "energy/print_energy_table.h"

namespace {

using energy::ChoiceProblem;

TEST(EnergyChoice, MatchListedNameExactThenPrefixWithoutCase) {
  const std::vector<std::string> listed = {"Label Long", "label",  "Other", "ＰＥＴ紙",
                                           "Ωメガ",      "Бумага", "Ⅱ型"};
  struct Case {
    const char* stored;
    int index;
  } cases[] = {
      {"LABEL", 1},   {" Label\u3000", 1},  // blanks around, the ideographic space too
      {"label l", 0}, {"oth", 2},          {"ｐｅｔ紙", 3},  // full-width letters
      {"ωメガ", 4},   {"бУМАГА", 5},       {"ⅱ型", 6},      {"", 0}, {"none", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(energy::MatchListedName(listed, c.stored), c.index) << c.stored;
  }
}

TEST(EnergyChoice, PaperRibbonsAndProblems) {
  energy::CPrintEnergyTable table;
  table.Set_SerialNumberMax(99);
  const char* rows[][3] = {{"1", "標準ラベル", "黒リボン"},
                           {"2", "標準ラベル", "赤リボン"},
                           {"3", "光沢ラベル", "黒リボン"},
                           {"4", "光沢ラベル", "青リボン"},
                           {"5", "標準ラベル", "黒リボン"}};
  for (const auto& r : rows) {
    energy::GridRow row;
    row.cells = {std::string("1"), std::string(r[0]), std::string(r[1]), std::string(r[2])};
    row.cells.resize(24, std::string("0"));
    ASSERT_EQ(table.Set(row), 1) << r[0];
  }
  const int standard =
      energy::MatchListedName({*table.GetPaperName(0), *table.GetPaperName(1)}, "標準ラベル");
  struct Case {
    std::uint32_t serials[2];
    int paper;
    std::uint32_t ribbons[2];  // the serial of each chosen ribbon; 0: the default pair
    std::vector<ChoiceProblem> problems;
  } cases[] = {
      {{1, 2}, standard, {1, 2}, {}},
      {{2, 1}, standard, {2, 1}, {}},
      // The very record, before the first of the same ribbon name.
      {{5, 2}, standard, {5, 2}, {}},
      {{0, 2}, 0, {0, 0}, {ChoiceProblem::kNotSet}},
      {{1, 0}, 0, {0, 0}, {ChoiceProblem::kNotSet}},
      {{1, 77}, 0, {0, 0}, {ChoiceProblem::kNoRecord}},
      // Two papers: the first paper's list, ribbons looked up by name there.
      {{1, 4}, 0, {0, 0}, {ChoiceProblem::kNoRibbon, ChoiceProblem::kNoRibbon}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.serials[0]) + "," + std::to_string(c.serials[1]));
    const energy::EnergyChoice choice = energy::ChooseEnergy(table, c.serials);
    EXPECT_EQ(choice.paper, c.paper);
    EXPECT_EQ(choice.problems, c.problems);
    EXPECT_EQ(choice.ribbons_found, c.ribbons[0] != 0);
    if (!choice.ribbons_found) continue;
    const auto listed = table.Get(choice.paper);
    for (int block = 0; block < 2; ++block) {
      EXPECT_EQ((*listed)[static_cast<std::size_t>(choice.ribbons[block])]->SerialNumber,
                c.ribbons[block]);
    }
  }
}

}  // namespace
