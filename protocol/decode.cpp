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
#include "protocol/command_layout.h"
#include "protocol/fields.h"
#include "protocol/setting_data.h"

namespace protocol {
namespace {

using platform::Errc;
using platform::Error;

// The speed pair is checked as soon as PrintData is stored: the slot whose
// setter is this one.
auto* PrintDataSetter() {
  static auto* const setter = FindField("PrintData")->set;
  return setter;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decimal integer with an optional sign and white space around it;
// saturates to the int32 range instead of overflowing.
bool ParseInteger(std::string_view text, int32_t& value) {
  // Nearly every field is a sign and up to nine digits: no blanks to skip
  // and no overflow to guard. Anything else takes the full path below.
  if (const std::size_t size = text.size(); size != 0 && size <= 10) {
    const char* digits = text.data();
    const char* const stop = digits + size;
    const bool negative = *digits == '-';
    if (negative || *digits == '+') ++digits;
    if (digits != stop && stop - digits <= 9) {
      uint32_t magnitude = 0;
      while (digits != stop) {
        const auto digit = static_cast<uint32_t>(static_cast<unsigned char>(*digits) - '0');
        if (digit > 9) break;
        magnitude = magnitude * 10 + digit;
        ++digits;
      }
      if (digits == stop) {
        value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
        return true;
      }
    }
  }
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
std::size_t SplitFields(std::string_view text, std::string_view (&fields)[layout::kMaxFields]) {
  std::size_t count = 0;
  std::size_t begin = 0;
  const char* data = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (data[i] != ',') continue;
    if (count < layout::kMaxFields) fields[count] = std::string_view(data + begin, i - begin);
    ++count;
    begin = i + 1;
  }
  if (count < layout::kMaxFields)
    fields[count] = std::string_view(data + begin, text.size() - begin);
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

const layout::Item* FindItem(std::span<const layout::Item> items, int32_t number) {
  for (const layout::Item& item : items) {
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
BlockResult AnalyzeBlock(CSettingData& record, std::string_view block,
                         const layout::CommandLayout& command) {
  const char letter = command.letter;
  const std::span<const layout::Item> items = command.items;
  auto* const print_data = PrintDataSetter();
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
  std::string_view fields[layout::kMaxFields];
  while (semicolon != std::string_view::npos) {
    block.remove_prefix(semicolon + 1);
    semicolon = block.find(';');
    const std::size_t count = SplitFields(block.substr(0, semicolon), fields);
    const std::span<const std::string_view> buff(
        fields, count < layout::kMaxFields ? count : layout::kMaxFields);

    int32_t number = 0;
    if (!ParseInteger(buff[0], number)) {
      platform::Debug("reply: item number '" + std::string(buff[0]) + "' is not a number");
      return {CSettingData::NG, false};
    }
    const layout::Item* item = FindItem(items, number);
    if (item == nullptr) {
      status = CSettingData::WARNING;  // unknown item
      continue;
    }
    bool whole = true;
    for (std::size_t i = 0; i < item->slots.size(); ++i) {
      const layout::Slot& slot = item->slots[i];
      if (!slot.read) continue;
      const int32_t index = static_cast<int32_t>(i) + 1;
      int32_t value = 0;
      const FieldRead read = ReadField(record, buff, index, slot.min, slot.max, value);
      if (read == FieldRead::kNotNumber) {
        platform::Debug(
            "reply: " +
            record.GetValueFromRecvData(buff, index, slot.min, slot.max).error().detail);
        return {CSettingData::NG, false};
      }
      if (read == FieldRead::kMissing) {
        whole = false;  // too few fields; what was read stays stored
        break;
      }
      if (slot.set == nullptr) continue;  // a constant: read, not kept
      slot.set(record, value);
      // The fourth speed combination cannot be printed: the reply is unusable.
      if (slot.set == print_data && !SpeedPrintable(record)) {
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
  if (letter == 'F' && !SpeedPrintable(record)) {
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
  return AnalyzeBlock(*this, data, layout::Main()).Graded();
}

CSettingData::ESTATUS CSettingData::ExtensionPrinterCommandAnalyze(std::string_view data) {
  return AnalyzeBlock(*this, data, layout::Extension()).Graded();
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
    main = AnalyzeBlock(*this, block, layout::Main());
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
