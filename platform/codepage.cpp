#include "platform/codepage.h"

#include <cerrno>
#include <cstring>

#include <iconv.h>

namespace platform {
namespace {

// Runs one conversion on an open descriptor and leaves it in its initial
// state again.
Result<std::string> Run(iconv_t cd, const char* from, std::string_view in) {
  std::string out;
  // A first guess at the size, not a limit: 3 input bytes get 28. The added 16 keeps the buffer
  // from being empty, so doubling it makes it grow.
  out.resize(in.size() * 4 + 16);
  char* in_ptr = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) {
        // iconv has already moved in_ptr past what it converted, so the loop resumes there. The
        // count of used bytes is taken before the resize, which may move the buffer and leave
        // out_ptr dangling.
        std::size_t used = out.size() - out_left;
        out.resize(out.size() * 2);
        out_ptr = out.data() + used;
        out_left = out.size() - used;
        continue;
      }
      // in_left still counts the sequence that failed, so with 10 bytes in and 4 left the message
      // names byte 6, counted from 0. A character cut off at the end of the input is reported here
      // too.
      std::size_t offset = in.size() - in_left;
      // A kept descriptor serves the next text as well, so it must not carry state over from this
      // failure.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      return Error{Errc::kEncoding,
                   std::string("text is not valid ") + from + " at byte " + std::to_string(offset)};
    }
  }
  out.resize(out.size() - out_left);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return out;
}

// Reads errno, so it must be called straight after iconv_open fails.
Error CannotOpen(const char* to, const char* from) {
  return Error{Errc::kUnsupported, std::string("iconv cannot convert ") + from + " to " + to +
                                       ": " + std::strerror(errno)};
}

// One conversion through iconv; the descriptor lives for the call only, so
// the functions are safe to call from any thread.
Result<std::string> Convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return CannotOpen(to, from);
  Result<std::string> out = Run(cd, from, in);
  iconv_close(cd);
  return out;
}

// Opens a converter's descriptor on first use.
Result<std::string> ConvertKept(void*& handle, const char* to, const char* from,
                                std::string_view in) {
  if (handle == nullptr) {
    iconv_t cd = iconv_open(to, from);
    // The handle stays null on failure, so the next call tries to open it again.
    if (cd == reinterpret_cast<iconv_t>(-1)) return CannotOpen(to, from);
    handle = cd;
  }
  return Run(static_cast<iconv_t>(handle), from, in);
}

}  // namespace

Result<std::string> Cp932ToUtf8(std::string_view cp932) { return Convert("UTF-8", "CP932", cp932); }

Result<std::string> Utf8ToCp932(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return Error{Errc::kEncoding, "text is not valid UTF-8"};
  return Convert("CP932", "UTF-8", utf8);
}

Result<std::string> Utf16LeToUtf8(std::string_view utf16le) {
  return Convert("UTF-8", "UTF-16LE", utf16le);
}

Cp932Converter::~Cp932Converter() {
  if (to_utf8_ != nullptr) iconv_close(static_cast<iconv_t>(to_utf8_));
  if (from_utf8_ != nullptr) iconv_close(static_cast<iconv_t>(from_utf8_));
}

Result<std::string> Cp932Converter::ToUtf8(std::string_view cp932) {
  return ConvertKept(to_utf8_, "UTF-8", "CP932", cp932);
}

Result<std::string> Cp932Converter::FromUtf8(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return Error{Errc::kEncoding, "text is not valid UTF-8"};
  return ConvertKept(from_utf8_, "CP932", "UTF-8", utf8);
}

}  // namespace platform
