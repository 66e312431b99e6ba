#include "protocol/fields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/language.h"
#include "protocol/command_layout.h"

namespace protocol {
namespace {

using C = CSettingData;
using platform::N_;

// Reads a member in its integer form. Floating members need the scale and go through IntegerForm;
// integer members are already in that form and are only widened, so scale plays no part for them.
template <class T>
int64_t Integer(T value, [[maybe_unused]] int32_t scale) {
  if constexpr (std::is_floating_point_v<T>) {
    return IntegerForm(value, scale);
  } else {
    return value;
  }
}

// The value arrives inside the field's range, so no cast cuts it.
template <class T>
void Store(T& field, int32_t value, [[maybe_unused]] int32_t scale) {
  // The branch is chosen by the member's type during compilation, so one macro serves all members.
  // With scale 10 the wire value -15 is stored as -1.5 in a float member.
  if constexpr (std::is_floating_point_v<T>) {
    // In double: hundredths need it, and for tenths it gives the float
    // division's result.
    field = static_cast<float>(value / static_cast<double>(scale));
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    // The mask leaves 0 to 255 unchanged. A member of this type needs a range within those values,
    // since -1 would become 255.
    field = static_cast<uint8_t>(value & 0xFF);
  } else {
    // The range in the row must fit the member's type: a maximum of 9999, for example, needs at
    // least 16 bits.
    field = static_cast<T>(value);
  }
}

constexpr Format S2{Format::kSigned, 2};
constexpr Format S3{Format::kSigned, 3};
constexpr Format S4{Format::kSigned, 4};
constexpr Format Z2{Format::kZero, 2};
constexpr Format Z3{Format::kZero, 3};
constexpr Format Z4{Format::kZero, 4};
constexpr Format D{Format::kPlain, 1};
constexpr Window kMain = Window::kMain;
constexpr Window kDetail = Window::kDetail;
// A check box's value: unchecked 0, checked 1.
constexpr const char* kOnOff[] = {N_("無効"), N_("有効")};

// Builds one row; each call fills one column.
struct Row {
  // The field under construction. Each call below copies the whole row, changes its own column and
  // returns the copy, which lets calls be chained on temporaries in a constant expression. Columns
  // that no call fills keep the defaults of Field.
  Field f;

  constexpr Row(const char* name, int32_t scale, int32_t min, int32_t max, int64_t (*get)(const C&),
                void (*set)(C&, int32_t)) {
    f.name = name;
    f.scale = scale;
    f.min = min;
    f.max = max;
    f.get = get;
    f.set = set;
  }
  constexpr Row Measured(Unit unit) const {
    Row r = *this;
    r.f.unit = unit;
    return r;
  }
  constexpr Row Mm() const { return Measured(Unit::kMillimetre); }
  constexpr Row Place(WirePlace& (*which)(Field&), Command command, int item, int position,
                      Format format, Send send) const {
    Row r = *this;
    WirePlace& place = which(r.f);
    place.command = command;
    place.item = static_cast<uint8_t>(item);
    place.position = static_cast<uint8_t>(position);
    place.format = format;
    place.send = send;
    place.min = f.min;
    place.max = f.max;
    return r;
  }
  // Place in the main command.
  constexpr Row F(int item, int position, Format format, Send send = Send::kValue) const {
    return Place([](Field& x) -> WirePlace& { return x.main; }, Command::kMain, item, position,
                 format, send);
  }
  // Place in the extension command.
  constexpr Row G(int item, int position, Format format, Send send = Send::kValue) const {
    return Place([](Field& x) -> WirePlace& { return x.extension; }, Command::kExtension, item,
                 position, format, send);
  }
  // The main command knows fewer values than the field holds.
  constexpr Row MainRange(int32_t min, int32_t max) const {
    Row r = *this;
    r.f.main.min = min;
    r.f.main.max = max;
    return r;
  }
  constexpr Row File(const char* section, const char* key, Layout layout) const {
    Row r = *this;
    r.f.file = {section, key, layout};
    return r;
  }
  constexpr Row Key(const char* section, const char* key) const {
    return File(section, key, Layout::kAll);
  }
  constexpr Row Key5(const char* section, const char* key) const {
    return File(section, key, Layout::kFrom5);
  }
  // Its key in section "Reserve" of a file before version 5.
  constexpr Row OldKey(const char* key) const {
    Row r = *this;
    r.f.old_file = {"Reserve", key, Layout::kBefore5};
    return r;
  }
  constexpr Row Fence(const char* key, int16_t largest, int16_t& (*field)(C&),
                      bool from_zero = false) const {
    Row r = *this;
    r.f.limit = {key, largest, from_zero, field};
    return r;
  }
  constexpr Row Shown(Window window, Control control, const char* name,
                      std::span<const char* const> choices = {}) const {
    Row r = *this;
    r.f.view = {window, control, name, choices};
    return r;
  }
  constexpr Row Box(Window window, const char* name) const {
    return Shown(window, Control::kNumber, name);
  }
  constexpr Row Check(Window window, const char* name) const {
    return Shown(window, Control::kCheck, name).Names(kOnOff);
  }
  // The buttons' object names and their texts, both by value.
  constexpr Row Radios(Window window, const char* group, std::span<const char* const> buttons,
                       std::span<const char* const> names) const {
    return Shown(window, Control::kRadio, group, buttons).Names(names);
  }
  // Bound by the window's own rules (the speed pair, the energy choice).
  constexpr Row In(Window window) const { return Shown(window, Control::kNone, nullptr); }

  constexpr Row Label(const char* label) const {
    Row r = *this;
    r.f.label = label;
    return r;
  }
  constexpr Row Names(std::span<const char* const> names) const {
    Row r = *this;
    r.f.choice_names = names;
    return r;
  }
  constexpr Row Printed(Sheet sheet, int line, const char* text, Print form) const {
    Row r = *this;
    r.f.print = {sheet, static_cast<uint8_t>(line), text, form};
    return r;
  }
  // Its line on the main window's half of the test print.
  constexpr Row MainLine(int line, const char* text) const {
    return Printed(Sheet::kMain, line, text, Print::kValue);
  }
  // Its line on the detail window's half.
  constexpr Row DetailLine(int line, const char* text, Print form = Print::kValue) const {
    return Printed(Sheet::kDetail, line, text, form);
  }

