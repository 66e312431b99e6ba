// Guessing a four-digit access code through the tools: every try goes
// through protocol::AccessCodes::Try, as the window and tessera-cli do.
//
// BM_OneTry: the cost of one try (the record and the slow hash).
// BM_ParallelGuessing/N: N processes guess at once for a few seconds with
// the real wait; the counter "tries" is how many codes they got to try.
// BM_AllFourDigitCodes: the least time to try all 10,000 codes, from the
// wait the record enforces between tries (the lock puts every process in
// one queue, and the record outlives restarts) plus the measured try cost;
// "days" is that time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include "protocol/access_codes.h"

namespace {

namespace fs = std::filesystem;
using protocol::AccessCodeKind;
using protocol::AccessCodes;
using Outcome = protocol::AccessTry::Outcome;

fs::path Scratch(const char* name) {
  fs::path folder = fs::temp_directory_path() /
                    ("bench_access_" + std::string(name) + "_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string Code(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", n % 10000);
  return text;
}

double g_try_seconds = 0;

void BM_OneTry(benchmark::State& state) {
  const fs::path folder = Scratch("one");
  const AccessCodes codes(folder / "AccessCode.dat");
  int n = 0;
  const auto no_wait = [](int) { return std::chrono::milliseconds(0); };
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(codes.Try(AccessCodeKind::kCounter, Code(n++), no_wait));
  }
  g_try_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
  fs::remove_all(folder);
}
BENCHMARK(BM_OneTry)->Unit(benchmark::kMillisecond);

void BM_ParallelGuessing(benchmark::State& state) {
  const int processes = static_cast<int>(state.range(0));
  constexpr auto kWindow = std::chrono::seconds(8);
  for (auto _ : state) {
    const fs::path folder = Scratch("parallel");
    std::vector<pid_t> children;
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    for (int p = 0; p < processes; ++p) {
      const pid_t child = fork();
      if (child == 0) {
        close(fds[0]);
        const AccessCodes codes(folder / "AccessCode.dat");
        const auto until = std::chrono::steady_clock::now() + kWindow;
        int tried = 0;
        for (int n = p; std::chrono::steady_clock::now() < until; n += processes) {
          const protocol::AccessTry result = codes.Try(AccessCodeKind::kCounter, Code(n + 1));
          if (result.outcome == Outcome::kWrong || result.outcome == Outcome::kMatched) {
            ++tried;
          } else if (result.outcome == Outcome::kWait) {
            n -= processes;  // this code is still to be tried
            // A guesser polls; it cannot get in before the wait is over.
            usleep(20000);
          }
        }
        (void)!write(fds[1], &tried, sizeof tried);
        _exit(0);
      }
      children.push_back(child);
    }
    close(fds[1]);
    int total = 0;
    int tried = 0;
    while (read(fds[0], &tried, sizeof tried) == static_cast<ssize_t>(sizeof tried)) total += tried;
    close(fds[0]);
    for (pid_t child : children) waitpid(child, nullptr, 0);
    state.counters["tries"] = total;
    state.counters["window_s"] = static_cast<double>(kWindow.count());
    fs::remove_all(folder);
  }
}
BENCHMARK(BM_ParallelGuessing)->Arg(1)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AllFourDigitCodes(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = 0;
    // The n-th wrong code makes the next try wait AccessDelay(n).
    for (int n = 1; n < 10000; ++n) {
      seconds += std::chrono::duration<double>(protocol::AccessDelay(n)).count();
    }
    seconds += 10000 * g_try_seconds;
    benchmark::DoNotOptimize(seconds);
    state.counters["days"] = seconds / 86400.0;
  }
}
BENCHMARK(BM_AllFourDigitCodes)->Iterations(1);

}  // namespace
