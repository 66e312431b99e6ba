// A table row of paper "標準ラベル" for the workflow tests: serial number
// `serial`, energies counting down from `base` (high, medium, low), no reserve.
#pragma once

#include "support/energy_rows.h"

namespace link_test {

inline energy::GridRow Row(const char* serial, int base) {
  return testing_support::EnergyRow(serial, "標準ラベル", "リボン", {base, base - 200, base - 400},
                                    1);
}

}  // namespace link_test