  // Must stay implicit: kFields is an array of Field whose elements are written as rows.
  constexpr operator Field() const { return f; }  // a finished row is its field
};

// The spelling of the member, index included, becomes the field's name, such as
// "Continuous[0][1]". Renaming a member thus changes what FindField finds; the decoder looks up
// "PrintData" this way to recognise its setter. The scale is pasted into the lambdas as a
// constant, so they capture nothing and convert to plain function pointers.
#define FIELD(member, scale, min, max)                                                          \
  Row(                                                                                          \
      #member, scale, min, max, [](const C& d) -> int64_t { return Integer(d.member, scale); }, \
      [](C& d, int32_t v) { Store(d.member, v, scale); })
// A text member has no integer form, so both accessors are null and the range is 0 to 0. Code that
// goes through the table has to test the accessors before calling them.
#define TEXT(member) Row(#member, 1, 0, 0, nullptr, nullptr)
// Yields a writable reference, so one function serves for reading and for changing a limit.
#define LIMIT(member) [](C& d) -> int16_t& { return d.member; }

constexpr const char* kSensorRadios[] = {"SensorSelect_Reflection", "SensorSelect_Penetration",
                                         "SensorSelect_GapIgnore"};
constexpr const char* kDirectionRadios[] = {"PrintDirection_Cue", "PrintDirection_Review"};
constexpr const char* kRibbonWidthRadios[] = {"Ribbon_167", "Ribbon_100"};
constexpr const char* kPrintModeRadios[] = {"PrintMode_Continuous", "PrintMode_Cut",
                                            "PrintMode_Separation", "PrintMode_Tearoff"};
constexpr const char* kLabelerRadios[] = {"Labeler_1", "Labeler_2", "Labeler_3", "Labeler_4"};
constexpr const char* kLabelModeRadios[] = {"LabelMode_Out", "LabelMode_In", "LabelMode_Ori"};
// The buttons' texts.
constexpr const char* kSensorNames[] = {N_("反射"), N_("透過"), N_("ラベルサイズ指定")};
constexpr const char* kDirectionNames[] = {N_("頭出し"), N_("尻出し")};
constexpr const char* kRibbonWidthNames[] = {N_("167mm 幅"), N_("100mm 幅")};
constexpr const char* kPrintModeNames[] = {N_("連続印字"), N_("カット"), N_("剥離自動貼"),
                                           N_("剥離手動貼")};
constexpr const char* kLabelerNames[] = {N_("ｔｙｐｅ１"), N_("ｔｙｐｅ２"), N_("ｔｙｐｅ３"),
                                         N_("ｔｙｐｅ４")};
constexpr const char* kLabelModeNames[] = {N_("外巻き"), N_("内巻き"), N_("折り")};

// One row per stored value, in the order Save writes the keys (which is
// also the order CheckLimitRange lists the fenced values); the rows no file
// stores follow. The calls of a row, each a column:
//   FIELD(member, scale, min, max)     integer form (1, tenths 10, hundredths
//                                      100) and accepted range in that form
//   .Mm() / .Measured(unit)            the unit an operator reads it in
//   .F(item, field, format)            place in the main command (ESC 'F')
//   .G(item, field, format)            place in the extension command (ESC 'G')
//   .Key / .Key5(section, key)         setting file key (every file / from 5 on)
//   .OldKey(key)                       its "Reserve" key in files before 5
//   .Fence(key, largest L, L)          its limit in "Limit.ini"
//   .Box / .Check / .Radios / .In      the window and control that show it
//                                      (a radio group with its buttons' texts)
//   .Label(text)                       its label in messages and comparisons
//   .MainLine / .DetailLine(n, text)   line n of that half of the test print
// Formats: S signed ("+05"), Z zero-padded ("07"), D plain digits, each with
// its minimum number of digits.
// clang-format off
constexpr Field kFields[] = {
    FIELD(SensorSelect, 1, 0, 2).F(0, 1, D, Send::kIsOne).MainRange(0, 1).G(3, 1, D).Key("PrinterMode", "SensorSelect").Radios(kMain, "SensorSelect", kSensorRadios, kSensorNames).Label("センサー選択").MainLine(1, "センサー選択"),
    FIELD(PrintSpeed, 1, 0, 1).F(0, 2, D).Key("PrinterMode", "PrintSpeed").In(kDetail).Label("印字速度").DetailLine(2, "印字速度", Print::kSpeed),
    FIELD(PrintDirection, 1, 0, 1).F(0, 3, D).Key("PrinterMode", "PrintDirection").Radios(kMain, "PrintDirection", kDirectionRadios, kDirectionNames).Label("印字方向").MainLine(2, "印字方向"),
    FIELD(PrintData, 1, 0, 1).F(0, 4, D).Key("PrinterMode", "PrintData").In(kDetail).Label("印字速度"),
    FIELD(RibbonWidth, 1, 0, 1).F(0, 5, D).Key("PrinterMode", "RibbonWidth").Radios(kDetail, "groupBox8", kRibbonWidthRadios, kRibbonWidthNames).Label("リボン幅選択").DetailLine(3, "リボン幅選択"),
    FIELD(SeparationLabelSensor, 1, 0, 1).F(0, 6, D).Key("PrinterMode", "SeparationLabelSensor").Check(kDetail, "SeparationLabelSensor").Label("剥離ラベル検出センサー").DetailLine(15, "剥離ラベル検出センサー"),
    FIELD(SuspectedLabeler, 1, 0, 1).F(0, 7, D).Key("PrinterMode", "SuspectedLabeler").Check(kDetail, "SuspectedLabeler").Label("疑似ラベラー").DetailLine(7, "疑似ラベラー"),
    FIELD(PrintMode, 1, 0, 3).F(0, 8, D).Key("PrinterMode", "PrintMode").Radios(kDetail, "groupBox2", kPrintModeRadios, kPrintModeNames).Label("プリンタモード").DetailLine(1, "プリンタモード"),
    FIELD(Labeler, 1, 0, 3).F(0, 9, D).Key("PrinterMode", "Labeler").Radios(kDetail, "groupBox3", kLabelerRadios, kLabelerNames).Label("ラベラー設定：種別").DetailLine(4, "ラベラー設定種別"),
    FIELD(PositionRevisionDirectionX[0], 10, -999, 999).Mm().F(1, 1, S3).Key("PositionRevision", "DirectionXHead1").Box(kMain, "PositionRevisionDirectionX_Head1").Label("印字位置（Ｘ方向）：印字ブロック１").MainLine(11, "印字位置(Ｘ方向)"),
    FIELD(PositionRevisionDirectionY[0], 10, -999, 999).Mm().F(1, 2, S3).Key("PositionRevision", "DirectionYHead1").Box(kMain, "PositionRevisionDirectionY_Head1").Label("印字位置（Ｙ方向）：印字ブロック１").MainLine(12, "印字位置(Ｙ方向)"),
    FIELD(Continuous[0][0], 10, -999, 999).Mm().F(1, 3, S3).Key("PositionRevision", "ContinuousHead11").Box(kDetail, "Continuous_Head1_1").Label("連続印字開始位置補正（１枚目）：印字ブロック１").DetailLine(20, "連続印字開始位置補正 （mm）(１枚目)"),
    FIELD(Continuous[0][1], 10, -999, 999).Mm().F(1, 4, S3).Key("PositionRevision", "ContinuousHead12").Box(kDetail, "Continuous_Head1_2").Label("連続印字開始位置補正（２枚目）：印字ブロック１").DetailLine(21, "連続印字開始位置補正 （mm）(２枚目)"),
    FIELD(Continuous[0][2], 10, -999, 999).Mm().F(1, 5, S3).Key("PositionRevision", "ContinuousHead13").Box(kDetail, "Continuous_Head1_3").Label("連続印字開始位置補正（３枚目）：印字ブロック１").DetailLine(22, "連続印字開始位置補正 （mm）(３枚目)"),
    FIELD(Continuous[0][3], 10, -999, 999).Mm().F(1, 6, S3).Key("PositionRevision", "ContinuousHead14").Box(kDetail, "Continuous_Head1_4").Label("連続印字開始位置補正（４枚目）：印字ブロック１").DetailLine(23, "連続印字開始位置補正 （mm）(４枚目)"),
    FIELD(Continuous[0][4], 10, -999, 999).Mm().F(1, 7, S3).Key("PositionRevision", "ContinuousHead15").Box(kDetail, "Continuous_Head1_5").Label("連続印字開始位置補正（５枚目）：印字ブロック１").DetailLine(24, "連続印字開始位置補正 （mm）(５枚目)"),
    FIELD(PositionRevisionDirectionX[1], 10, -999, 999).Mm().F(2, 1, S3).Key("PositionRevision", "DirectionXHead2").Box(kMain, "PositionRevisionDirectionX_Head2").Label("印字位置（Ｘ方向）：印字ブロック２").MainLine(11, "印字位置(Ｘ方向)"),
    FIELD(PositionRevisionDirectionY[1], 10, -999, 999).Mm().F(2, 2, S3).Key("PositionRevision", "DirectionYHead2").Box(kMain, "PositionRevisionDirectionY_Head2").Label("印字位置（Ｙ方向）：印字ブロック２").MainLine(12, "印字位置(Ｙ方向)"),
    FIELD(Continuous[1][0], 10, -999, 999).Mm().F(2, 3, S3).Key("PositionRevision", "ContinuousHead21").Box(kDetail, "Continuous_Head2_1").Label("連続印字開始位置補正（１枚目）：印字ブロック２").DetailLine(20, "連続印字開始位置補正 （mm）(１枚目)"),
    FIELD(Continuous[1][1], 10, -999, 999).Mm().F(2, 4, S3).Key("PositionRevision", "ContinuousHead22").Box(kDetail, "Continuous_Head2_2").Label("連続印字開始位置補正（２枚目）：印字ブロック２").DetailLine(21, "連続印字開始位置補正 （mm）(２枚目)"),
    FIELD(Continuous[1][2], 10, -999, 999).Mm().F(2, 5, S3).Key("PositionRevision", "ContinuousHead23").Box(kDetail, "Continuous_Head2_3").Label("連続印字開始位置補正（３枚目）：印字ブロック２").DetailLine(22, "連続印字開始位置補正 （mm）(３枚目)"),
    FIELD(Continuous[1][3], 10, -999, 999).Mm().F(2, 6, S3).Key("PositionRevision", "ContinuousHead24").Box(kDetail, "Continuous_Head2_4").Label("連続印字開始位置補正（４枚目）：印字ブロック２").DetailLine(23, "連続印字開始位置補正 （mm）(４枚目)"),
    FIELD(Continuous[1][4], 10, -999, 999).Mm().F(2, 7, S3).Key("PositionRevision", "ContinuousHead25").Box(kDetail, "Continuous_Head2_5").Label("連続印字開始位置補正（５枚目）：印字ブロック２").DetailLine(24, "連続印字開始位置補正 （mm）(５枚目)"),
    FIELD(PositionRevision_Cut, 10, -999, 999).Mm().F(3, 1, S3).Key("PositionRevisionEtc", "Cut").Box(kMain, "PositionRevision_Cut").Label("カット位置").MainLine(13, "カット位置"),
    FIELD(PositionRevision_Detachment, 10, -999, 999).Mm().F(3, 2, S3).Key("PositionRevisionEtc", "Detachment").Box(kMain, "PositionRevision_Detachment").Label("剥離位置").MainLine(14, "剥離位置"),
    FIELD(PositionRevision_Stop, 10, -999, 999).Mm().F(3, 3, S3).Key("PositionRevisionEtc", "Stop").Box(kMain, "PositionRevision_Stop").Label("連続印字停止位置").MainLine(15, "連続印字停止位置"),
    FIELD(BackFeed, 10, -999, 999).Mm().F(3, 4, S3).Key("PositionRevisionEtc", "BackFeed").Box(kDetail, "BackFeed").Label("バックフィード量").DetailLine(10, "バックフィード量"),
    FIELD(PositionRevision_PaperFeedStop, 10, -999, 999).Mm().G(11, 1, S3).Key("PositionRevisionEtc", "PaperFeedStop").Box(kMain, "PositionRevision_PaperFeedStop").Label("紙送り停止位置").MainLine(16, "紙送り停止位置"),
    FIELD(PrintConcentration[0], 1, -30, 30).F(4, 1, S2).Key("PrintConcentration", "HEAD1").Fence("HEAD1", 30, LIMIT(LimitRange_PrintConcentration[0])).Box(kMain, "PrintConcentration_Head1").Label("印字濃度：印字ブロック１").MainLine(6, "印字濃度"),
    FIELD(PrintConcentration[1], 1, -30, 30).F(4, 2, S2).Key("PrintConcentration", "HEAD2").Fence("HEAD2", 30, LIMIT(LimitRange_PrintConcentration[1])).Box(kMain, "PrintConcentration_Head2").Label("印字濃度：印字ブロック２").MainLine(6, "印字濃度"),
    FIELD(Ribbon_Rewinding[0], 1, -99, 99).F(5, 1, S3).Key("TorqueAdjustment", "RibbonHead1Rewinding").Fence("RibbonHead1Rewinding", 99, LIMIT(LimitRange_Ribbon_Rewinding[0])).Box(kDetail, "Ribbon_Head1_Rewinding").Label("リボントルク調整（送り）：印字ブロック１").DetailLine(13, "リボントルク調整(送り)"),
    FIELD(Ribbon_Winding[0], 1, -99, 99).F(5, 2, S3).Key("TorqueAdjustment", "RibbonHead1Winding").Fence("RibbonHead1Winding", 99, LIMIT(LimitRange_Ribbon_Winding[0])).Box(kDetail, "Ribbon_Head1_Winding").Label("リボントルク調整（巻き取り）：印字ブロック１").DetailLine(14, "リボントルク調整(巻き取り)"),
    FIELD(Ribbon_Rewinding[1], 1, -99, 99).F(5, 3, S3).Key("TorqueAdjustment", "RibbonHead2Rewinding").Fence("RibbonHead2Rewinding", 99, LIMIT(LimitRange_Ribbon_Rewinding[1])).Box(kDetail, "Ribbon_Head2_Rewinding").Label("リボントルク調整（送り）：印字ブロック２").DetailLine(13, "リボントルク調整(送り)"),
    FIELD(Ribbon_Winding[1], 1, -99, 99).F(5, 4, S3).Key("TorqueAdjustment", "RibbonHead2Winding").Fence("RibbonHead2Winding", 99, LIMIT(LimitRange_Ribbon_Winding[1])).Box(kDetail, "Ribbon_Head2_Winding").Label("リボントルク調整（巻き取り）：印字ブロック２").DetailLine(14, "リボントルク調整(巻き取り)"),
    FIELD(Tension_Winding, 1, -99, 99).F(5, 5, S3).Key("TorqueAdjustment", "TensionWinding").Fence("TensionWinding", 99, LIMIT(LimitRange_Tension_Winding)).Box(kDetail, "Tension_Winding").Label("テンション調整：巻き取り").DetailLine(5, "ラベラー設定 テンション調整(巻き取り)"),
    FIELD(Tension_Back, 1, -99, 99).F(5, 6, S3).Key("TorqueAdjustment", "TensionBack").Fence("TensionBack", 99, LIMIT(LimitRange_Tension_Back)).Box(kDetail, "Tension_Back").Label("テンション調整：バック").DetailLine(6, "ラベラー設定 テンション調整(バック)"),
    FIELD(RibbonSaving[0], 1, 0, 1).F(6, 1, D).Key("RibbonSaving", "RibbonSavingHead1").Check(kMain, "RibbonSaving_Head1").Label("リボンセーブ：印字ブロック１").MainLine(3, "リボンセーブ"),
    FIELD(RibbonSaving[1], 1, 0, 1).F(6, 2, D).Key("RibbonSaving", "RibbonSavingHead2").Check(kMain, "RibbonSaving_Head2").Label("リボンセーブ：印字ブロック２").MainLine(3, "リボンセーブ"),
    FIELD(RibbonBack[0], 1, 0, 30).F(6, 3, Z2).Key("RibbonSaving", "RibbonBackHead1").Fence("RibbonBackHead1", 30, LIMIT(LimitRange_RibbonBack[0]), true).Box(kMain, "RibbonBack_Head1").Label("リボンバック：印字ブロック１").MainLine(7, "リボンバック"),
    FIELD(RibbonBack[1], 1, 0, 30).F(6, 4, Z2).Key("RibbonSaving", "RibbonBackHead2").Fence("RibbonBackHead2", 30, LIMIT(LimitRange_RibbonBack[1]), true).Box(kMain, "RibbonBack_Head2").Label("リボンバック：印字ブロック２").MainLine(7, "リボンバック"),
    FIELD(Threshold_Gap, 10, 0, 33).F(7, 1, Z3).Key("Threshold", "Gap").Box(kMain, "Threshold_Gap").Label("しきい値設定：ラベルギャップ").MainLine(8, "しきい値設定 ラベルギャップ"),
    FIELD(Threshold_Reflection, 10, 0, 33).F(7, 2, Z3).Key("Threshold", "Reflection").Box(kMain, "Threshold_Reflection").Label("ラベルなし判定：反射").MainLine(9, "ラベルなし判定(反射)"),
    FIELD(Threshold_Penetration, 10, 0, 33).F(7, 3, Z3).Key("Threshold", "Penetration").Box(kMain, "Threshold_Penetration").Label("ラベルなし判定：透過").MainLine(10, "ラベルなし判定(透過)"),
    FIELD(CutNumber, 1, 0, 999).F(8, 1, Z3).Key("ETC", "CutNumber").Box(kMain, "CutNumber").Label("カット指定：枚数指定").MainLine(4, "カット指定 枚数指定"),
    FIELD(SeparationWaitTime, 10, 0, 99).Measured(Unit::kSecond).F(8, 2, Z2).Key("ETC", "SeparationWaitTime").Box(kDetail, "SeparationWaitTime").Label("剥離：待機時間").DetailLine(16, "剥離 待機時間"),
    FIELD(CarrierSpeed, 100, -500, 500).Measured(Unit::kPercent).F(8, 3, S3).Key("ETC", "CarrierSpeed").Box(kDetail, "CarrierSpeed").Label("搬送速度調整").DetailLine(19, "搬送速度調整"),
    TEXT(PrintEnergySelect).File("ETC", "PrintEnergy", Layout::kText).In(kDetail).Label("使用ラベルの種類").DetailLine(11, "使用ラベルの種類", Print::kPaper),
    FIELD(Reserve[0], 1, -999, 999).F(99, 5, S3, Send::kZero).G(11, 2, S3).Key5("Reserve", "Reserve1").Box(kDetail, "Reserve_1").Label("予約：１").DetailLine(25, "予約 １"),
    FIELD(Reserve[1], 1, -999, 999).F(99, 6, S3, Send::kZero).G(11, 3, S3).Key5("Reserve", "Reserve2").Box(kDetail, "Reserve_2").Label("予約：２").DetailLine(26, "予約 ２"),
    FIELD(Reserve[2], 1, -999, 999).F(99, 7, S3, Send::kZero).G(11, 4, S3).Key5("Reserve", "Reserve3").Box(kDetail, "Reserve_3").Label("予約：３").DetailLine(27, "予約 ３"),
    FIELD(Reserve[3], 1, -999, 999).F(99, 8, S3, Send::kZero).G(11, 5, S3).Key5("Reserve", "Reserve4").Box(kDetail, "Reserve_4").Label("予約：４").DetailLine(28, "予約 ４"),
    FIELD(Reserve[4], 1, -999, 999).F(99, 9, S3, Send::kZero).G(11, 6, S3).Key5("Reserve", "Reserve5").Box(kDetail, "Reserve_5").Label("予約：５").DetailLine(29, "予約 ５"),
    FIELD(Reserve[5], 1, -999, 999).F(99, 10, S3, Send::kZero).G(11, 7, S3).Key5("Reserve", "Reserve6").Box(kDetail, "Reserve_6").Label("予約：６").DetailLine(30, "予約 ６"),
    FIELD(Reserve[6], 1, -999, 999).F(99, 11, S3, Send::kZero).G(11, 8, S3).Key5("Reserve", "Reserve7").Box(kDetail, "Reserve_7").Label("予約：７").DetailLine(31, "予約 ７"),
    FIELD(Reserve[7], 1, -999, 999).F(99, 12, S3, Send::kZero).G(11, 9, S3).Key5("Reserve", "Reserve8").Box(kDetail, "Reserve_8").Label("予約：８").DetailLine(32, "予約 ８"),
    FIELD(Reserve[8], 1, -999, 999).F(99, 13, S3, Send::kZero).G(11, 10, S3).Key5("Reserve", "Reserve9").Box(kDetail, "Reserve_9").Label("予約：９").DetailLine(33, "予約 ９"),
    FIELD(Reserve[9], 1, -999, 999).F(99, 14, S3, Send::kZero).G(11, 11, S3).Key5("Reserve", "Reserve10").Box(kDetail, "Reserve_10").Label("予約：１０").DetailLine(34, "予約 １０"),
    FIELD(Reserve[10], 1, -999, 999).F(99, 15, S3, Send::kZero).G(11, 12, S3).Key5("Reserve", "Reserve11").Box(kDetail, "Reserve_11").Label("予約：１１").DetailLine(35, "予約 １１"),
    FIELD(Reserve[11], 1, -999, 999).F(99, 16, S3, Send::kZero).G(11, 13, S3).Key5("Reserve", "Reserve12").Box(kDetail, "Reserve_12").Label("予約：１２").DetailLine(36, "予約 １２"),
    FIELD(Reserve[12], 1, -999, 999).G(11, 14, S3).Key5("Reserve", "Reserve13").Box(kDetail, "Reserve_13").Label("予約：１３").DetailLine(37, "予約 １３"),
    FIELD(Reserve[13], 1, -999, 999).G(11, 15, S3).Key5("Reserve", "Reserve14").Box(kDetail, "Reserve_14").Label("予約：１４").DetailLine(38, "予約 １４"),
    FIELD(Reserve[14], 1, -999, 999).G(11, 16, S3).Key5("Reserve", "Reserve15").Box(kDetail, "Reserve_15").Label("予約：１５").DetailLine(39, "予約 １５"),
    FIELD(Reserve[15], 1, -999, 999).G(11, 17, S3).Key5("Reserve", "Reserve16").Box(kDetail, "Reserve_16").Label("予約：１６").DetailLine(40, "予約 １６"),
    FIELD(Version, 1, 0, 9999).G(0, 1, Z4).Key("ETC", "Version"),
    FIELD(LabelStepOver, 1, 0, 1).G(3, 4, D).Key5("PrinterMode", "LabelStepOver").Check(kMain, "LabelStepOver").Label("ラベルまたぎ印字"),
    FIELD(JobCut, 1, 0, 1).G(3, 3, D).Key5("ETC", "JobCut").Check(kMain, "JobCut").Label("ジョブカット").MainLine(5, "ジョブカット"),
    FIELD(RibbonType_Head1, 1, 0, 9999).G(0, 3, Z4).Key5("PrintEnergyTable", "RibbonTypeHead1").In(kDetail).Label("使用リボンの種類：印字ブロック１（番号）").DetailLine(12, "使用リボンの種類", Print::kRibbon),
    FIELD(RibbonType_Head2, 1, 0, 9999).G(0, 4, Z4).Key5("PrintEnergyTable", "RibbonTypeHead2").In(kDetail).Label("使用リボンの種類：印字ブロック２（番号）").DetailLine(12, "使用リボンの種類", Print::kRibbon),
    FIELD(LabelWidth, 1, 0, 200).Mm().F(99, 2, S3).G(1, 1, Z3).Key5("Label", "Width").OldKey("Reserve2").Box(kDetail, "LabelWidth").Label("ラベル幅").DetailLine(8, "ラベル幅"),
    FIELD(LabelMode, 1, 0, 2).F(99, 1, S3).G(3, 2, D).Key5("Label", "Mode").OldKey("Reserve1").Radios(kDetail, "groupBox13", kLabelModeRadios, kLabelModeNames).Label("ラベル設定：様式").DetailLine(9, "ラベル設定 様式"),
    FIELD(MountRewindTorque, 1, -99, 99).F(99, 3, S3).G(12, 1, S2).Key5("MountRewind", "Torque").OldKey("Reserve3").Fence("Reserve3", 99, LIMIT(LimitRange_MountRewindTorque)).Box(kDetail, "MountRewindTorque").Label("台紙巻取り：トルク調整").DetailLine(18, "台紙巻取り トルク調整"),
    FIELD(MountRewindSensor, 1, 0, 1).F(99, 4, S3).G(3, 5, D).Key5("MountRewind", "Sensor").OldKey("Reserve4").Check(kDetail, "MountRewindSensor").Label("台紙巻取りセンサー").DetailLine(17, "台紙巻取りセンサー"),
    // Print energies: filled from the energy table before a send, never stored.
    FIELD(HighCont[0][0], 1, 0, 9999).F(10, 11, Z4),
    FIELD(HighCont[0][1], 1, 0, 9999).F(10, 12, Z4),
    FIELD(HighCont[0][2], 1, 0, 9999).F(10, 13, Z4),
    FIELD(HighCont[0][3], 1, 0, 9999).F(10, 14, Z4),
    FIELD(HighCont[0][4], 1, 0, 9999).F(10, 15, Z4),
    FIELD(HighCont[1][0], 1, 0, 9999).F(10, 16, Z4),
    FIELD(HighCont[1][1], 1, 0, 9999).F(10, 17, Z4),
    FIELD(HighCont[1][2], 1, 0, 9999).F(10, 18, Z4),
    FIELD(HighCont[1][3], 1, 0, 9999).F(10, 19, Z4),
    FIELD(HighCont[1][4], 1, 0, 9999).F(10, 20, Z4),
    FIELD(LowCont[0][0], 1, 0, 9999).F(10, 21, Z4),
    FIELD(LowCont[0][1], 1, 0, 9999).F(10, 22, Z4),
    FIELD(LowCont[0][2], 1, 0, 9999).F(10, 23, Z4),
    FIELD(LowCont[0][3], 1, 0, 9999).F(10, 24, Z4),
    FIELD(LowCont[0][4], 1, 0, 9999).F(10, 25, Z4),
    FIELD(LowCont[1][0], 1, 0, 9999).F(10, 26, Z4),
    FIELD(LowCont[1][1], 1, 0, 9999).F(10, 27, Z4),
    FIELD(LowCont[1][2], 1, 0, 9999).F(10, 28, Z4),
    FIELD(LowCont[1][3], 1, 0, 9999).F(10, 29, Z4),
    FIELD(LowCont[1][4], 1, 0, 9999).F(10, 30, Z4),
    FIELD(MediumCont[0][0], 1, 0, 9999).F(10, 31, Z4),
    FIELD(MediumCont[0][1], 1, 0, 9999).F(10, 32, Z4),
    FIELD(MediumCont[0][2], 1, 0, 9999).F(10, 33, Z4),
    FIELD(MediumCont[0][3], 1, 0, 9999).F(10, 34, Z4),
    FIELD(MediumCont[0][4], 1, 0, 9999).F(10, 35, Z4),
    FIELD(MediumCont[1][0], 1, 0, 9999).F(10, 36, Z4),
    FIELD(MediumCont[1][1], 1, 0, 9999).F(10, 37, Z4),
    FIELD(MediumCont[1][2], 1, 0, 9999).F(10, 38, Z4),
    FIELD(MediumCont[1][3], 1, 0, 9999).F(10, 39, Z4),
    FIELD(MediumCont[1][4], 1, 0, 9999).F(10, 40, Z4),
    FIELD(ReserveCont[0][0], 1, -9999, 9999).G(10, 1, S4),
    FIELD(ReserveCont[0][1], 1, -9999, 9999).G(10, 2, S4),
    FIELD(ReserveCont[0][2], 1, -9999, 9999).G(10, 3, S4),
    FIELD(ReserveCont[0][3], 1, -9999, 9999).G(10, 4, S4),
    FIELD(ReserveCont[0][4], 1, -9999, 9999).G(10, 5, S4),
    FIELD(ReserveCont[1][0], 1, -9999, 9999).G(10, 6, S4),
    FIELD(ReserveCont[1][1], 1, -9999, 9999).G(10, 7, S4),
    FIELD(ReserveCont[1][2], 1, -9999, 9999).G(10, 8, S4),
    FIELD(ReserveCont[1][3], 1, -9999, 9999).G(10, 9, S4),
    FIELD(ReserveCont[1][4], 1, -9999, 9999).G(10, 10, S4),
};
// clang-format on

#undef FIELD
#undef TEXT
#undef LIMIT

// Places of the commands that no field fills: sent as 0.
struct Filler {
  Command command;
  uint8_t item;
  uint8_t first;  // first position
  // Number of consecutive places, so 10 from place 1 on covers places 1 to 10.
  uint8_t count;
  Format format;
  // When false the decoder skips the place without looking at it, so even text there does no harm
  // to the block. When true, text that is not a number makes the whole block NG, as for a real
  // field.
  bool read;  // a reply's value is read and clamped (and counted), not kept
  // Clamp range for a reply's value, without effect where read is false.
  int32_t min;
  int32_t max;
};
// These close the gaps the rows leave: the energies of main item 10 start at place 11, and
// extension item 0 has fields at places 1, 3 and 4 only. When a field takes over one of these
// places, shrink or remove the filler, or Dense fails.
constexpr Filler kFillers[] = {
    {Command::kMain, 10, 1, 10, Z4, false, 0, 0},       // ten unused energy places
    {Command::kExtension, 0, 2, 1, Z4, true, 0, 9999},  // after Version
};

// --- The command layouts, derived at compile time ---------------------------

struct Placed {
  // A slot does not know where it stands, so item and position travel with it until sorting and
  // checking are done.
  layout::Slot slot;
  int item;
  int position;
};

// A field has both places, even if a command does not use it. Compare the command member of the
// result with `command` before relying on the rest.
constexpr const WirePlace& PlaceIn(const Field& field, Command command) {
  return command == Command::kMain ? field.main : field.extension;
}

// Sets the array size for PlaceAll, so it must select by the same conditions. The rows and fillers
// give 101 slots for the main command and 38 for the extension.
constexpr std::size_t CountSlots(Command command) {
  std::size_t n = 0;
  for (const Field& field : kFields) n += PlaceIn(field, command).command == command ? 1U : 0U;
  for (const Filler& filler : kFillers)
    n += filler.command == command ? std::size_t{filler.count} : 0U;
  return n;
}

// Counts distinct item numbers, in whatever order the table mentions them; an item number is one
// byte, so 256 flags cover them all. The result is 11 items for the main command and 6 for the
// extension, and it sizes the array in ItemsOf.
constexpr std::size_t CountItems(Command command) {
  bool seen[256] = {};
  std::size_t n = 0;
  auto see = [&](uint8_t item) {
    if (!seen[item]) ++n;
    seen[item] = true;
  };
  for (const Field& field : kFields) {
    if (PlaceIn(field, command).command == command) see(PlaceIn(field, command).item);
  }
  for (const Filler& filler : kFillers) {
    if (filler.command == command) see(filler.item);
  }
  return n;
}

// Collects fields and fillers of one command and brings them into wire order. The table follows
// the order of the file keys instead: LabelWidth, place 2 of main item 99, is listed before
// LabelMode, place 1.
template <Command kCommand>
constexpr std::array<Placed, CountSlots(kCommand)> PlaceAll() {
  std::array<Placed, CountSlots(kCommand)> placed{};
  std::size_t n = 0;
  for (const Field& field : kFields) {
    const WirePlace& place = PlaceIn(field, kCommand);
    if (place.command != kCommand) continue;
    // The range comes from the place, which MainRange may have narrowed. The final true means a
    // reply's value is read for every field, also for those sent as 0: Reserve[0] to Reserve[11]
    // go out as 0 in the main command, yet their values in a main reply are stored.
    placed[n++] = {{field.get, field.set, place.min, place.max, place.format, place.send, true},
                   place.item,
                   place.position};
  }
  for (const Filler& filler : kFillers) {
    if (filler.command != kCommand) continue;
    for (int i = 0; i < filler.count; ++i) {
      // The null setter makes the decoder drop the value after the clamp. Send::kZero is required
      // with a null getter, because SentValue calls the getter for the other two kinds.
      placed[n++] = {
          {nullptr, nullptr, filler.min, filler.max, filler.format, Send::kZero, filler.read},
          filler.item,
          filler.first + i};
    }
  }
  // Two entries with the same place end up next to each other, which is what lets Dense find
  // duplicates by comparing neighbours only.
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.item != b.item ? a.item < b.item : a.position < b.position;
  });
  return placed;
}

