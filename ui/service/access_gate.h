// One guarded function's access code as the windows use it: the check
// against the stored hash and the growing wait after wrong codes. The wait
// counts per gate (per function) for the life of the process.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "protocol/access_codes.h"

namespace ui {

class AccessGate {
 public:
  using Clock = std::chrono::steady_clock;

  AccessGate(const protocol::AccessCodes& codes, protocol::AccessCodeKind kind)
      : codes_(codes), kind_(kind) {}

  // How long the next check must wait after the wrong codes so far.
  std::chrono::milliseconds RemainingDelay() const;
  // Waits out RemainingDelay(), then checks `entered`; a wrong code makes
  // the next wait longer, a right one clears it. Slow: call it off the
  // window thread. Not for two threads at once.
  bool Check(std::string_view entered);

  int failures() const { return failures_; }
  // The wait after n wrong codes (tests shorten it).
  std::function<std::chrono::milliseconds(int)> delay = protocol::AccessDelay;

 private:
  const protocol::AccessCodes& codes_;
  protocol::AccessCodeKind kind_;
  int failures_ = 0;
  Clock::time_point not_before_{};
};

}  // namespace ui
