// The two setting commands. Frame: ESC, letter, four length digits (bytes
// after them: ";" and the body), ";", then items "NN,f1,f2,..." joined by
// ";". Every field has a minimum width; a wider value keeps all its digits.
// What goes where is the field table's; this file only writes it.
#include <array>
#include <cstdint>
#include <string>

#include "protocol/command_layout.h"
#include "protocol/setting_data.h"

namespace protocol {
namespace {

// At least `width` digits, zeros in front. Written from the last digit
// back, so the padding is the same loop (no call for two or three bytes).
char* Digits(char* out, uint64_t magnitude, int width) {
  int length = 1;
  for (uint64_t rest = magnitude; rest >= 10; rest /= 10) ++length;
  if (length < width) length = width;
  for (int i = length - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  return out + length;
}

// "," and the value in its format.
char* Put(char* out, int64_t value, Format format) {
  *out++ = ',';
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (format.kind == Format::kSigned) {
    *out++ = value < 0 ? '-' : '+';
  } else if (value < 0) {
    *out++ = '-';
  }
  return Digits(out, magnitude, format.width);
}

int64_t SentValue(const layout::Slot& slot, const CSettingData& record) {
  switch (slot.send) {
    case Send::kValue:
      return slot.get(record);
    case Send::kZero:
      return 0;
    case Send::kIsOne:
      return slot.get(record) == 1 ? 1 : 0;
  }
  return 0;
}

std::string Build(const layout::CommandLayout& command, const CSettingData& record) {
  std::array<char, layout::kMaxLength> buffer;
  char* const begin = buffer.data();
  begin[6] = ';';
  char* out = begin + 7;  // the body; ESC, letter and length go in last
  bool first = true;
  for (const layout::Item& item : command.items) {
    if (!first) *out++ = ';';
    first = false;
    *out++ = static_cast<char>('0' + item.number / 10);
    *out++ = static_cast<char>('0' + item.number % 10);
    for (const layout::Slot& slot : item.slots)
      out = Put(out, SentValue(slot, record), slot.format);
  }
  // Everything after the four digits: the ";" and the body.
  const std::size_t count = static_cast<std::size_t>(out - begin) - 6;
  char digits[24];
  char* const digits_end = Digits(digits, count, 4);
  std::string text;
  text.reserve(static_cast<std::size_t>(out - begin) +
               static_cast<std::size_t>(digits_end - digits) - 4);
  text += '\x1b';
  text += command.letter;
  text.append(digits, digits_end);
  text.append(begin + 6, out);
  return text;
}

}  // namespace

std::string CSettingData::CreateSendData() const { return Build(layout::Main(), *this); }

std::string CSettingData::CreateExtensionSendData() const {
  return Build(layout::Extension(), *this);
}

}  // namespace protocol