// Every item fills its places 1, 2, 3 ... once each, and its number has two
// digits.
template <std::size_t N>
constexpr bool Dense(const std::array<Placed, N>& placed) {
  // Neither side stores positions: the encoder writes slots one after the other and the decoder
  // takes slot i from field i + 1. A gap or a duplicate would therefore shift every later value of
  // the item. Places 1, 2, 2 fail because 3 is expected, and 1, 3 fail because 2 is expected.
  for (std::size_t i = 0; i < N; ++i) {
    const bool starts = i == 0 || placed[i].item != placed[i - 1].item;
    // Build writes exactly two digits; for item 100 the first one would come out as ':' instead of
    // a digit.
    if (placed[i].item > 99) return false;
    if (placed[i].position != (starts ? 1 : placed[i - 1].position + 1)) return false;
  }
  return true;
}

// Drops the positions but keeps the order, so that index i means the same entry in both arrays.
// ItemsOf depends on that.
template <std::size_t N>
constexpr std::array<layout::Slot, N> SlotsOf(const std::array<Placed, N>& placed) {
  std::array<layout::Slot, N> slots{};
  for (std::size_t i = 0; i < N; ++i) slots[i] = placed[i].slot;
  return slots;
}

// Cuts the sorted slots into one item per run of equal item numbers. The items only point into
// `slots`, which therefore must be an object that lives as long as they do; M must be the number
// of distinct items.
template <std::size_t M, std::size_t N>
constexpr std::array<layout::Item, M> ItemsOf(const std::array<Placed, N>& placed,
                                              const std::array<layout::Slot, N>& slots) {
  std::array<layout::Item, M> items{};
  std::size_t n = 0;
  // No step in the loop header: begin jumps to the end of each run. In the extension command, item
  // 0 covers slots 0 to 3 and gets field_count 5, then item 1 covers slot 4 alone and gets
  // field_count 2.
  for (std::size_t begin = 0; begin < N;) {
    std::size_t end = begin;
    while (end < N && placed[end].item == placed[begin].item) ++end;
    // The extra one is the item number, which the decoder also counts when it splits an item at
    // the commas. Without it no item of a reply would count as whole.
    items[n++] = {placed[begin].item, static_cast<int32_t>(end - begin) + 1,
                  std::span<const layout::Slot>(slots.data() + begin, end - begin)};
    begin = end;
  }
  return items;
}

