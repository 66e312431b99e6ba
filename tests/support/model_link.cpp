#include "support/model_link.h"

#include <algorithm>
#include <span>
#include <thread>

namespace testing_support {

ModelLink::ModelLink(emulator::PrinterModel& model, std::chrono::milliseconds read_wait)
    : model_(model), read_wait_(read_wait) {
  // As with the transport: a reply later than twice the five reads' wait
  // is not waited for.
  SetLateReplyBound(read_wait * 10);
}

std::optional<std::string> ModelLink::LookUp(std::string_view queue) {
  if (queue != kQueue) return std::nullopt;
  return std::string("{a078488a-144c-53e5-af6b-0f7fb656a62c}");
}

std::int32_t ModelLink::DoOpen(const char*) {
  // Counted before the check, so failed attempts are included in opens().
  ++opens_;
  if (gone_) return -2;
  open_ = true;
  return 0;
}

std::int32_t ModelLink::DoSend(const unsigned char* data, std::uint32_t length) {
  if (!open_ || gone_) return -1;
  // The model may take fewer bytes than offered; the caller learns the count from the return
  // value.
  const std::size_t taken = model_.Accepts(std::span(data, length));
  const emulator::WriteResult result = model_.Write(std::span(data, taken));
  if (result.vanish) {
    gone_ = true;
    return -1;
  }
  return static_cast<std::int32_t>(taken);
}

std::int32_t ModelLink::DoRecv(unsigned char* buffer, std::uint32_t size,
                               std::uint16_t timeout_ms) {
  if (!open_ || gone_) return -1;
  const auto wait = std::min(read_wait_, std::chrono::milliseconds(timeout_ms));
  const auto deadline = emulator::Clock::now() + wait;
  for (;;) {
    emulator::ReadResult read = model_.Read(size);
    if (read.kind == emulator::ReadResult::Kind::kData) {
      std::copy(read.data.begin(), read.data.end(), buffer);
      return static_cast<std::int32_t>(read.data.size());
    }
    if (read.kind == emulator::ReadResult::Kind::kVanish) {
      gone_ = true;
      return -1;
    }
    // Checked after the read, so the model is asked at least once even with a zero wait. 0 means
    // timeout.
    if (emulator::Clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ModelLink::DoClose() { open_ = false; }

}  // namespace testing_support
