#include "platform/attempt_record.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// "failures not_before last_change\n"
bool Parse(const std::string& text, AttemptState& state) {
  AttemptState read;
  char end = 0;
  if (std::sscanf(text.c_str(), "%d %" SCNd64 " %" SCNd64 "%c", &read.failures, &read.not_before,
                  &read.last_change, &end) != 4 ||
      end != '\n' || read.failures < 0) {
    return false;
  }
  state = read;
  return true;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);  // also drops the lock
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error SystemError(const std::filesystem::path& file, const char* what) {
  return Error{Errc::kIo, "'" + file.string() + "': " + what + ": " + std::strerror(errno)};
}

}  // namespace

std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<AttemptState> AttemptRecord::Update(const std::function<void(AttemptState&)>& change,
                                           const AttemptState& damaged) const {
  // No link is followed: the record is only ever a file of our own.
  Descriptor fd(::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return SystemError(file_, "cannot open");
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return SystemError(file_, "cannot inspect");
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    return Error{Errc::kInvalidInput, "'" + file_.string() + "' is not a file of this user"};
  }
  if ((st.st_mode & 077) != 0) fchmod(fd.get(), 0600);
  while (flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return SystemError(file_, "cannot lock");
  }
  char buffer[128] = {};
  const ssize_t got = pread(fd.get(), buffer, sizeof buffer - 1, 0);
  if (got < 0) return SystemError(file_, "cannot read");
  AttemptState state;
  if (got > 0 && !Parse(std::string(buffer, static_cast<std::size_t>(got)), state)) {
    state = damaged;
  }
  const AttemptState before = state;
  if (change) change(state);
  const bool same = state.failures == before.failures && state.not_before == before.not_before &&
                    state.last_change == before.last_change;
  if (same && got > 0) return state;
  char line[96];
  const int length = std::snprintf(line, sizeof line, "%d %" PRId64 " %" PRId64 "\n",
                                   state.failures, state.not_before, state.last_change);
  if (pwrite(fd.get(), line, static_cast<std::size_t>(length), 0) != length ||
      ftruncate(fd.get(), length) != 0 || fdatasync(fd.get()) != 0) {
    return SystemError(file_, "cannot write");
  }
  return state;
}

Result<AttemptState> AttemptRecord::Read(const AttemptState& damaged) const {
  return Update(nullptr, damaged);
}

}  // namespace platform
