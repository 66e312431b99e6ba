// The paper and ribbons a setting record names, as the lists of the table
// show them: which paper and which two ribbons are chosen, and what does
// not fit. Names are compared without surrounding blanks and without regard
// to case (also of full-width, Greek and Cyrillic letters and of Roman
// numerals, as the table's code page holds them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "energy/print_energy_table.h"

namespace energy {

enum class ChoiceProblem {
  kNotSet,    // a block names no record
  kNoRecord,  // a record named is not in the table
  kNoRibbon,  // the records are of two papers, or a ribbon is not listed
  kNoLabel,   // the paper is not listed
};

struct EnergyChoice {
  int paper = 0;                        // index into the paper list; -1: none
  bool ribbons_found = false;           // else the lists' default pair
  int ribbons[2] = {-1, -1};            // into the chosen paper's ribbons
  std::vector<ChoiceProblem> problems;  // in the order they are told
};

// The choice for the records `serials` (0: none) of blocks 1 and 2. The
// table must list at least one paper.
EnergyChoice ChooseEnergy(const CPrintEnergyTable& table, const std::uint32_t (&serials)[2]);

// The first listed name equal to `stored`, else the first that begins with
// it; -1 when none.
int MatchListedName(const std::vector<std::string>& listed, std::string_view stored);

}  // namespace energy