// The decoder keeps at most kMaxFields pieces of an item, so a longer one could never be read
// whole. The longest is main item 10 with 40 places, a field_count of 41.
template <std::size_t N>
constexpr bool ItemsFit(const std::array<layout::Item, N>& items) {
  for (const layout::Item& item : items) {
    if (static_cast<std::size_t>(item.field_count) > layout::kMaxFields) return false;
  }
  return N <= layout::kMaxItems;
}

// ESC, letter, length, ";", each item's ";" and two digits, and per field a
// "," and at most 20 characters (a 64-bit value with its sign).
constexpr std::size_t MaxLength(std::size_t items, std::size_t slots) {
  // The main command comes to 7 + 3 * 11 + 21 * 101 = 2161 bytes and the extension to 7 + 3 * 6 +
  // 21 * 38 = 823. The first item has no ";" of its own in front, so the result is one byte above
  // the true bound.
  return 7 + 3 * items + 21 * slots;
}

// From here on each constant is built from the one before: places, slots, items, layout. They are
// named constants at namespace scope because the later ones hold pointers into the earlier ones.
constexpr auto kMainPlaced = PlaceAll<Command::kMain>();
constexpr auto kExtensionPlaced = PlaceAll<Command::kExtension>();
// Checked before the positions are dropped, as slots and items no longer show a gap.
static_assert(Dense(kMainPlaced), "a main command place is taken twice or left out");
static_assert(Dense(kExtensionPlaced), "an extension command place is taken twice or left out");
constexpr auto kMainSlots = SlotsOf(kMainPlaced);
constexpr auto kExtensionSlots = SlotsOf(kExtensionPlaced);
constexpr auto kMainItems = ItemsOf<CountItems(Command::kMain)>(kMainPlaced, kMainSlots);
constexpr auto kExtensionItems =
    ItemsOf<CountItems(Command::kExtension)>(kExtensionPlaced, kExtensionSlots);
