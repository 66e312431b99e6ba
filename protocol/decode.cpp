// Decoding of the printer's settings reply: a main block (ESC 'F') and an
// extension block (ESC 'G') in the layout of the setting commands. Values are
// clamped into their ranges and every clamp is counted; only a block that
// cannot be used at all is NG.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "platform/debug.h"
#include "protocol/setting_data.h"

namespace protocol {
namespace {

using platform::Errc;
using platform::Error;
using Store = void (*)(CSettingData&, int32_t);

// Values arrive clamped to their field's range, so these never cut a value.
void Assign(uint8_t& field, int32_t value) { field = static_cast<uint8_t>(value & 0xFF); }
void Assign(int16_t& field, int32_t value) { field = static_cast<int16_t>(value); }
void Assign(uint32_t& field, int32_t value) { field = static_cast<uint32_t>(value); }

#define VALUE(field) [](CSettingData& d, int32_t v) { Assign(d.field, v); }
#define TENTHS(field) [](CSettingData& d, int32_t v) { d.field = static_cast<float>(v) / 10.0F; }
#define HUNDREDTHS(field) \
  [](CSettingData& d, int32_t v) { d.field = static_cast<float>(v / 100.0); }

struct FieldSpec {
  int32_t min;  // range in integer form
  int32_t max;
  Store store;  // nullptr: read and clamped, not stored
};

struct ItemSpec {
  int32_t number;
  int32_t field_count;  // item number included
  int32_t first_field;  // fields before it are not read
  std::span<const FieldSpec> fields;
};

// clang-format off
constexpr FieldSpec kMain0[] = {
    {0, 1, VALUE(SensorSelect)},  {0, 1, VALUE(PrintSpeed)},
    {0, 1, VALUE(PrintDirection)}, {0, 1, VALUE(PrintData)},
    {0, 1, VALUE(RibbonWidth)},   {0, 1, VALUE(SeparationLabelSensor)},
    {0, 1, VALUE(SuspectedLabeler)}, {0, 3, VALUE(PrintMode)},
    {0, 3, VALUE(Labeler)}};
#define POSITION_ITEM(b)                                                        \
  {-999, 999, TENTHS(PositionRevisionDirectionX[b])},                          \
  {-999, 999, TENTHS(PositionRevisionDirectionY[b])},                          \
  {-999, 999, TENTHS(Continuous[b][0])}, {-999, 999, TENTHS(Continuous[b][1])}, \
  {-999, 999, TENTHS(Continuous[b][2])}, {-999, 999, TENTHS(Continuous[b][3])}, \
  {-999, 999, TENTHS(Continuous[b][4])}
constexpr FieldSpec kMain1[] = {POSITION_ITEM(0)};
constexpr FieldSpec kMain2[] = {POSITION_ITEM(1)};
constexpr FieldSpec kMain3[] = {
    {-999, 999, TENTHS(PositionRevision_Cut)}, {-999, 999, TENTHS(PositionRevision_Detachment)},
    {-999, 999, TENTHS(PositionRevision_Stop)}, {-999, 999, TENTHS(BackFeed)}};
constexpr FieldSpec kMain4[] = {
    {-30, 30, VALUE(PrintConcentration[0])}, {-30, 30, VALUE(PrintConcentration[1])}};
constexpr FieldSpec kMain5[] = {
    {-99, 99, VALUE(Ribbon_Rewinding[0])}, {-99, 99, VALUE(Ribbon_Winding[0])},
    {-99, 99, VALUE(Ribbon_Rewinding[1])}, {-99, 99, VALUE(Ribbon_Winding[1])},
    {-99, 99, VALUE(Tension_Winding)},     {-99, 99, VALUE(Tension_Back)}};
constexpr FieldSpec kMain6[] = {
    {0, 1, VALUE(RibbonSaving[0])}, {0, 1, VALUE(RibbonSaving[1])},
    {0, 30, VALUE(RibbonBack[0])},  {0, 30, VALUE(RibbonBack[1])}};
constexpr FieldSpec kMain7[] = {
    {0, 33, TENTHS(Threshold_Gap)}, {0, 33, TENTHS(Threshold_Reflection)},
    {0, 33, TENTHS(Threshold_Penetration)}};
constexpr FieldSpec kMain8[] = {
    {0, 999, VALUE(CutNumber)}, {0, 99, TENTHS(SeparationWaitTime)},
    {-500, 500, HUNDREDTHS(CarrierSpeed)}};
#define ENERGY_BLOCK(set, b)                                                    \
  {0, 9999, VALUE(set[b][0])}, {0, 9999, VALUE(set[b][1])}, {0, 9999, VALUE(set[b][2])}, \
  {0, 9999, VALUE(set[b][3])}, {0, 9999, VALUE(set[b][4])}
constexpr FieldSpec kMain10[] = {  // high, low, medium: the order of the command
    ENERGY_BLOCK(HighCont, 0), ENERGY_BLOCK(HighCont, 1),
    ENERGY_BLOCK(LowCont, 0),  ENERGY_BLOCK(LowCont, 1),
    ENERGY_BLOCK(MediumCont, 0), ENERGY_BLOCK(MediumCont, 1)};
#define RESERVE(i) {-999, 999, VALUE(Reserve[i])}
constexpr FieldSpec kMain99[] = {
    {0, 2, VALUE(LabelMode)}, {0, 200, VALUE(LabelWidth)},
    {-99, 99, VALUE(MountRewindTorque)}, {0, 1, VALUE(MountRewindSensor)},
    RESERVE(0), RESERVE(1), RESERVE(2), RESERVE(3), RESERVE(4), RESERVE(5),
    RESERVE(6), RESERVE(7), RESERVE(8), RESERVE(9), RESERVE(10), RESERVE(11)};

constexpr FieldSpec kExt0[] = {
    {0, 9999, VALUE(Version)}, {0, 9999, nullptr},
    {0, 9999, VALUE(RibbonType_Head1)}, {0, 9999, VALUE(RibbonType_Head2)}};
constexpr FieldSpec kExt1[] = {{0, 200, VALUE(LabelWidth)}};
constexpr FieldSpec kExt3[] = {
    {0, 2, VALUE(SensorSelect)}, {0, 2, VALUE(LabelMode)}, {0, 1, VALUE(JobCut)},
    {0, 1, VALUE(LabelStepOver)}, {0, 1, VALUE(MountRewindSensor)}};
#define RESERVE_CONT(b)                                                         \
  {-9999, 9999, VALUE(ReserveCont[b][0])}, {-9999, 9999, VALUE(ReserveCont[b][1])}, \
  {-9999, 9999, VALUE(ReserveCont[b][2])}, {-9999, 9999, VALUE(ReserveCont[b][3])}, \
  {-9999, 9999, VALUE(ReserveCont[b][4])}
constexpr FieldSpec kExt10[] = {RESERVE_CONT(0), RESERVE_CONT(1)};
constexpr FieldSpec kExt11[] = {
    {-999, 999, TENTHS(PositionRevision_PaperFeedStop)},
    RESERVE(0), RESERVE(1), RESERVE(2), RESERVE(3), RESERVE(4), RESERVE(5), RESERVE(6),
    RESERVE(7), RESERVE(8), RESERVE(9), RESERVE(10), RESERVE(11), RESERVE(12), RESERVE(13),
    RESERVE(14), RESERVE(15)};
constexpr FieldSpec kExt12[] = {{-99, 99, VALUE(MountRewindTorque)}};

constexpr ItemSpec kMainItems[] = {
    {0, 10, 1, kMain0}, {1, 8, 1, kMain1}, {2, 8, 1, kMain2}, {3, 5, 1, kMain3},
    {4, 3, 1, kMain4}, {5, 7, 1, kMain5}, {6, 5, 1, kMain6}, {7, 4, 1, kMain7},
    {8, 4, 1, kMain8}, {10, 41, 11, kMain10}, {99, 17, 1, kMain99}};
constexpr ItemSpec kExtensionItems[] = {
    {0, 5, 1, kExt0}, {1, 2, 1, kExt1}, {3, 6, 1, kExt3},
    {10, 11, 1, kExt10}, {11, 18, 1, kExt11}, {12, 2, 1, kExt12}};
// clang-format on

#undef VALUE
#undef TENTHS
#undef HUNDREDTHS
#undef POSITION_ITEM
#undef ENERGY_BLOCK
#undef RESERVE
#undef RESERVE_CONT

// A table item's fields must lie where the table says.
constexpr bool TablesConsistent(std::span<const ItemSpec> items) {
  for (const ItemSpec& item : items) {
    if (item.first_field + static_cast<int32_t>(item.fields.size()) != item.field_count) {
      return false;
    }
  }
  return true;
}
static_assert(TablesConsistent(kMainItems) && TablesConsistent(kExtensionItems));

// More fields than the longest item are counted but not kept.
constexpr std::size_t kMaxFields = 48;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decimal integer with an optional sign and white space around it;
// saturates to the int32 range instead of overflowing.
bool ParseInteger(std::string_view text, int32_t& value) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  bool negative = false;
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
    negative = text[begin] == '-';
    ++begin;
  }
  if (begin == end) return false;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (c - '0');
  }
  if (magnitude > kLimit) magnitude = kLimit;
  if (negative) {
    value = static_cast<int32_t>(-magnitude);
  } else {
    value = static_cast<int32_t>(magnitude == kLimit ? kLimit - 1 : magnitude);
  }
  return true;
}

