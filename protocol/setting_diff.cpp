/*
 * Compares two setting records by the text an operator would see, not by their stored numbers. The
 * print speed pair is compared first; then each entry of the field table that has a window is
 * matched by name to its label, rendered once per record, and turned into a row when the two texts
 * differ. Because the texts decide, two different stored values that read the same give no row.
 */
#include "protocol/setting_diff.h"

#include <cstdio>
#include <string_view>

#include "protocol/fields.h"

namespace protocol {
namespace {

// Ties a record member to its window text. An empty `choices` means the setting is not a radio
// group, and Shown then formats it as a check box or a number.
struct Label {
  std::string_view member;  // before any "[": "PrintConcentration"
  const char* label;
  std::vector<const char*> choices;  // radio texts by value
};

// The windows' texts for each shown setting.
const std::vector<Label>& Labels() {
  // `member` must equal the field name up to its "[" exactly. A shown field without an entry here
  // produces no row, so a new setting needs a line in this table as well as in the field table.
  static const std::vector<Label> labels = {
      {"SensorSelect", "センサー選択", {"反射", "透過", "ラベルサイズ指定"}},
      {"LabelStepOver", "ラベルまたぎ印字", {}},
      {"PrintDirection", "印字方向", {"頭出し", "尻出し"}},
      {"PositionRevisionDirectionX", "印字位置（Ｘ方向）", {}},
      {"PositionRevisionDirectionY", "印字位置（Ｙ方向）", {}},
      {"PositionRevision_Cut", "カット位置", {}},
      {"PositionRevision_Detachment", "剥離位置", {}},
      {"PositionRevision_Stop", "連続印字停止位置", {}},
      {"PositionRevision_PaperFeedStop", "紙送り停止位置", {}},
      {"PrintConcentration", "印字濃度", {}},
      {"RibbonSaving", "リボンセーブ", {}},
      {"RibbonBack", "リボンバック", {}},
      {"Threshold_Gap", "しきい値設定：ラベルギャップ", {}},
      {"Threshold_Reflection", "ラベルなし判定：反射", {}},
      {"Threshold_Penetration", "ラベルなし判定：透過", {}},
      {"CutNumber", "カット指定：枚数指定", {}},
      {"JobCut", "ジョブカット", {}},
      {"RibbonWidth", "リボン幅選択", {"167mm 幅", "100mm 幅"}},
      {"SeparationLabelSensor", "剥離ラベル検出センサー", {}},
      {"SuspectedLabeler", "疑似ラベラー", {}},
      {"PrintMode", "プリンタモード", {"連続印字", "カット", "剥離自動貼", "剥離手動貼"}},
      {"Labeler", "ラベラー設定：種別", {"ｔｙｐｅ１", "ｔｙｐｅ２", "ｔｙｐｅ３", "ｔｙｐｅ４"}},
      {"Continuous", "連続印字開始位置補正", {}},
      {"BackFeed", "バックフィード量", {}},
      {"Ribbon_Rewinding", "リボントルク調整（送り）", {}},
      {"Ribbon_Winding", "リボントルク調整（巻き取り）", {}},
      {"Tension_Winding", "テンション調整：巻き取り", {}},
      {"Tension_Back", "テンション調整：バック", {}},
      {"SeparationWaitTime", "剥離：待機時間", {}},
      {"CarrierSpeed", "搬送速度調整", {}},
      {"Reserve", "予約", {}},
      {"RibbonType_Head1", "使用リボンの種類：印字ブロック１（番号）", {}},
      {"RibbonType_Head2", "使用リボンの種類：印字ブロック２（番号）", {}},
      {"LabelWidth", "ラベル幅", {}},
      {"LabelMode", "ラベル設定：様式", {"外巻き", "内巻き", "折り"}},
      {"MountRewindTorque", "台紙巻取り：トルク調整", {}},
      {"MountRewindSensor", "台紙巻取りセンサー", {}},
  };
  return labels;
}

// `number` must not be negative: each character of its decimal text is used as an index into the
// digits, and a minus sign has no entry.
std::string FullWidth(int number) {
  static const char* const kDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  std::string out;
  for (char c : std::to_string(number)) out += kDigits[c - '0'];
  return out;
}

// "印字濃度：印字ブロック１", "連続印字開始位置補正（２枚目）：印字ブロック１", "予約：１２".
std::string LabelOf(const Field& field, const Label& known) {
  const std::string_view name = field.name;
  std::vector<int> indices;
  // Collects the number after each "[" in order; stoi stops at the "]". "Continuous[0][1]" gives
  // {0, 1}. A "[" without a number after it would make stoi throw.
  for (std::size_t at = name.find('['); at != std::string_view::npos; at = name.find('[', at + 1)) {
    indices.push_back(std::stoi(std::string(name.substr(at + 1))));
  }
  std::string label = known.label;
  // Reserve entries count through without a print block, so this returns before the block suffix:
  // index 11 becomes "１２". The at() call throws if the name has no index.
  if (known.member == "Reserve") return label + "：" + FullWidth(indices.at(0) + 1);
  // The second index is the sheet and the first the print block, both counted from 0 in the name
  // and from 1 in the label.
  if (known.member == "Continuous") {
    label += "（" + FullWidth(indices.at(1) + 1) + "枚目）";
  }
  if (!indices.empty()) label += "：印字ブロック" + FullWidth(indices.at(0) + 1);
  return label;
}

// Radio texts are tried first, then the check box, then a number with its unit, so a setting with
// choices shows its text whatever its control or unit says.
std::string Shown(const Field& field, const Label& known, const CSettingData& record) {
  const int64_t value = field.get(record);
  if (!known.choices.empty()) {
    // A value outside the list shows the first choice. With the four PrintMode texts, 4 and -1
    // both read "連続印字", the same as 0, so they do not count as different from it.
    const std::size_t index = value > 0 && static_cast<std::size_t>(value) < known.choices.size()
                                  ? static_cast<std::size_t>(value)
                                  : 0;
    return known.choices[index];
  }
  // Just the value 1 reads as on; 0 and 2 both give "無効".
  if (field.view.control == Control::kCheck) return value == 1 ? "有効" : "無効";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", Decimals(field), ShownValue(field, record));
  // A small negative value such as -0.04 prints as "-0.0" at one decimal. Without this step it
  // would differ from "0.0" and give a row for two values that look equal.
  std::string out = std::string_view(text) == "-0.0" ? "0.0" : text;
  switch (field.unit) {
    case Unit::kMillimetre:
      return out + "mm";
    case Unit::kSecond:
      return out + "秒";
    case Unit::kPercent:
      return out + "％";
    case Unit::kNone:
      return out;
  }
  return out;
}

// Two members together encode one speed: (0, 1) is low and (1, 0) is high. The other pairs read as
// medium, including (0, 0), which Load turns into (1, 1).
std::string Speed(const CSettingData& record) {
  if (record.PrintSpeed == 0 && record.PrintData == 1) return "低速";
  if (record.PrintSpeed == 1 && record.PrintData == 0) return "高速";
  return "中速";
}

}  // namespace

std::vector<SettingDiff> DiffSettings(const CSettingData& a, const CSettingData& b) {
  std::vector<SettingDiff> rows;
  // The pair has no single field to stand for it, so its row is made here, ahead of the table, and
  // both members are skipped in the loop below.
  if (Speed(a) != Speed(b))
    rows.push_back({"PrintSpeed/PrintData", "印字速度", Speed(a), Speed(b)});
  for (const Field& field : Fields()) {
    if (field.view.window == Window::kNone) continue;
    // This test has to come before Shown, which calls `get` without checking it. The names are
    // compared as whole strings.
    if (field.get == nullptr) {  // the paper name
      if (a.PrintEnergySelect != b.PrintEnergySelect) {
        rows.push_back({field.name, "使用ラベルの種類", a.PrintEnergySelect, b.PrintEnergySelect});
      }
      continue;
    }
    const std::string_view name = field.name;
    if (name == "PrintSpeed" || name == "PrintData") continue;
    // Without a "[", find gives npos and substr keeps the whole name, so plain and indexed members
    // take the same path.
    const std::string_view member = name.substr(0, name.find('['));
    for (const Label& known : Labels()) {
      if (known.member != member) continue;
      std::string first = Shown(field, known, a);
      std::string second = Shown(field, known, b);
      // Both texts are moved into the row, so the comparison has to come first.
      if (first != second) {
        rows.push_back({field.name, LabelOf(field, known), std::move(first), std::move(second)});
      }
      break;
    }
  }
  return rows;
}

}  // namespace protocol