static_assert(ItemsFit(kMainItems) && ItemsFit(kExtensionItems));
// Build fills a fixed buffer of kMaxLength bytes and relies on this bound. If many new fields make
// it fail, raise kMaxLength.
static_assert(MaxLength(kMainItems.size(), kMainSlots.size()) <= layout::kMaxLength);
static_assert(MaxLength(kExtensionItems.size(), kExtensionSlots.size()) <= layout::kMaxLength);
// The letter is what the encoder sends after ESC and what the decoder expects at the head of a
// block.
constexpr layout::CommandLayout kMainLayout{'F', kMainItems};
constexpr layout::CommandLayout kExtensionLayout{'G', kExtensionItems};

// Every file key names a section, and a fenced field names its limit.
constexpr bool RowsComplete() {
  for (const Field& field : kFields) {
    if ((field.file.key == nullptr) != (field.file.section == nullptr)) return false;
    if (field.limit.key != nullptr && field.limit.field == nullptr) return false;
    if ((field.get == nullptr) != (field.file.layout == Layout::kText)) return false;
  }
  return true;
}
static_assert(RowsComplete());

constexpr bool Same(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::string_view(a) == std::string_view(b);
}

// A shown, fenced or printed value has a label; a radio group names each of
// its buttons and a check box both its states.
constexpr bool TextsComplete() {
  for (const Field& field : kFields) {
    const bool named = field.view.window != Window::kNone || field.limit.key != nullptr ||
                       field.print.sheet != Sheet::kNone;
    if (named && field.label == nullptr) return false;
    if (field.view.control == Control::kRadio &&
        field.choice_names.size() != field.view.choices.size())
      return false;
    if (field.view.control == Control::kCheck && field.choice_names.size() != 2) return false;
  }
  return true;
}
static_assert(TextsComplete(), "a shown value lacks its label or its choices' names");

