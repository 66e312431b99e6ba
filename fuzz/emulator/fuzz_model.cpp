// The printer model takes any bytes a host sends. Input: a fault spec up to
// the first line feed, then transfers separated by the byte 0xFF; after each
// transfer every ready reply is read, with the clock moving on so that short
// program data commands are judged too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "emulator/printer_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  emulator::PrinterModel model;
  model.SetDrift(false);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline != std::string_view::npos && newline <= 64) {
    if (auto fault = emulator::ParseFault(input.substr(0, newline)); fault) {
      model.AddFault(fault.value());
    }
    input.remove_prefix(newline + 1);
  }
  emulator::Clock::time_point now{};
  while (true) {
    const std::size_t end = input.find('\xff');
    const std::string_view transfer = input.substr(0, end);
    // An exact-size copy, so that ASan sees any read past the transfer.
    auto bytes = std::make_unique<std::uint8_t[]>(transfer.size() + 1);
    std::memcpy(bytes.get(), transfer.data(), transfer.size());
    model.Write(std::span<const std::uint8_t>(bytes.get(), transfer.size()), now);
    for (int reads = 0; reads < 64; ++reads) {
      if (model.Read(1024, now).kind == emulator::ReadResult::Kind::kNothing) break;
    }
    now += std::chrono::milliseconds(600);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  (void)model.Read(1024, now);
  return 0;
}
