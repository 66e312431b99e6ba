#include "energy/names.h"

#include <cstdint>

#include "platform/codepage.h"

namespace energy {
namespace {

bool IsSpace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the code point that starts at `i`, returning its length in bytes
// (1 for a stray byte, which is never a space). A malformed sequence is
// stray bytes, even where its bits would spell a space.
std::size_t CodePointAt(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  if (c >= 0x80 && (c & 0xC0) == 0x80) len = 1;
  if (i + len > s.size() || !platform::IsValidUtf8(s.substr(i, len))) len = 1;
  if (len == 1) {
    cp = c < 0x80 ? c : 0xFFFFFFFFu;
    return 1;
  }
  cp = c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return len;
}

// Start of the last code point before `end`.
std::size_t LastCodePointStart(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  std::size_t steps = 0;
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++steps;
  }
  return i;
}

// Opening iconv costs more than converting a short name, and a table holds
// thousands of names: keep one converter per thread.
platform::Cp932Converter& Converter() {
  thread_local platform::Cp932Converter converter;
  return converter;
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

std::string_view TrimName(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::uint32_t cp = 0;
    std::size_t len = CodePointAt(utf8, begin, cp);
    if (!IsSpace(cp)) break;
    begin += len;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    std::size_t start = LastCodePointStart(utf8, end);
    if (start < begin) start = begin;
    std::uint32_t cp = 0;
    std::size_t len = CodePointAt(utf8, start, cp);
    if (start + len != end || !IsSpace(cp)) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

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
