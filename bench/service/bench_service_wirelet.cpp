// The log retrieval and the firmware send through the real transport:
// the workflows of link/service.h on the real libWirelet.so (bound as the
// program binds it), through libusb, against the virtual printer on
// umockdev's fake bus; each against the bare Wirelet calls it is made of.
// Run under umockdev-wrapper:
//   umockdev-wrapper build/release/bench/bench_service_wirelet
// Each iteration measures the workflow and then the bare calls, so both
// meet the same printer state; the counter `ratio` is workflow / bare.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include "emulator/usb_printer.h"
#include "link/binding.h"
#include "link/link.h"
#include "link/service.h"
#include "platform/container_id.h"
#include "platform/read_file.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kQueue[] = "plm730k";
constexpr char kSerial[] = "PLM0001";
constexpr std::size_t kLogSize = 32 * 1024;
constexpr std::size_t kImageSize = 999995;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Wirelet's C entry points, looked up in the library the process link bound.
struct Wirelet {
  printer_link::OpenUsbFunction open = nullptr;
  printer_link::SendUsbFunction send = nullptr;
  printer_link::RecvUsbFunction recv = nullptr;
  printer_link::CloseUsbFunction close = nullptr;
};

template <class Function>
Function Symbol(const char* name) {
  return reinterpret_cast<Function>(dlsym(printer_link::ProcessLink().handle(), name));
}

const Wirelet* Bind() {
  static const Wirelet* bound = []() -> const Wirelet* {
    if (!printer_link::loadDLL(fs::path(WIRELET_LIBRARY))) return nullptr;
    static Wirelet lib{Symbol<printer_link::OpenUsbFunction>("DLL_OpenUSB"),
                       Symbol<printer_link::SendUsbFunction>("DLL_SendUSB"),
                       Symbol<printer_link::RecvUsbFunction>("DLL_RecvUSB"),
                       Symbol<printer_link::CloseUsbFunction>("DLL_CloseUSB")};
    return &lib;
  }();
  return bound;
}

// A link on the bound library's entry points, with the queue's container
// identifier from a table instead of the spooler (the lookup is not what is
// measured, and no cupsd is needed); counts the transfers a workflow makes.
// It keeps the printer's record in `records`, as the program does, so a new
// link stands for a new run of the program.
class TableLink final : public printer_link::Link {
 public:
  TableLink(const Wirelet& lib, std::string container, const fs::path& records)
      : lib_(lib), container_(std::move(container)) {
    KeepSettleRecords(records);
  }
  int sends = 0;
  int recvs = 0;

 protected:
  std::optional<std::string> LookUp(std::string_view queue) override {
    if (queue != kQueue) return std::nullopt;
    return container_;
  }
  std::int32_t DoOpen(const char* container_id) override { return lib_.open(container_id); }
  std::int32_t DoSend(const unsigned char* data, std::uint32_t length) override {
    ++sends;
    return lib_.send(data, length);
  }
  std::int32_t DoRecv(unsigned char* buffer, std::uint32_t size,
                      std::uint16_t timeout_ms) override {
    ++recvs;
    return lib_.recv(buffer, size, timeout_ms);
  }
  void DoClose() override { lib_.close(); }

 private:
  const Wirelet& lib_;
  std::string container_;
};

// The virtual printer with the queue's identifier, and a link to it.
struct Bench {
  explicit Bench(const Wirelet& wirelet)
      : printer(Options()),
        link(std::in_place, wirelet, Container(), folder / "records"),
        lib(wirelet) {}
  static emulator::UsbOptions Options() {
    emulator::UsbOptions options;
    options.serial = kSerial;
    return options;
  }
  static std::string Uri() { return std::string("usb://NORV/PLM730K?serial=") + kSerial; }
  static std::string Container() { return *platform::ContainerIdFromDeviceUri(Uri()); }
  // The link of the next run of the program.
  void NextRun() { link.emplace(lib, Container(), folder / "records"); }

  testing_support::ScratchFolder folder{"bench-service"};
  emulator::VirtualUsbPrinter printer;
  std::optional<TableLink> link;
  const Wirelet& lib;
};

