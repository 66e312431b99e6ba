// A printer link straight into the virtual printer's model, without USB:
// each write goes to PrinterModel::Write, each read takes one reply piece.
// A read with nothing ready waits up to `read_wait` (the transport gives up
// after about 2 s; tests wait less so that silent printers cost little).
//
//   emulator::PrinterModel printer;
//   testing_support::ModelLink link(printer);      // queue "plm"
//   auto outcome = printer_link::ReadCounters(link, "plm");
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/printer_model.h"
#include "link/link.h"

namespace testing_support {

class ModelLink : public printer_link::Link {
 public:
  static constexpr char kQueue[] = "plm";

  explicit ModelLink(emulator::PrinterModel& model,
                     std::chrono::milliseconds read_wait = std::chrono::milliseconds(100));

  int opens() const { return opens_; }
  bool open() const { return open_; }

 protected:
  std::optional<std::string> LookUp(std::string_view queue) override;
  std::int32_t DoOpen(const char* container_id) override;
  std::int32_t DoSend(const unsigned char* data, std::uint32_t length) override;
  std::int32_t DoRecv(unsigned char* buffer, std::uint32_t size, std::uint16_t timeout_ms) override;
  void DoClose() override;

 private:
  emulator::PrinterModel& model_;
  std::chrono::milliseconds read_wait_;
  // Touched by the link's holder only.
  bool open_ = false;
  bool gone_ = false;  // the printer vanished
  int opens_ = 0;
};

}  // namespace testing_support
