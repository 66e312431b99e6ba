// Small text helpers shared by the modules.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Equality of ASCII letters without regard to case (section and key names,
// queue names, driver names, container identifiers, URI schemes); other
// bytes must be equal.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Removes white space at both ends: every character Unicode counts as white
// space (ASCII blanks and controls 9-13, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, the ideographic space U+3000).
// Bytes that are not valid UTF-8 are never white space.
std::string_view TrimWhiteSpace(std::string_view utf8);

}  // namespace platform
