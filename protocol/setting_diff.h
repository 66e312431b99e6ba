// What differs between two setting records, as an operator reads it: one
// row per setting the windows show, with its label and both values in the
// units the windows show them ("-1.5mm", "有効", "カット"). The print speed
// pair is one row. Used before a loaded file replaces the window's settings
// and by the command-line tool.
#pragma once

#include <string>
#include <vector>

#include "protocol/setting_data.h"

namespace protocol {

struct SettingDiff {
  std::string name;    // record member ("PrintConcentration[0]", "PrintSpeed/PrintData")
  std::string label;   // "印字濃度：印字ブロック１"
  std::string first;   // value in `a`
  std::string second;  // value in `b`
  bool operator==(const SettingDiff&) const = default;
};

// The rows in which `a` and `b` differ, in field table order; none when
// every shown setting is equal.
std::vector<SettingDiff> DiffSettings(const CSettingData& a, const CSettingData& b);

}  // namespace protocol