// Each half of the test print fills its lines 1, 2, 3 ... with one row, or
// two (print blocks 1 and 2) of the same text.
constexpr bool LinesDense(Sheet sheet) {
  int last = 0;
  for (const Field& field : kFields) {
    if (field.print.sheet == sheet) last = std::max(last, int{field.print.line});
  }
  for (int line = 1; line <= last; ++line) {
    int rows = 0;
    const char* text = nullptr;
    for (const Field& field : kFields) {
      if (field.print.sheet != sheet || field.print.line != line) continue;
      if (field.print.text == nullptr || (text != nullptr && !Same(text, field.print.text)))
        return false;
      text = field.print.text;
      ++rows;
    }
    if (rows < 1 || rows > 2) return false;
  }
  return true;
}
static_assert(LinesDense(Sheet::kMain) && LinesDense(Sheet::kDetail),
              "a test print line is taken by more than two rows, split or left out");

}  // namespace

namespace layout {
// The reference is to constant data built by the compiler, so it stays valid for the whole run and
// does not depend on any start-up order.
const CommandLayout& Main() { return kMainLayout; }
const CommandLayout& Extension() { return kExtensionLayout; }
}  // namespace layout

// The rows come in table order, which callers that write or list the fields depend on; sorting the
// table differently changes their output.
std::span<const Field> Fields() { return kFields; }