// Splits an item at "," into at most kMaxFields views; returns the number of
// fields, also those not kept. Fields are a few bytes long, so a plain scan
// beats a memchr per field.
std::size_t SplitFields(std::string_view text, std::string_view (&fields)[kMaxFields]) {
  std::size_t count = 0;
  std::size_t begin = 0;
  const char* data = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (data[i] != ',') continue;
    if (count < kMaxFields) fields[count] = std::string_view(data + begin, i - begin);
    ++count;
    begin = i + 1;
  }
  if (count < kMaxFields) fields[count] = std::string_view(data + begin, text.size() - begin);
  return count + 1;
}

enum class FieldRead { kRead, kMissing, kNotNumber };

// GetValueFromRecvData without building an error: the decoder's hot path.
FieldRead ReadField(CSettingData& record, std::span<const std::string_view> buff, int32_t index,
                    int32_t min, int32_t max, int32_t& value) {
  if (index < 0 || static_cast<std::size_t>(index) >= buff.size()) return FieldRead::kMissing;
  if (!ParseInteger(buff[static_cast<std::size_t>(index)], value)) return FieldRead::kNotNumber;
  // CheckRange's clamp (upper bound first), kept here where it inlines.
  const int32_t clamped = value > max ? max : (value < min ? min : value);
  if (clamped != value && record.OutOfRange < std::numeric_limits<int32_t>::max()) {
    ++record.OutOfRange;
  }
  value = clamped;
  return FieldRead::kRead;
}

