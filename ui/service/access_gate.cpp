/*
 * Holds each check back until the deadline left by the last failure, then clears or moves that
 * deadline.
 */
#include "ui/service/access_gate.h"

#include <thread>

namespace ui {

std::chrono::milliseconds AccessGate::RemainingDelay() const {
  const auto now = Clock::now();
  if (now >= not_before_) return std::chrono::milliseconds(0);
  // Rounded up, so a remaining fraction does not read as 0.
  return std::chrono::ceil<std::chrono::milliseconds>(not_before_ - now);
}

bool AccessGate::Check(std::string_view entered) {
  std::this_thread::sleep_until(not_before_);
  if (codes_.Check(kind_, entered)) {
    failures_ = 0;
    not_before_ = {};
    return true;
  }
  ++failures_;
  not_before_ = Clock::now() + delay(failures_);
  return false;
}

}  // namespace ui
