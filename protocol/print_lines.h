// The settings as an operator reads them, from the field table's texts:
// one value as text, and the lines of the test print.
#pragma once

#include <string>
#include <vector>

#include "protocol/fields.h"
#include "protocol/setting_data.h"

namespace protocol {

// A value as its control shows it: a choice's name ("透過", "有効"), the
// print speed's name for the speed pair, else the number in the field's
// decimals without its unit ("-1.5", "0.00"; never "-0.0"). The text field
// reads as its text.
std::string ValueText(const Field& field, const CSettingData& record);

// The paper and the two ribbons chosen in the print energy table, as the
// detail window lists them; the record holds only their serial numbers.
struct EnergyNames {
  std::string paper;
  std::string ribbons[2];  // print blocks 1 and 2
};

// The test print's lines, "text: value": the main window's half, then the
// detail window's, each in the order of the rows' print lines.
std::vector<std::string> PrintLines(const CSettingData& record, const EnergyNames& energy);

}  // namespace protocol
