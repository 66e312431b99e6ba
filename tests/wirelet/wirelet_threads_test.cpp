// Transfers on one thread, close on another: no crash, no hang, no data
// race (this program also runs under ThreadSanitizer, label tsan).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "emulator/usb_printer.h"
#include "tests/wirelet/wirelet_fixture.h"

namespace {

using namespace wirelet_test;

const std::string kIdentification = "MFG:NORV;MDL:PLM730K;CLS:PRINTER;";

// A worker sends requests and reads replies as fast as it can while the main
// thread closes the library under it, round after round, at varying moments.
TEST(WireletThreads, SendAndReceiveAgainstClose) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  CloseAtEnd close_at_end;

  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Lib().open(nullptr), 0);
    std::atomic<bool> started{false};
    std::atomic<int> replies{0};
    std::thread worker([&] {
      std::array<std::uint8_t, 1024> buffer{};
      for (;;) {
        const std::int32_t sent = SendText(kSettingsRequest);
        started = true;
        if (sent < 0) break;
        const std::int32_t got = Lib().recv(buffer.data(), buffer.size(), 3000);
        if (got < 0) break;
        if (got > 0) ++replies;
      }
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    EXPECT_NE(Lib().close(), 0);
    worker.join();
    EXPECT_EQ(Lib().close(), 0);
    // What the worker left in the printer is not read by the next round.
    printer.model().ClearReplies();
  }
}

// A read waiting on a silent printer is cancelled by a close from another
// thread: the close does not wait out the read's 2000 ms, and the read ends.
TEST(WireletThreads, CloseCancelsAWaitingRead) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  CloseAtEnd close_at_end;
  ASSERT_EQ(Lib().open(nullptr), 0);

  std::atomic<bool> reading{false};
  std::int32_t got = 99;
  std::thread reader([&] {
    std::array<std::uint8_t, 64> buffer{};
    reading = true;
    got = Lib().recv(buffer.data(), buffer.size(), 3000);
  });
  while (!reading) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(Lib().close(), 0);
  reader.join();
  EXPECT_TRUE(got == 0 || got == -1) << got;
  EXPECT_EQ(SendText(kSettingsRequest), -1);
}

// The same for a write the printer never takes.
TEST(WireletThreads, CloseCancelsAStuckWrite) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  printer.model().AddFault({emulator::FaultKind::kHoldWrites, 0, {}, 0});
  CloseAtEnd close_at_end;
  ASSERT_EQ(Lib().open(nullptr), 0);

  std::atomic<bool> writing{false};
  std::int32_t sent = 99;
  std::thread writer([&] {
    writing = true;
    sent = SendText(std::string(1000, 'x'));
  });
  while (!writing) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(Lib().close(), 0);
  writer.join();
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(printer.DiscardedWrites(), 1);
}

}  // namespace
