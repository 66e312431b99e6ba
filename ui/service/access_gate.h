// One guarded function's access code as the windows use it: the check
// against the stored hash and the growing wait after wrong codes. The wait
// is shared by every process of the user and outlives them (see
// protocol/access_codes.h).
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "protocol/access_codes.h"

namespace ui {

class AccessGate {
 public:
  AccessGate(const protocol::AccessCodes& codes, protocol::AccessCodeKind kind)
      : codes_(codes), kind_(kind) {}

  // How long the next check must wait after the wrong codes so far.
  std::chrono::milliseconds RemainingDelay() const;
  // One try that does not wait: kWait when the wait after wrong codes still
  // runs. Slow (the hash): call it off the window thread.
  protocol::AccessTry Try(std::string_view entered);
  // Waits out RemainingDelay(), then checks `entered`; a wrong code makes
  // the next wait longer, a right one clears it. Slow: call it off the
  // window thread.
  bool Check(std::string_view entered);

  int failures() const;
  // The wait after n wrong codes (tests shorten it).
  std::function<std::chrono::milliseconds(int)> delay = protocol::AccessDelay;

 private:
  const protocol::AccessCodes& codes_;
  protocol::AccessCodeKind kind_;
};

}  // namespace ui
