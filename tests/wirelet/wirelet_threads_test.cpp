// Transfers on one thread, close on another: no crash, no hang, no data
// race (this program also runs under ThreadSanitizer, label tsan).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "emulator/usb_printer.h"
#include "platform/container_id.h"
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

// Two printers open at once, each on a link of its own and a thread of its
// own: every exchange gets its own printer's whole reply.
TEST(WireletThreads, TwoLinksExchangeAtOnce) {
  WriteIni(IniListing(kIdentification));
  emulator::Testbed testbed;
  emulator::VirtualUsbPrinter first(testbed, {.serial = "NV730K0001"});
  emulator::VirtualUsbPrinter second(testbed, {.serial = "NV730K0002"});
  void* library = dlopen((LibFolder() / "libWirelet.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  struct Link;
  using NewFn = Link* (*)();
  using FreeFn = void (*)(Link*);
  using OpenOnFn = std::int32_t (*)(Link*, const char*);
  using SendOnFn = std::int32_t (*)(Link*, const std::uint8_t*, std::uint32_t);
  using RecvOnFn = std::int32_t (*)(Link*, std::uint8_t*, std::uint32_t, std::uint16_t);
  const auto make = reinterpret_cast<NewFn>(dlsym(library, "DLL_NewLink"));
  const auto release = reinterpret_cast<FreeFn>(dlsym(library, "DLL_FreeLink"));
  const auto open = reinterpret_cast<OpenOnFn>(dlsym(library, "DLL_OpenUSBOn"));
  const auto send = reinterpret_cast<SendOnFn>(dlsym(library, "DLL_SendUSBOn"));
  const auto recv = reinterpret_cast<RecvOnFn>(dlsym(library, "DLL_RecvUSBOn"));
  ASSERT_TRUE(make && release && open && send && recv);

  auto exchange = [&](const std::string& serial, int& whole) {
    const auto container =
        platform::ContainerIdFromDeviceUri("usb://NORV/PLM730K?serial=" + serial);
    Link* link = make();
    if (container && open(link, container->c_str()) == 0) {
      for (int round = 0; round < 20; ++round) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(kSettingsRequest.data());
        if (send(link, bytes, static_cast<std::uint32_t>(kSettingsRequest.size())) < 0) break;
        std::array<std::uint8_t, 4096> buffer{};
        std::size_t got = 0;
        while (got < kSettingsReplySize) {
          const std::int32_t count =
              recv(link, buffer.data() + got, static_cast<std::uint32_t>(buffer.size() - got), 0);
          if (count <= 0) break;
          got += static_cast<std::size_t>(count);
        }
        whole += got == kSettingsReplySize;
      }
    }
    release(link);
  };
  int first_whole = 0;
  int second_whole = 0;
  std::thread one(exchange, "NV730K0001", std::ref(first_whole));
  std::thread two(exchange, "NV730K0002", std::ref(second_whole));
  one.join();
  two.join();
  EXPECT_EQ(first_whole, 20);
  EXPECT_EQ(second_whole, 20);
  EXPECT_EQ(first.model().ReceivedCommands().size(), 20u);
  EXPECT_EQ(second.model().ReceivedCommands().size(), 20u);
}

}  // namespace