// Grows the printer's log to exactly `size` bytes of whole lines.
bool FillLog(emulator::PrinterModel& model, std::size_t size) {
  // A line is the 20-character time stamp, its text and CR LF.
  constexpr std::size_t kFrame = 22;
  for (unsigned n = 1; model.LogText().size() < size; ++n) {
    const std::size_t room = size - model.LogText().size();
    std::string text = "I 0240 FEED " + std::to_string(n % 1000) + "mm";
    if (room < 2 * (text.size() + kFrame)) {
      if (room <= kFrame) return false;
      text = "I 0241 FEED END";
      text.resize(room - kFrame, '.');
    }
    model.AppendLog(text);
  }
  return model.LogText().size() == size;
}

// One log request and its chunk through the bare entry points: the chunk's
// data length, or -1. Empty reads are retried five times, as the workflow
// reads.
int RawLogRoundTrip(const Wirelet& lib) {
  unsigned char buffer[1024];
  if (lib.send(printer_link::kLogRequest, sizeof printer_link::kLogRequest) != 3) return -1;
  for (int read = 0; read < 5; ++read) {
    const std::int32_t count = lib.recv(buffer, sizeof buffer, 3000);
    if (count < 0) return -1;
    if (count >= 6) return count - 6;
  }
  return -1;
}

void BM_GetLog(benchmark::State& state) {
  const Wirelet* lib = Bind();
  if (lib == nullptr) return state.SkipWithError("libWirelet.so not bound");
  Bench bench(*lib);
  if (!FillLog(bench.printer.model(), kLogSize)) return state.SkipWithError("log not filled");
  const std::string expected = bench.printer.model().LogText();
  const std::string container = bench.Container();

  // The first request of a run settles the link with one empty read (about
  // 2 s on this transport) unless the run before left the printer settled:
  // the first retrieval of a run without a record, then that of the next
  // run; measured once each, then left out.
  auto first_retrieval = [&](double& ms) {
    const auto start = Clock::now();
    auto first = printer_link::GetLog(*bench.link, kQueue, bench.folder.path());
    ms = Ms(Clock::now() - start);
    if (first.result != 1 || !first.file ||
        platform::ReadFile(*first.file).value_or("") != expected) {
      return false;
    }
    fs::remove(*first.file);
    return true;
  };
  double unknown_ms = 0;
  double first_ms = 0;
  if (!first_retrieval(unknown_ms)) return state.SkipWithError("the warm-up retrieval failed");
  bench.NextRun();
  if (!first_retrieval(first_ms)) return state.SkipWithError("the next run's retrieval failed");

  double workflow_ms = 0;
  double raw_ms = 0;
  double trips_ms = 0;
  int trips = 0;
  for (auto _ : state) {
    bench.link->sends = bench.link->recvs = 0;
    const auto start = Clock::now();
    auto outcome = printer_link::GetLog(*bench.link, kQueue, bench.folder.path());
    const auto workflow = Clock::now() - start;
    if (outcome.result != 1 || outcome.bytes != kLogSize || !outcome.file) {
      return state.SkipWithError("the retrieval failed");
    }
    fs::remove(*outcome.file);
    trips = bench.link->sends;

    // The same round trips straight through the C API: open, as many
    // request-and-chunk exchanges as the workflow made, close.
    const auto raw_start = Clock::now();
    if (lib->open(container.c_str()) != 0) return state.SkipWithError("open failed");
    const auto trips_start = Clock::now();
    std::size_t bytes = 0;
    for (int trip = 0; trip < trips; ++trip) {
      const int length = RawLogRoundTrip(*lib);
      if (length < 0) return state.SkipWithError("a raw round trip failed");
      bytes += static_cast<std::size_t>(length);
    }
    const auto trips_end = Clock::now();
    lib->close();
    const auto raw_end = Clock::now();
    if (bytes != kLogSize) return state.SkipWithError("the raw round trips lost bytes");

    state.SetIterationTime(std::chrono::duration<double>(workflow).count());
    workflow_ms += Ms(workflow);
    raw_ms += Ms(raw_end - raw_start);
    trips_ms += Ms(trips_end - trips_start);
  }
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["getlog_ms"] = benchmark::Counter(workflow_ms, avg);
  state.counters["raw_ms"] = benchmark::Counter(raw_ms, avg);
  state.counters["raw_trips_ms"] = benchmark::Counter(trips_ms, avg);
  state.counters["round_trips"] = trips;
  state.counters["recvs"] = bench.link->recvs;
  state.counters["unknown_getlog_ms"] = unknown_ms;
  state.counters["first_getlog_ms"] = first_ms;
  // The workflow against open, round trips, close; and against the round
  // trips alone.
  state.counters["ratio"] = workflow_ms / raw_ms;
  state.counters["ratio_trips"] = workflow_ms / trips_ms;
}
BENCHMARK(BM_GetLog)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The printer's status after a command: a 1-byte reply, or nothing.
std::optional<int> RawStatus(const Wirelet& lib) {
  unsigned char buffer[1024];
  for (int read = 0; read < 5; ++read) {
    const std::int32_t count = lib.recv(buffer, sizeof buffer, 3000);
    if (count < 0) return std::nullopt;
    if (count == 1) return static_cast<signed char>(buffer[0]);
  }
  return std::nullopt;
}

