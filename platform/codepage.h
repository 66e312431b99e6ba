// Code page conversion between the system's internal UTF-8 and the text of
// files written on Japanese Windows systems (code page 932), via iconv; a
// Windows build (the converter DLL) uses the system's own conversions.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// CP932 bytes to UTF-8. Fails with kEncoding on bytes that are not CP932.
Result<std::string> Cp932ToUtf8(std::string_view cp932);
// UTF-8 to CP932 bytes. Fails with kEncoding on characters CP932 lacks.
Result<std::string> Utf8ToCp932(std::string_view utf8);
// UTF-16LE bytes (no byte order mark) to UTF-8.
Result<std::string> Utf16LeToUtf8(std::string_view utf16le);

// The same CP932 conversions for callers that convert many short texts: the
// iconv descriptors are opened on first use and kept for the object's life.
// One object serves one thread at a time.
class Cp932Converter {
 public:
  Cp932Converter() = default;
  ~Cp932Converter();
  Cp932Converter(const Cp932Converter&) = delete;
  Cp932Converter& operator=(const Cp932Converter&) = delete;

  Result<std::string> ToUtf8(std::string_view cp932);
  Result<std::string> FromUtf8(std::string_view utf8);

 private:
  void* to_utf8_ = nullptr;
  void* from_utf8_ = nullptr;
};

bool IsValidUtf8(std::string_view text);

}  // namespace platform
