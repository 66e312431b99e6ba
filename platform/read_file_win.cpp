// ReadRegularFile on Windows: the same rules as on Linux. Only a file on a
// disk is read; a folder, a pipe or a character device (NUL, CON, a Unix
// FIFO or /dev/zero seen through Wine) is refused before any read.
#include <algorithm>
#include <string>

#include "platform/read_file.h"

#include <windows.h>

namespace platform {
namespace {

// The path as UTF-8 for messages; never throws, unlike path::string().
std::string Quoted(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  std::string text;
  const int size = static_cast<int>(std::min<std::size_t>(wide.size(), 32767));
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (count > 0) {
    text.resize(static_cast<std::size_t>(count));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
  }
  return "'" + text + "'";
}

std::string Reason(DWORD error) { return "system error " + std::to_string(error); }

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

Result<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t max_bytes) {
  // Backup semantics let a folder open, so that it is reported as one; every
  // sharing mode, so that a writer of the file is never disturbed.
  Handle handle(CreateFileW(file.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Error{Errc::kNotFound, Quoted(file) + " does not exist"};
    }
    return Error{Errc::kIo, "cannot open " + Quoted(file) + ": " + Reason(error)};
  }
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return Error{Errc::kInvalidInput, Quoted(file) + " is not a regular file"};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    return Error{Errc::kIo, "cannot read " + Quoted(file) + ": " + Reason(GetLastError())};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Error{Errc::kInvalidInput, Quoted(file) + " is a folder"};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return Error{Errc::kInvalidInput, Quoted(file) + " is not a regular file"};
  }
  auto too_long = [&] {
    return Error{Errc::kTooLong,
                 Quoted(file) + " is larger than " + std::to_string(max_bytes) + " bytes"};
  };
  const unsigned long long size =
      (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return too_long();

  // The size is a hint only: the file may grow or shrink while it is read.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > max_bytes) break;
      bytes.resize(std::min(max_bytes + 1, used + used / 2 + 4096));
    }
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
    DWORD count = 0;
    if (!::ReadFile(handle.get(), bytes.data() + used, want, &count, nullptr)) {
      return Error{Errc::kIo, "cannot read " + Quoted(file) + ": " + Reason(GetLastError())};
    }
    if (count == 0) break;
    used += count;
  }
  if (used > max_bytes) return too_long();
  bytes.resize(used);
  return bytes;
}

}  // namespace platform
