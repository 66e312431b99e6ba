// A table row of paper "標準ラベル" for the workflow tests: serial number
// `serial`, energies counting down from `base` (high, medium, low), no reserve.
#pragma once

#include <string>

#include "energy/print_energy_table.h"

namespace link_test {

inline energy::GridRow Row(const char* serial, int base) {
  energy::GridRow row;
  row.cells = {std::string("1"), std::string(serial), std::string("標準ラベル"),
               std::string("リボン")};
  for (int set = 0; set < 3; ++set) {
    for (int i = 0; i < 5; ++i) row.cells.emplace_back(std::to_string(base - 200 * set - i));
  }
  for (int i = 0; i < 5; ++i) row.cells.emplace_back(std::string("0"));
  return row;
}

}  // namespace link_test