std::string ProgramData(const std::string& image) {
  char header[13];
  std::snprintf(header, sizeof header, "\x1b!%06zu;01,", image.size() + 4);
  return std::string(header, 12) + image;
}

// Timed: the program data command going out, from its first byte written to
// the last one taken (the workflow's progress reports bracket its writes),
// against one DLL_SendUSB of the same bytes. The whole update (open, start
// request and status, the image read, the command, its status, close) is
// reported beside it against the same exchanges made bare.
void BM_FirmwareSend(benchmark::State& state) {
  const Wirelet* lib = Bind();
  if (lib == nullptr) return state.SkipWithError("libWirelet.so not bound");
  Bench bench(*lib);
  std::mt19937 random(730);
  std::string images[2];
  for (std::string& image : images) {
    image.resize(kImageSize);
    std::generate(image.begin(), image.end(), [&] { return static_cast<char>(random()); });
  }
  bench.folder.Write(printer_link::kFlashA, images[0]);
  bench.folder.Write(printer_link::kFlashB, images[1]);
  const std::string folder = bench.folder.path().string();
  const std::string container = bench.Container();

  Clock::time_point first_write;
  Clock::time_point last_write;
  printer_link::FirmwareHooks hooks;
  hooks.progress = [&](std::size_t sent, std::size_t total) {
    if (sent == 0) first_write = Clock::now();
    if (sent == total) last_write = Clock::now();
  };
  // Settles the link (see BM_GetLog).
  if (!printer_link::UpdateFirmware(*bench.link, kQueue, folder, hooks).updated) {
    return state.SkipWithError("the warm-up update failed");
  }

  double send_ms = 0;
  double raw_send_ms = 0;
  double update_ms = 0;
  double raw_update_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto outcome = printer_link::UpdateFirmware(*bench.link, kQueue, folder, hooks);
    const auto end = Clock::now();
    if (!outcome.updated) return state.SkipWithError("the update failed");

    const auto raw_start = Clock::now();
    if (lib->open(container.c_str()) != 0) return state.SkipWithError("open failed");
    if (lib->send(printer_link::kStartRequest, sizeof printer_link::kStartRequest) != 12) {
      return state.SkipWithError("start request not sent");
    }
    const std::optional<int> slot = RawStatus(*lib);
    if (slot != 'A' && slot != 'B') return state.SkipWithError("start refused");
    const std::string command = ProgramData(images[*slot == 'A' ? 1 : 0]);
    const auto write_start = Clock::now();
    const std::int32_t written = lib->send(reinterpret_cast<const unsigned char*>(command.data()),
                                           static_cast<std::uint32_t>(command.size()));
    const auto write_end = Clock::now();
    const std::optional<int> status = RawStatus(*lib);
    lib->close();
    const auto raw_end = Clock::now();
    if (written != static_cast<std::int32_t>(command.size()) || status != 0) {
      return state.SkipWithError("the raw program data command failed");
    }

    state.SetIterationTime(std::chrono::duration<double>(last_write - first_write).count());
    send_ms += Ms(last_write - first_write);
    raw_send_ms += Ms(write_end - write_start);
    update_ms += Ms(end - start);
    raw_update_ms += Ms(raw_end - raw_start);
  }
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["send_ms"] = benchmark::Counter(send_ms, avg);
  state.counters["raw_send_ms"] = benchmark::Counter(raw_send_ms, avg);
  state.counters["ratio"] = send_ms / raw_send_ms;
  state.counters["update_ms"] = benchmark::Counter(update_ms, avg);
  state.counters["raw_update_ms"] = benchmark::Counter(raw_update_ms, avg);
  state.counters["update_ratio"] = update_ms / raw_update_ms;
}
BENCHMARK(BM_FirmwareSend)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
