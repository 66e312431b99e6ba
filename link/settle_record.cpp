#include "link/settle_record.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/debug.h"
#include "platform/paths.h"

namespace printer_link {
namespace {

constexpr char kSettled[] = "settled\n";
constexpr char kUnsettled[] = "unsettled\n";
constexpr char kUntil[] = "unsettled until ";
constexpr std::size_t kMaxRecord = 128;  // more is no record of ours
// 100 tries of 10 ms bound the wait to about one second.
constexpr int kLockTries = 100;          // of 10 ms: others hold it for microseconds

void Note(const std::string& what) { platform::Debug("printer record: " + what); }

// Reads errno, so callers build the text before close, which could change it.
std::string Reason(const char* what, const std::string& file) {
  return std::string(what) + " " + file + ": " + std::strerror(errno);
}

bool Lock(int fd) {
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    // Another holder or a signal is worth a new try; other errors would only repeat.
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Gives an empty string on a read error or an oversized file; that matches neither the settled
// line nor a mark. The spare buffer byte reveals the excess: a count of 129 means more than 128.
std::string Content(int fd) {
  char buffer[kMaxRecord + 1];
  ssize_t count;
  do {
    count = pread(fd, buffer, sizeof buffer, 0);
  } while (count < 0 && errno == EINTR);
  if (count < 0 || static_cast<std::size_t>(count) > kMaxRecord) return {};
  return std::string(buffer, static_cast<std::size_t>(count));
}

// Needs the lock held by the caller. Truncating first keeps the tail of a longer mark from
// surviving behind the 8 bytes of the settled line.
bool Replace(int fd, std::string_view text) {
  if (ftruncate(fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written =
        pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The random digits tell apart two runs that got the same process number. At most 45 characters,
// so the mark fits the buffer and Content returns it whole.
std::string NewMark() {
  std::random_device random;
  char mark[64];
  std::snprintf(mark, sizeof mark, "in use %ld %08x%08x\n", static_cast<long>(getpid()),
                static_cast<unsigned>(random()), static_cast<unsigned>(random()));
  return mark;
}

// "unsettled until T\n": T as a time of the steady clock; the epoch otherwise.
SettleRecord::Clock::time_point AwaitingUntil(const std::string& content) {
  const std::string_view text = content;
  const std::size_t prefix = sizeof kUntil - 1;
  if (text.size() < prefix + 2 || text.substr(0, prefix) != kUntil || text.back() != '\n')
    return {};
  long long ms = 0;
  for (char c : text.substr(prefix, text.size() - prefix - 1)) {
    if (c < '0' || c > '9') return {};
    // Beyond any uptime: from a record gone wrong. The link waits no
    // longer than its bound whatever the time says.
    if (ms > 1'000'000'000'000LL) return SettleRecord::Clock::time_point::max();
    ms = ms * 10 + (c - '0');
  }
  return SettleRecord::Clock::time_point(std::chrono::milliseconds(ms));
}

}  // namespace

// Letting through only hex digits and hyphens keeps slashes and dots out of the path. Lower case
// and stripped braces give one printer one file: "{0A-1F}" and "0a-1f" both become "0a-1f.state".
std::string SettleRecord::FileName(std::string_view container_id) {
  if (container_id.size() >= 2 && container_id.front() == '{' && container_id.back() == '}') {
    container_id = container_id.substr(1, container_id.size() - 2);
  }
  if (container_id.empty() || container_id.size() > 64) return {};
  std::string name;
  for (char c : container_id) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex && c != '-') return {};
    name += c;
  }
  return name + ".state";
}

SettleRecord SettleRecord::Begin(const std::filesystem::path& folder,
                                 std::string_view container_id) {
  SettleRecord record;
  const std::string name = FileName(container_id);
  if (name.empty()) return record;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Note(Reason("cannot create", folder.string()));
    return record;
  }
  // Another user who could change the folder could plant a settled record.
  auto trusted = platform::TrustedFile(folder);
  if (!trusted) {
    Note("not used: " + trusted.error().detail);
    return record;
  }
  const std::string file = (trusted.value() / name).string();
  const int fd =
      open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    Note(Reason("cannot open", file));
    return record;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 022) != 0) {
    Note(file + " is not a file of this user alone: not used");
    close(fd);
    return record;
  }
  if (!Lock(fd)) {
    Note(Reason("cannot lock", file));
    close(fd);
    return record;
  }
  const std::string content = Content(fd);
  const bool settled = content == kSettled;
  // The mark must be on disk before a request goes out: a run that dies
  // after it, even with the machine, leaves the record unsettled.
  const std::string mark = NewMark();
  if (!Replace(fd, mark) || fdatasync(fd) != 0) {
    Note(Reason("cannot mark", file));
    // What stays there could still say settled.
    if (unlink(file.c_str()) != 0 && errno != ENOENT) Note(Reason("cannot remove", file));
    close(fd);
    return record;
  }
  flock(fd, LOCK_UN);
  record.fd_ = fd;
  record.settled_ = settled;
  record.awaiting_until_ = AwaitingUntil(content);
  record.mark_ = mark;
  return record;
}

void SettleRecord::End(bool settled, Clock::time_point awaiting_until) {
  if (fd_ < 0) return;
  if (Lock(fd_)) {
    if (!settled) {
      std::string text = kUnsettled;
      if (awaiting_until > Clock::time_point()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            awaiting_until.time_since_epoch());
        text = kUntil + std::to_string(ms.count()) + "\n";
      }
      if (!Replace(fd_, text)) Note(std::string("cannot write: ") + std::strerror(errno));
    } else if (Content(fd_) == mark_) {
      if (!Replace(fd_, kSettled)) Note(std::string("cannot write: ") + std::strerror(errno));
    }
    // A torn write reads as damaged: unsettled.
  }
  Release();
}

SettleRecord::SettleRecord(SettleRecord&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      settled_(std::exchange(other.settled_, false)),
      awaiting_until_(std::exchange(other.awaiting_until_, {})),
      mark_(std::move(other.mark_)) {}

SettleRecord& SettleRecord::operator=(SettleRecord&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    settled_ = std::exchange(other.settled_, false);
    awaiting_until_ = std::exchange(other.awaiting_until_, {});
    mark_ = std::move(other.mark_);
  }
  return *this;
}

SettleRecord::~SettleRecord() { Release(); }

void SettleRecord::Release() noexcept {
  if (fd_ >= 0) close(fd_);  // closing drops the lock too
  fd_ = -1;
  settled_ = false;
  awaiting_until_ = {};
  mark_.clear();
}

}  // namespace printer_link
