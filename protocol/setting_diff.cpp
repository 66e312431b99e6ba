#include "protocol/setting_diff.h"

#include <string_view>

#include "platform/language.h"
#include "protocol/fields.h"
#include "protocol/print_lines.h"

namespace protocol {
namespace {

// A value as the diff shows it: ValueText with the unit of a number.
std::string Shown(const Field& field, const CSettingData& record) {
  std::string text = ValueText(field, record);
  if (field.get == nullptr || !field.choice_names.empty()) return text;
  switch (field.unit) {
    case Unit::kMillimetre:
      return text + "mm";
    case Unit::kSecond:
      return text + platform::Tr("秒");
    case Unit::kPercent:
      return text + platform::Tr("％");
    case Unit::kNone:
      break;
  }
  return text;
}

bool InSpeedPair(std::string_view name) { return name == "PrintSpeed" || name == "PrintData"; }

}  // namespace

std::vector<SettingDiff> DiffSettings(const CSettingData& a, const CSettingData& b) {
  std::vector<SettingDiff> rows;
  if (SpeedOf(a) != SpeedOf(b)) {
    rows.push_back({"PrintSpeed/PrintData", platform::Tr(FindField("PrintSpeed")->label),
                    SpeedName(SpeedOf(a)), SpeedName(SpeedOf(b))});
  }
  for (const Field& field : Fields()) {
    if (field.view.window == Window::kNone || InSpeedPair(field.name)) continue;
    std::string first = Shown(field, a);
    std::string second = Shown(field, b);
    if (first != second)
      rows.push_back({field.name, platform::Tr(field.label), std::move(first), std::move(second)});
  }
  return rows;
}

}  // namespace protocol
