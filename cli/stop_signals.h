// SIGINT and SIGTERM caught for a stretch of printer work, so that it can
// stop at a safe point instead of dying in the middle of an exchange.
#pragma once

#include <csignal>
#include <cstddef>
#include <iterator>

namespace cli {

// Calls `handler` on SIGINT and SIGTERM while it lives, and puts the old
// handlers back. A signal ignored at start (nohup) stays ignored; a second
// one ends the program at once.
class StopSignals {
 public:
  explicit StopSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction old {};
      if (sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      caught_[i] = sigaction(kSignals[i], &action, &old_[i]) == 0;
    }
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (caught_[i]) sigaction(kSignals[i], &old_[i], nullptr);
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM};
  struct sigaction old_[std::size(kSignals)]{};
  bool caught_[std::size(kSignals)] = {};
};

}  // namespace cli
