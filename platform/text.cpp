#include "platform/text.h"

#include <cstdint>

#include "platform/codepage.h"

namespace platform {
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
  if (i + len > s.size() || !IsValidUtf8(s.substr(i, len))) len = 1;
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

}  // namespace

std::string_view TrimWhiteSpace(std::string_view utf8) {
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

}  // namespace platform
