#include "energy/names.h"

#include <cstdint>

#include "platform/codepage.h"
#include "platform/text.h"

namespace energy {
namespace {

// Opening iconv costs more than converting a short name, and a table holds
// thousands of names: keep one converter per thread.
platform::Cp932Converter& Converter() {
  thread_local platform::Cp932Converter converter;
  return converter;
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

std::string_view TrimName(std::string_view utf8) { return platform::TrimWhiteSpace(utf8); }

bool NamesEqual(std::string_view a, std::string_view b) { return a == b; }

std::string DecodeName(const char* field, std::size_t width) {
  std::size_t length = 0;
  while (length < width && field[length] != '\0') ++length;
  std::string_view bytes(field, length);
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes);
  if (auto whole = Converter().ToUtf8(bytes)) return std::move(whole.value());
  // Damaged text: decode character by character and mark what is not CP932.
  // An ASCII byte after a lead byte is no trail byte: it is read again, so
  // that one stray byte costs no good character.
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len =
        IsLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
    auto one = Converter().ToUtf8(bytes.substr(i, len));
    if (one) {
      out += one.value();
    } else {
      out += "\xEF\xBF\xBD";
      if (len == 2 && static_cast<unsigned char>(bytes[i + 1]) < 0x80) len = 1;
    }
    i += len;
  }
  return out;
}

platform::Result<std::string> EncodeName(std::string_view utf8, std::size_t width) {
  std::string_view trimmed = TrimName(utf8);
  // A zero byte would end the name early when it is read back.
  if (trimmed.find('\0') != std::string_view::npos) {
    return platform::Error{platform::Errc::kInvalidInput, "a name must not hold a zero byte"};
  }
  auto cp932 = Converter().FromUtf8(trimmed);
  // Built with append: GCC 12 warns falsely (-Wrestrict) on chains of operator+.
  std::string quoted;
  quoted.append("'").append(trimmed).append("'");
  if (!cp932) {
    return platform::Error{platform::Errc::kEncoding,
                           quoted.append(" cannot be written in code page 932")};
  }
  if (cp932->size() > width) {
    quoted.append(" takes ")
        .append(std::to_string(cp932->size()))
        .append(" bytes in code page 932, the field holds ")
        .append(std::to_string(width));
    return platform::Error{platform::Errc::kTooLong, quoted};
  }
  return std::move(cp932.value());
}

}  // namespace energy
