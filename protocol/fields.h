// The table of the setting fields: one row per stored value of the setting
// record (an element of a per-block array is a row of its own), with
// everything the tool knows about it: its integer form and accepted range,
// where it travels in the two setting commands, where it lies in a setting
// file, the limit that fences it, the control that shows it, and the texts
// an operator reads it by: its label, its choices' names and its line on
// the test print.
//
// Encoding, reply decoding, setting files, the limit ranges, the setting
// comparison and the test print's lines are built from this table, and the
// windows bind their controls through it, so a new setting is one new row
// (and its member in CSettingData).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/setting_data.h"

namespace protocol {

// The unit an operator reads a value in.
enum class Unit : uint8_t { kNone, kMillimetre, kSecond, kPercent };

// Which setting files carry a key.
enum class Layout : uint8_t {
  kAll,      // every file
  kFrom5,    // files of layout version 5 and later
  kBefore5,  // files before version 5 only (label settings under "Reserve")
  kText,     // every file, a text value (the paper name)
};

enum class Command : uint8_t { kNone, kMain, kExtension };  // ESC 'F', ESC 'G'

// How a value is written in a command: signed ("+05", "-10"), zero-padded
// ("07", "-05") or plain digits ("1"), with at least `width` digits.
struct Format {
  enum Kind : uint8_t { kSigned, kZero, kPlain } kind = kPlain;
  uint8_t width = 1;
};

// What a command carries in a field's place.
enum class Send : uint8_t {
  kValue,  // the integer form
  kZero,   // 0 in the field's format; a reply's value is read all the same
  kIsOne,  // 1 when the value is 1, else 0
};

// A field's place in one setting command.
struct WirePlace {
  Command command = Command::kNone;
  uint8_t item = 0;      // item number
  uint8_t position = 0;  // field number after the item number, from 1
  Format format;
  Send send = Send::kValue;
  // Range a reply's value is clamped to, in integer form; the field's
  // accepted range unless the command knows fewer values.
  int32_t min = 0;
  int32_t max = 0;
};

// A field's key in a setting file.
struct FileKey {
  const char* section = nullptr;  // nullptr: not in this layout
  const char* key = nullptr;
  Layout layout = Layout::kAll;
};

// The limit range that fences a value: -L..L (0..L when from_zero).
struct LimitSpec {
  const char* key = nullptr;  // key in section "LimitRange" of "Limit.ini"; nullptr: not fenced
  int16_t largest = 0;        // largest L the file can give
  bool from_zero = false;
  int16_t& (*field)(CSettingData&) = nullptr;  // the record's limit L
};

enum class Window : uint8_t { kNone, kMain, kDetail };
enum class Control : uint8_t {
  kNone,    // no control of its own (or bound by the window's own rules)
  kNumber,  // number box: bounds from the field's range or its limit
  kCheck,   // check box: checked is 1, unchecked 0
  kRadio,   // radio group: the value is the index of the checked button;
            // a value without a button checks button 0
};

struct View {
  Window window = Window::kNone;
  Control control = Control::kNone;
  const char* name = nullptr;            // the control's (or radio group's) object name
  std::span<const char* const> choices;  // kRadio: the buttons' object names, by value
                                         // (their texts: the row's choice_names)
};

// Which half of the test print a line belongs to: the main window's
// settings come first, then the detail window's.
enum class Sheet : uint8_t { kNone, kMain, kDetail };

// What a print line shows for a row.
enum class Print : uint8_t {
  kValue,   // the value as ValueText gives it
  kSpeed,   // the print speed (the pair of PrintSpeed and PrintData)
  kPaper,   // the paper chosen in the energy table (PrintLines' names)
  kRibbon,  // the ribbon chosen for the line's print block (PrintLines' names)
};

// A row's line on the test print: "text: value". The rows of one line (the
// values of print blocks 1 and 2) print "first/second", in table order.
struct PrintLine {
  Sheet sheet = Sheet::kNone;  // kNone: not printed
  uint8_t line = 0;            // its place in its half, from 1
  const char* text = nullptr;  // what comes before ": "
  Print form = Print::kValue;
};

struct Field {
  const char* name = nullptr;  // the record member, e.g. "Continuous[1][4]"
  int32_t scale = 1;           // 1, or 10 / 100 for a value carried in tenths / hundredths
  int32_t min = 0;             // accepted range in integer form
  int32_t max = 0;
  Unit unit = Unit::kNone;
  // The value's integer form (64-bit, so that an unsigned serial number
  // above the int32 range keeps its value); nullptr for the text field.
  int64_t (*get)(const CSettingData&) = nullptr;
  // Stores an integer form that lies in min..max.
  void (*set)(CSettingData&, int32_t) = nullptr;
  WirePlace main;       // place in the main command, if any
  WirePlace extension;  // place in the extension command, if any
  FileKey file;         // key in a setting file, if stored
  FileKey old_file;     // key in files before version 5, if it differs there
  LimitSpec limit;
  View view;
  // The texts an operator reads the value by. `label` names it in the limit
  // messages, the setting comparison and the not-taken list of a verified
  // send ("印字濃度：印字ブロック１"); every shown row has one, nullptr for the
  // rest. `choice_names` are the texts of its values, by value, for a value
  // that is a choice (a radio group's buttons, "無効"/"有効" for a check
  // box); a value without a name reads as the first. Empty for a number.
  // These texts, and the print line's, are the Japanese source texts: what
  // an operator reads goes through platform::Tr (ValueText, PrintLines, the
  // diff and the limit check do).
  const char* label = nullptr;
  std::span<const char* const> choice_names;
  PrintLine print;  // its line on the test print, if printed
};

// Every row, in the order in which Save writes the keys and CheckLimitRange
// lists the fenced values.
std::span<const Field> Fields();
// The row of a record member ("PrintConcentration[0]") or of a control
// ("PrintConcentration_Head1"); nullptr when there is none.
const Field* FindField(std::string_view name);
const Field* FindControl(std::string_view control_name);

// The print speed is one setting carried by two fields, PrintSpeed and
// PrintData: (1, 0) high, (0, 1) low, (1, 1) medium. The fourth pair
// (0, 0) cannot be printed; it reads as medium.
enum class Speed : uint8_t { kHigh, kMedium, kLow };
Speed SpeedOf(const CSettingData& record);
void SetSpeed(CSettingData& record, Speed speed);
// False for the pair that cannot be printed.
bool SpeedPrintable(const CSettingData& record);
// "高速", "中速", "低速", in the current language (platform/language.h).
const char* SpeedName(Speed speed);

// Decimal places an operator sees: 0, 1 or 2.
int Decimals(const Field& field);
// The value in the unit an operator reads (integer form / scale), e.g.
// -12.3 for PositionRevision_Cut -12.3 mm. Not for the text field.
double ShownValue(const Field& field, const CSettingData& record);
// Stores a value given in the shown unit: rounded to the field's decimals
// and kept inside its accepted range. A decimal becomes the float nearest to
// it, as a reply or a file would store it.
void SetShownValue(const Field& field, CSettingData& record, double value);
// The record's limit L of a fenced field.
int16_t LimitOf(const Field& field, const CSettingData& record);

// Bounds of a field's number box in the shown unit: its limit range when
// fenced (-L..L or 0..L; a box whose L is 0 is disabled), else its accepted
// range.
struct ShownBounds {
  double min;
  double max;
  bool enabled;
};
ShownBounds BoundsOf(const Field& field, const CSettingData& record);

}  // namespace protocol
