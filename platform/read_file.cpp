/*
 * Reads a whole regular file into a string under a byte cap. The file is opened first and its type
 * and size are then taken from the open descriptor, so the checks and the reads concern the same
 * file even if the path is replaced meanwhile. The reported size only sets the first buffer; the
 * read loop finds the real end and enforces the cap again.
 */
#include "platform/read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Closes the descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. It changes
  // nothing for a regular file.
  Descriptor fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    // Saved first, since building the message may change errno.
    int error = errno;
    // Profile::Load turns this code alone into an empty document; other failures stay errors.
    if (error == ENOENT) return Error{Errc::kNotFound, Quoted(file) + " does not exist"};
    return Error{Errc::kIo, "cannot open " + Quoted(file) + ": " + std::strerror(error)};
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    return Error{Errc::kIo, "cannot read " + Quoted(file) + ": " + std::strerror(errno)};
  }
  if (S_ISDIR(st.st_mode)) return Error{Errc::kInvalidInput, Quoted(file) + " is a folder"};
  if (!S_ISREG(st.st_mode)) {
    return Error{Errc::kInvalidInput, Quoted(file) + " is not a regular file"};
  }
  auto too_long = [&] {
    return Error{Errc::kTooLong,
                 Quoted(file) + " is larger than " + std::to_string(max_bytes) + " bytes"};
  };
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return too_long();

  // The size is a hint only: the file may grow or shrink while it is read.
  std::string bytes;
  // The extra byte lets an unchanged file reach end of file without growing the buffer: for 10
  // bytes, one read can fill 10 of 11 and the next returns 0.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > max_bytes) break;
      // Growth stops at max_bytes + 1, enough to prove the file too long. A file reported as 0
      // bytes that has content goes from 1 to 4097.
      bytes.resize(std::min(max_bytes + 1, used + used / 2 + 4096));
    }
    ssize_t count = read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return Error{Errc::kIo, "cannot read " + Quoted(file) + ": " + std::strerror(errno)};
    }
    used += static_cast<std::size_t>(count);
  }
  if (used > max_bytes) return too_long();
  bytes.resize(used);
  return bytes;
}

}  // namespace platform
