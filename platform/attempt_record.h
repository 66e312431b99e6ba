// A small record of failed tries that every process of a user shares and
// that outlives them: how many tries failed in a row, and the time before
// which no new try may be made. It lies in a file of its own (mode 0600,
// the user's), read and written under an exclusive flock(), so tries made
// in parallel are counted one after the other, and a killed process leaves
// what it counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/result.h"

namespace platform {

struct AttemptState {
  int failures = 0;              // failed tries in a row
  std::int64_t not_before = 0;   // no try before this (ms since the epoch)
  std::int64_t last_change = 0;  // when the record last changed (ms since the epoch)
};

class AttemptRecord {
 public:
  explicit AttemptRecord(std::filesystem::path file) : file_(std::move(file)) {}

  // Under the lock: reads the state (a missing file is a fresh state, a
  // damaged one `damaged`), lets `change` alter it and writes it back when
  // it changed. Errors (kIo, kInvalidInput): the file cannot be opened,
  // locked or written, or is not a regular file of this user.
  Result<AttemptState> Update(const std::function<void(AttemptState&)>& change,
                              const AttemptState& damaged) const;
  // The state as it is now, without changing it.
  Result<AttemptState> Read(const AttemptState& damaged) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// Wall-clock milliseconds since the epoch: the record outlives a restart,
// which a monotonic clock does not.
std::int64_t NowMilliseconds();

}  // namespace platform
