#include "protocol/print_lines.h"

#include <cstddef>
#include <cstdio>

#include "platform/language.h"

namespace protocol {

std::string ValueText(const Field& field, const CSettingData& record) {
  if (field.get == nullptr) return record.PrintEnergySelect;  // the text field
  if (field.print.form == Print::kSpeed) return SpeedName(SpeedOf(record));
  const int64_t value = field.get(record);
  if (!field.choice_names.empty()) {
    const std::size_t index =
        value > 0 && static_cast<std::size_t>(value) < field.choice_names.size()
            ? static_cast<std::size_t>(value)
            : 0;
    return platform::Tr(field.choice_names[index]);
  }
  const double shown = ShownValue(field, record);
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", Decimals(field), shown == 0.0 ? 0.0 : shown);
  return text;
}

std::vector<std::string> PrintLines(const CSettingData& record, const EnergyNames& energy) {
  std::vector<std::string> lines;
  for (const Sheet sheet : {Sheet::kMain, Sheet::kDetail}) {
    // The table checks that the lines of a half are 1..n, one or two rows each.
    std::vector<std::string> values;
    std::vector<const char*> texts;
    for (const Field& field : Fields()) {
      if (field.print.sheet != sheet) continue;
      const std::size_t at = field.print.line - 1U;
      if (values.size() <= at) {
        values.resize(at + 1);
        texts.resize(at + 1, nullptr);
      }
      const bool second = texts[at] != nullptr;
      std::string value;
      switch (field.print.form) {
        case Print::kPaper:
          value = energy.paper;
          break;
        case Print::kRibbon:
          value = energy.ribbons[second ? 1 : 0];
          break;
        case Print::kValue:
        case Print::kSpeed:
          value = ValueText(field, record);
          break;
      }
      values[at] += (second ? "/" : "") + value;
      texts[at] = field.print.text;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      lines.push_back(std::string(platform::Tr(texts[i])) + ": " + values[i]);
    }
  }
  return lines;
}

}  // namespace protocol