const ItemSpec* FindItem(std::span<const ItemSpec> items, int32_t number) {
  for (const ItemSpec& item : items) {
    if (item.number == number) return &item;
  }
  return nullptr;
}

struct BlockResult {
  CSettingData::ESTATUS status;  // by the item rules alone
  bool lacks_items;              // a table item never arrived whole

  // An item that never arrived leaves a default in the record: not complete.
  CSettingData::ESTATUS Graded() const {
    return status == CSettingData::OK && lacks_items ? CSettingData::WARNING : status;
  }
};

// Block decoding, the same for both letters.
BlockResult AnalyzeBlock(CSettingData& record, std::string_view block, char letter,
                         std::span<const ItemSpec> items) {
  std::size_t semicolon = block.find(';');
  const std::string_view head = block.substr(0, semicolon);
  if (head.empty() || head.front() != letter || head.size() < 5) {
    platform::Debug(std::string("reply: block '") + letter + "' has no valid head");
    return {CSettingData::NG, false};
  }
  int32_t declared = 0;
  if (!ParseInteger(head.substr(1, 4), declared)) {
    platform::Debug(std::string("reply: block '") + letter + "' length is not a number");
    return {CSettingData::NG, false};
  }
  if (static_cast<int64_t>(block.size()) - 5 < declared) {
    platform::Debug(std::string("reply: block '") + letter + "' declares " +
                    std::to_string(declared) + " bytes, has " + std::to_string(block.size() - 5));
    return {CSettingData::NG, false};
  }

  CSettingData::ESTATUS status = CSettingData::OK;
  uint32_t complete = 0;  // bit per table item that arrived whole
  std::string_view fields[kMaxFields];
  while (semicolon != std::string_view::npos) {
    block.remove_prefix(semicolon + 1);
    semicolon = block.find(';');
    const std::size_t count = SplitFields(block.substr(0, semicolon), fields);
    const std::span<const std::string_view> buff(fields, count < kMaxFields ? count : kMaxFields);

    int32_t number = 0;
    if (!ParseInteger(buff[0], number)) {
      platform::Debug("reply: item number '" + std::string(buff[0]) + "' is not a number");
      return {CSettingData::NG, false};
    }
    const ItemSpec* item = FindItem(items, number);
    if (item == nullptr) {
      status = CSettingData::WARNING;  // unknown item
      continue;
    }
    bool whole = true;
    for (std::size_t i = 0; i < item->fields.size(); ++i) {
      const FieldSpec& spec = item->fields[i];
      const int32_t index = item->first_field + static_cast<int32_t>(i);
      int32_t value = 0;
      const FieldRead read = ReadField(record, buff, index, spec.min, spec.max, value);
      if (read == FieldRead::kNotNumber) {
        platform::Debug(
            "reply: " +
            record.GetValueFromRecvData(buff, index, spec.min, spec.max).error().detail);
        return {CSettingData::NG, false};
      }
      if (read == FieldRead::kMissing) {
        whole = false;  // too few fields; what was read stays stored
        break;
      }
      if (spec.store != nullptr) spec.store(record, value);
      // The fourth speed combination cannot be printed: the reply is unusable.
      if (letter == 'F' && number == 0 && index == 4 && record.PrintSpeed == 0 &&
          record.PrintData == 0) {
        platform::Debug("reply: invalid print speed pair 0/0");
        return {CSettingData::NG, false};
      }
    }
    if (!whole || static_cast<int32_t>(count) != item->field_count) {
      status = CSettingData::WARNING;
      continue;
    }
    complete |= uint32_t{1} << (item - items.data());
  }
  // A repeated item 0 that stops before its PrintData can leave the invalid
  // pair behind without passing the check above; it is just as unusable.
  if (letter == 'F' && record.PrintSpeed == 0 && record.PrintData == 0) {
    platform::Debug("reply: invalid print speed pair 0/0");
    return {CSettingData::NG, false};
  }
  const bool lacks_items = complete != (uint32_t{1} << items.size()) - 1;
  if (lacks_items) platform::Debug(std::string("reply: block '") + letter + "' lacks items");
  return {status, lacks_items};
}

}  // namespace

