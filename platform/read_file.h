// Reading a file that outside hands may have put anywhere: only a regular
// file, and only up to what its format can hold. A FIFO, a device such as
// /dev/zero or a folder is refused at once instead of blocking a reader
// forever or filling its memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace platform {

// Caps of the formats read through ReadRegularFile. A profile (ini) file of
// this system is a few kilobytes; a megabyte leaves room for comments.
inline constexpr std::size_t kProfileMaxBytes = std::size_t{1} << 20;
// The cap of ReadFile, for files without a format of their own.
inline constexpr std::size_t kDefaultMaxBytes = std::size_t{256} << 20;

// The whole content of `file`. Errors: kNotFound (absent), kInvalidInput (a
// folder, or not a regular file), kTooLong (more than `max_bytes`), kIo
// (cannot be opened or read, with the system's reason). Never blocks on a
// FIFO and reads at most max_bytes + 1 bytes.
Result<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t max_bytes);

// ReadRegularFile with kDefaultMaxBytes.
inline Result<std::string> ReadFile(const std::filesystem::path& file) {
  return ReadRegularFile(file, kDefaultMaxBytes);
}

}  // namespace platform
