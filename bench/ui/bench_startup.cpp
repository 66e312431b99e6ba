// Start-up of the real tessera: from starting the process to the main
// window shown with its printer list filled (the program's debug line
// "main window shown"), under a private Xvfb. Twenty starts; the median is
// the figure. Build it in a Release tree (cmake --preset release).
//
// The printer list comes from whatever spooler CUPS_SERVER names (none: the
// list says no printer is registered).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <spawn.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts `argv` with `env` added, stdout (and stderr) into a pipe.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* out_fd,
            bool with_stderr = true) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (with_stderr) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> all_env = env;
  for (char** e = environ; *e != nullptr; ++e) all_env.emplace_back(*e);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : all_env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  *out_fd = fds[0];
  return pid;
}

// Reads until `marker` shows up (true) or the pipe closes / 30 s pass.
bool WaitForLine(int fd, const std::string& marker, std::string& seen) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(marker) != std::string::npos) return true;
  }
  return false;
}

struct Display {
  Display() {
    int fd = -1;
    pid = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                &fd, false);
    std::string seen;
    WaitForLine(fd, "\n", seen);
    close(fd);
    name = ":" + seen.substr(0, seen.find('\n'));
    folder = fs::temp_directory_path() / ("bench_startup_" + std::to_string(getpid()));
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all);
    fs::create_directories(folder / "program");
    for (const auto& entry : fs::directory_iterator(PROJ_BIN_DIR)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("libWirelet.so", 0) == 0 || file == "wirelet.ini" ||
          file == "PrintEnergyTable.bin" || file == "tessera" || file == "locale" ||
          file == "translations") {
        fs::create_symlink(entry.path(), folder / "program" / file);
      }
    }
  }
  ~Display() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(folder);
  }
  pid_t pid = -1;
  std::string name;
  fs::path folder;
};

void StartUp(benchmark::State& state) {
  static Display display;
  const std::vector<std::string> env = {
      "DISPLAY=" + display.name,
      "QT_QPA_PLATFORM=xcb",
      "TESSERA_DEBUG=1",
      "XDG_RUNTIME_DIR=" + (display.folder / "run").string(),
      "TESSERA_PROGRAM_DIR=" + (display.folder / "program").string(),
      "ASAN_OPTIONS=detect_leaks=0",
      // 0: Japanese (Qt's own catalogue), 1: English (both of ours).
      state.range(0) == 0 ? "TESSERA_LANG=ja" : "TESSERA_LANG=en",
  };
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int fd = -1;
    const pid_t pid = Spawn({(display.folder / "program" / "tessera").string()}, env, &fd);
    std::string seen;
    const bool shown = WaitForLine(fd, "main window shown", seen);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fd);
    if (!shown) {
      state.SkipWithError(("no window: " + seen.substr(0, 400)).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
}

}  // namespace

BENCHMARK(StartUp)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