platform::Result<int32_t> CSettingData::GetValueFromRecvData(std::span<const std::string_view> buff,
                                                             int32_t index, int32_t min,
                                                             int32_t max) {
  int32_t value = 0;
  switch (ReadField(*this, buff, index, min, max, value)) {
    case FieldRead::kRead:
      return value;
    case FieldRead::kMissing:
      return Error{Errc::kNotFound, "item has no field " + std::to_string(index)};
    case FieldRead::kNotNumber:
      break;
  }
  return Error{Errc::kInvalidInput, "item '" + std::string(buff[0]) + "' field " +
                                        std::to_string(index) + ": '" +
                                        std::string(buff[static_cast<std::size_t>(index)]) +
                                        "' is not a decimal integer"};
}

CSettingData::ESTATUS CSettingData::PrinterCommandAnalyze(std::string_view data) {
  return AnalyzeBlock(*this, data, 'F', kMainItems).Graded();
}

CSettingData::ESTATUS CSettingData::ExtensionPrinterCommandAnalyze(std::string_view data) {
  return AnalyzeBlock(*this, data, 'G', kExtensionItems).Graded();
}

CSettingData::ESTATUS CSettingData::SetRecvData(std::string_view data) {
  data = data.substr(0, data.find('\0'));
  OutOfRange = 0;
  // Blocks are the pieces between escape characters; the first of each
  // letter counts, others and empty ones are ignored.
  auto first_block = [data](char letter) -> std::string_view {
    std::string_view rest = data;
    while (true) {
      const std::size_t escape = rest.find('\x1b');
      const std::string_view block = rest.substr(0, escape);
      if (!block.empty() && block.front() == letter) return block;
      if (escape == std::string_view::npos) return {};
      rest.remove_prefix(escape + 1);
    }
  };
  BlockResult main{NG, false};
  if (const std::string_view block = first_block('F'); !block.empty()) {
    main = AnalyzeBlock(*this, block, 'F', kMainItems);
  }
  ESTATUS extension_status = WARNING;
  if (main.status != NG) {
    if (const std::string_view block = first_block('G'); !block.empty()) {
      extension_status = ExtensionPrinterCommandAnalyze(block);
    }
  }
  // A main block that lacks items is only a warning: it must not hide an
  // extension block that cannot be used.
  const ESTATUS result = main.status != OK ? main.status : extension_status;
  return result == OK && main.lacks_items ? WARNING : result;
}

}  // namespace protocol
