// Print energy table rows for tests, and the sample table the virtual
// printer's factory settings match.
#pragma once

#include <array>
#include <string>

#include "energy/print_energy_table.h"

namespace testing_support {

// A row of printer model 1: the high, medium and low energies start at
// `starts` and count down by `step` over their five levels; no reserve.
inline energy::GridRow EnergyRow(const char* serial, const char* paper, const char* ribbon,
                                 std::array<int, 3> starts, int step) {
  energy::GridRow row;
  row.cells = {std::string("1"), std::string(serial), std::string(paper), std::string(ribbon)};
  for (int start : starts) {
    for (int i = 0; i < 5; ++i) row.cells.emplace_back(std::to_string(start - step * i));
  }
  for (int i = 0; i < 5; ++i) row.cells.emplace_back(std::string("0"));
  return row;
}

// Paper "標準ラベル" with records 1 and 2 (the ones the factory settings
// name), paper "光沢ラベル" with record 3. False when a row was refused.
inline bool FillSampleTable(energy::CPrintEnergyTable& table) {
  table.Set_SerialNumberMax(3);
  return table.Set(EnergyRow("1", "標準ラベル", "黒リボン", {1200, 1000, 800}, 20)) == 1 &&
         table.Set(EnergyRow("2", "標準ラベル", "赤リボン", {1300, 1100, 900}, 20)) == 1 &&
         table.Set(EnergyRow("3", "光沢ラベル", "黒リボン", {1150, 950, 750}, 20)) == 1;
}

}  // namespace testing_support
