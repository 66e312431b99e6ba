#include "ui/service/access_gate.h"

#include <thread>

namespace ui {

std::chrono::milliseconds AccessGate::RemainingDelay() const {
  return codes_.RemainingDelay(kind_, delay);
}

protocol::AccessTry AccessGate::Try(std::string_view entered) {
  return codes_.Try(kind_, entered, delay);
}

bool AccessGate::Check(std::string_view entered) {
  for (;;) {
    const protocol::AccessTry result = Try(entered);
    if (result.outcome != protocol::AccessTry::Outcome::kWait) {
      return result.outcome == protocol::AccessTry::Outcome::kMatched;
    }
    std::this_thread::sleep_for(result.wait);
  }
}

int AccessGate::failures() const { return codes_.Failures(kind_); }

}  // namespace ui
