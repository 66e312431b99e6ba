// A printer that answers its identification but never takes data: every
// bulk OUT (and IN) transfer stays pending until the host discards it. The
// virtual printer has no such fault; this one exists to show that a write
// the device never completes is bounded and fully cancelled.
#pragma once

#include <memory>

namespace wirelet_test {

class StuckPrinter {
 public:
  // Puts the device into a testbed of its own; create it before opening.
  StuckPrinter();
  ~StuckPrinter();
  StuckPrinter(const StuckPrinter&) = delete;
  StuckPrinter& operator=(const StuckPrinter&) = delete;

  // Bulk OUT transfers that were discarded by the host (time-out or cancel).
  int DiscardedWrites() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace wirelet_test
