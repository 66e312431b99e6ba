// The fields of the maintenance replies, one row per sensor and per
// counter in the order of the reply: the decoding, the sensor and counter
// windows, the trend with its CSV and tessera-cli all read them from here.
// A new sensor or counter is one row (and its box, named after the row, in
// the window's form).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/language.h"

namespace printer_link {

// What a field measures: its range and how it is shown.
enum class ReadingKind {
  kTemperature,  // 0 to 99
  kVoltage,      // 0 to 999
  kState,        // 1 on ("○"), 0 off ("×")
  kDistance,     // 0 to 99999
  kCount,        // 0 to 99999999
};

struct ReadingRow {
  const char* name;   // the window's box, tessera-cli's and the JSON's name, the CSV column
  const char* label;  // the window's label of the box, group first (Japanese: show it
                      // through platform::Tr; the audit file keeps it as it is)
  const char* unit;   // of the shown value ("" for counts and states)
  ReadingKind kind;
  int scale;  // the field counts units / scale: 10 reads "125" as "12.5"
};

inline constexpr int kSensorFields = 28;
inline constexpr int kCounters = 6;

inline constexpr ReadingRow kSensorRows[kSensorFields] = {
    {"Head_1_Temperature", platform::N_("温度（単位：℃） 印字ブロック１"), "℃",
     ReadingKind::kTemperature, 1},
    {"Head_2_Temperature", platform::N_("温度（単位：℃） 印字ブロック２"), "℃",
     ReadingKind::kTemperature, 1},
    {"Environment_Temperature", platform::N_("温度（単位：℃） 環境"), "℃",
     ReadingKind::kTemperature, 1},
    {"Penetration_Voltage", platform::N_("センサー電圧（単位：V） 透過センサー"), "V",
     ReadingKind::kVoltage, 10},
    {"Reflection_Voltage", platform::N_("センサー電圧（単位：V） 反射センサー"), "V",
     ReadingKind::kVoltage, 10},
    {"SeparationLabel_Voltage", platform::N_("センサー電圧（単位：V） 剥離ラベル検出センサー"), "V",
     ReadingKind::kVoltage, 10},
    {"CarrierBlock", platform::N_("ピンチローラロック検出"), "", ReadingKind::kState, 1},
    {"Head_1_Up", platform::N_("印字ブロック１ リボンセーブスリット"), "", ReadingKind::kState, 1},
    {"Head_2_Up", platform::N_("印字ブロック２ リボンセーブスリット"), "", ReadingKind::kState, 1},
    {"Head_1_Open", platform::N_("印字ブロック１ ヘッドロック検出"), "", ReadingKind::kState, 1},
    {"Head_2_Open", platform::N_("印字ブロック２ ヘッドロック検出"), "", ReadingKind::kState, 1},
    {"Head_1_Ribbon_Rewinding", platform::N_("印字ブロック１ リボン送り"), "", ReadingKind::kState,
     1},
    {"Head_1_Ribbon_Winding", platform::N_("印字ブロック１ リボン巻取り"), "", ReadingKind::kState,
     1},
    {"Head_2_Ribbon_Rewinding", platform::N_("印字ブロック２ リボン送り"), "", ReadingKind::kState,
     1},
    {"Head_2_Ribbon_Winding", platform::N_("印字ブロック２ リボン巻取り"), "", ReadingKind::kState,
     1},
    {"Cutter", platform::N_("カッター接続"), "", ReadingKind::kState, 1},
    {"CutterSensor", platform::N_("カッターセンサー"), "", ReadingKind::kState, 1},
    {"Separation", platform::N_("剥離接続"), "", ReadingKind::kState, 1},
    {"SeparationSensor_1", platform::N_("剥離センサー１"), "", ReadingKind::kState, 1},
    {"SeparationSensor_2", platform::N_("剥離センサー２"), "", ReadingKind::kState, 1},
    {"SeparationSensor_3", platform::N_("剥離センサー３"), "", ReadingKind::kState, 1},
    {"Switch_1", platform::N_("スイッチ１"), "", ReadingKind::kState, 1},
    {"Switch_2", platform::N_("スイッチ２"), "", ReadingKind::kState, 1},
    {"Switch_3", platform::N_("スイッチ３"), "", ReadingKind::kState, 1},
    {"Option_1", platform::N_("オプション１"), "", ReadingKind::kState, 1},
    {"Option_2", platform::N_("オプション２"), "", ReadingKind::kState, 1},
    {"Option_3", platform::N_("オプション３"), "", ReadingKind::kState, 1},
    {"Option_4", platform::N_("オプション４"), "", ReadingKind::kState, 1},
};

inline constexpr ReadingRow kCounterRows[kCounters] = {
    {"Odometer", platform::N_("走行距離 （ｋｍ）"), "km", ReadingKind::kDistance, 10},
    {"Head_1_Odometer", platform::N_("ヘッド走行距離 （ｋｍ） 印字ブロック１"), "km",
     ReadingKind::kDistance, 10},
    {"Head_2_Odometer", platform::N_("ヘッド走行距離 （ｋｍ） 印字ブロック２"), "km",
     ReadingKind::kDistance, 10},
    {"Head_1_UpDown", platform::N_("ヘッドUP/DOWN 回数 印字ブロック１"), "", ReadingKind::kCount,
     1},
    {"Head_2_UpDown", platform::N_("ヘッドUP/DOWN 回数 印字ブロック２"), "", ReadingKind::kCount,
     1},
    {"Cut_Counter", platform::N_("カット回数"), "", ReadingKind::kCount, 1},
};

// One field of a maintenance reply as the window shows it.
struct Reading {
  std::int64_t value = 0;  // the field's integer value, as the printer sent it
  std::string text;        // "25", "12.5", "○" / "×"
  double shown = 0;        // the number `text` shows, in the row's unit; a state 1 or 0
  bool operator==(const Reading&) const = default;
};

// Field `text` of a reply read by its row; nothing when it is out of the
// row's range.
std::optional<Reading> DecodeReading(const ReadingRow& row, std::string_view text);

// The row of counter `counter` (1 to kCounters, the order of the reply), or
// nothing.
const ReadingRow* CounterRow(int counter);

}  // namespace printer_link