// The name must match in full, index included: "Reserve[0]" is found, "Reserve" gives nullptr.
// Each call scans the table, so code that needs a field often should keep the pointer, which stays
// valid.
const Field* FindField(std::string_view name) {
  for (const Field& field : kFields) {
    if (name == field.name) return &field;
  }
  return nullptr;
}

// Accepts the name of a single control, of a radio group or of one of its buttons: "groupBox2" and
// "PrintMode_Cut" both lead to PrintMode. The first match in table order counts and the window is
// not compared, so a name should belong to one field only.
const Field* FindControl(std::string_view control_name) {
  for (const Field& field : kFields) {
    // Rows bound with In have no name, and comparing with a null pointer would read through it.
    if (field.view.name != nullptr && control_name == field.view.name) return &field;
    for (const char* choice : field.view.choices) {
      if (control_name == choice) return &field;
    }
  }
  return nullptr;
}

Speed SpeedOf(const CSettingData& record) {
  if (record.PrintSpeed == 1 && record.PrintData == 0) return Speed::kHigh;
  if (record.PrintSpeed == 0 && record.PrintData == 1) return Speed::kLow;
  return Speed::kMedium;
}

void SetSpeed(CSettingData& record, Speed speed) {
  record.PrintSpeed = speed == Speed::kLow ? 0 : 1;
  record.PrintData = speed == Speed::kHigh ? 0 : 1;
}

