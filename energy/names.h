// Paper and ribbon names: UTF-8 in memory, code page 932 in the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace energy {

// Removes white space at both ends: ASCII blanks and controls 9-13, and every
// other Unicode space character, the ideographic space U+3000 included.
std::string_view TrimName(std::string_view utf8);

// Equality of two names. Names are compared as they are (no case or width
// folding), so that two papers never merge by accident.
bool NamesEqual(std::string_view a, std::string_view b);

// A name field of the file: the bytes up to the first zero byte or the end
// of the field, decoded from CP932. Bytes that are not CP932 become U+FFFD,
// so that any file can be shown; such a name cannot be saved again.
std::string DecodeName(const char* field, std::size_t width);

// A name for a field of `width` bytes: trimmed, converted to CP932, and
// refused (kEncoding, kTooLong) when it cannot be written whole.
platform::Result<std::string> EncodeName(std::string_view utf8, std::size_t width);

}  // namespace energy
