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

}  // namespace platform