bool SpeedPrintable(const CSettingData& record) {
  return record.PrintSpeed != 0 || record.PrintData != 0;
}

const char* SpeedName(Speed speed) {
  switch (speed) {
    case Speed::kHigh:
      return platform::Tr("高速");
    case Speed::kLow:
      return platform::Tr("低速");
    case Speed::kMedium:
      break;
  }
  return platform::Tr("中速");
}

// Scale 1 gives 0 decimals, 10 gives 1 and 100 gives 2, so CarrierSpeed is shown in hundredths.
int Decimals(const Field& field) { return field.scale >= 100 ? 2 : field.scale >= 10 ? 1 : 0; }

// Goes through the integer form, so a float member is shown as it would be sent: -15 with scale 10
// gives -1.5. A text field gives 0.0, which cannot be told from a real zero.
double ShownValue(const Field& field, const CSettingData& record) {
  if (field.get == nullptr) return 0.0;
  return static_cast<double>(field.get(record)) / field.scale;
}

// Takes a number as the operator reads it and stores it by way of the integer form. It clamps to
// the field's own range; a limit of the record is not applied here, and OutOfRange is not raised.
// A text field is left untouched.
void SetShownValue(const Field& field, CSettingData& record, double value) {
  if (field.set == nullptr) return;
  double scaled = value * field.scale;
  // Has to come before the clamp, which lets a NaN through because every comparison with it is
  // false.
  if (std::isnan(scaled)) scaled = 0.0;
  // Clamping before rounding keeps infinities and huge entries away from the integer conversion.
  // For CarrierSpeed, 9.99 becomes 999 and is cut to 500.
  scaled = std::clamp(scaled, static_cast<double>(field.min), static_cast<double>(field.max));
  // lround takes halves away from zero: 0.25 in a field of tenths is 2.5 and is stored as 3.
  field.set(record, static_cast<int32_t>(std::lround(scaled)));
}

// Gives 0 both for a field without a limit and for a limit set to 0; BoundsOf tells them apart by
// the limit's key.
int16_t LimitOf(const Field& field, const CSettingData& record) {
  // Only read through the reference the row hands out.
  return field.limit.field == nullptr ? int16_t{0}
                                      : field.limit.field(const_cast<CSettingData&>(record));
}

// The range in shown units. A field without a limit gets its full range, 0 to 3.3 for
// Threshold_Gap.
ShownBounds BoundsOf(const Field& field, const CSettingData& record) {
  if (field.limit.key == nullptr) {
    return {static_cast<double>(field.min) / field.scale,
            static_cast<double>(field.max) / field.scale, true};
  }
  const double limit = static_cast<double>(LimitOf(field, record)) / field.scale;
  // A limit of 12 gives -12 to 12 for PrintConcentration and 0 to 12 for RibbonBack. With a limit
  // of 0 only the value 0 remains, and the last member is false to report that.
  return {field.limit.from_zero ? 0.0 : -limit, limit, limit != 0.0};
}

}  // namespace protocol
