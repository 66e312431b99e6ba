// The code page conversions of codepage.h on Windows, through the system's
// own tables (MultiByteToWideChar, WideCharToMultiByte): mingw-w64 has no
// iconv. Invalid input fails here as it does through iconv.
#include <climits>
#include <string>

#include "platform/codepage.h"

#include <windows.h>

namespace platform {
namespace {

constexpr UINT kCp932 = 932;

Error Invalid(const char* from) {
  return Error{Errc::kEncoding, std::string("text is not valid ") + from};
}

Error TooLarge() { return Error{Errc::kTooLong, "text is too large to convert"}; }

// Bytes of code page `page` to UTF-16; false on bytes the page does not hold.
bool ToWide(UINT page, std::string_view in, std::wstring& out) {
  out.clear();
  if (in.empty()) return true;
  const int size = static_cast<int>(in.size());
  const int count = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
  if (count <= 0) return false;
  out.resize(static_cast<std::size_t>(count));
  return MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), size, out.data(), count) ==
         count;
}

// UTF-16 to UTF-8; false on an unpaired surrogate.
bool WideToUtf8(std::wstring_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  const int size = static_cast<int>(in.size());
  const int count = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.data(), size, nullptr, 0,
                                        nullptr, nullptr);
  if (count <= 0) return false;
  out.resize(static_cast<std::size_t>(count));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.data(), size, out.data(), count,
                             nullptr, nullptr) == count;
}

// UTF-16 to CP932; false on a character CP932 lacks (no best-fit stand-in).
bool WideToCp932(std::wstring_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  const int size = static_cast<int>(in.size());
  BOOL defaulted = FALSE;
  const int count = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, in.data(), size, nullptr, 0,
                                        nullptr, &defaulted);
  if (count <= 0 || defaulted) return false;
  out.resize(static_cast<std::size_t>(count));
  return WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, in.data(), size, out.data(), count,
                             nullptr, &defaulted) == count &&
         !defaulted;
}

}  // namespace

Result<std::string> Cp932ToUtf8(std::string_view cp932) {
  if (cp932.size() > INT_MAX / 4) return TooLarge();
  std::wstring wide;
  std::string out;
  if (!ToWide(kCp932, cp932, wide) || !WideToUtf8(wide, out)) return Invalid("CP932");
  return out;
}

Result<std::string> Utf8ToCp932(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return Error{Errc::kEncoding, "text is not valid UTF-8"};
  if (utf8.size() > INT_MAX / 4) return TooLarge();
  std::wstring wide;
  std::string out;
  if (!ToWide(CP_UTF8, utf8, wide) || !WideToCp932(wide, out)) return Invalid("UTF-8 for CP932");
  return out;
}

Result<std::string> Utf16LeToUtf8(std::string_view utf16le) {
  // An odd byte count is a cut-off last unit, as iconv reports it.
  if (utf16le.size() % 2 != 0) return Invalid("UTF-16LE");
  if (utf16le.size() > INT_MAX / 4) return TooLarge();
  std::wstring wide(utf16le.size() / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto low = static_cast<unsigned char>(utf16le[2 * i]);
    const auto high = static_cast<unsigned char>(utf16le[2 * i + 1]);
    wide[i] = static_cast<wchar_t>(low | (high << 8));
  }
  std::string out;
  if (!WideToUtf8(wide, out)) return Invalid("UTF-16LE");
  return out;
}

// Nothing to keep open on Windows: the handles stay null.
Cp932Converter::~Cp932Converter() = default;

Result<std::string> Cp932Converter::ToUtf8(std::string_view cp932) { return Cp932ToUtf8(cp932); }

Result<std::string> Cp932Converter::FromUtf8(std::string_view utf8) { return Utf8ToCp932(utf8); }

}  // namespace platform
