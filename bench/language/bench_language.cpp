// What the English catalogue adds to a program's start: choosing the
// language with and without loading it, and tessera-cli run whole (spawn
// to exit) in Japanese, as it always started, and in English.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/language.h"

#include <spawn.h>

extern char** environ;

namespace {

void ChooseIn(benchmark::State& state, const char* language) {
  setenv("TESSERA_PROGRAM_DIR", PROJ_BIN_DIR, 1);
  for (auto _ : state) {
    auto chosen = platform::ChooseLanguage(std::string(language));
    if (!chosen) state.SkipWithError(chosen.error().detail.c_str());
    benchmark::DoNotOptimize(platform::Tr("データの受信が正常に終了しました。"));
  }
  platform::UseCatalogue(platform::Language::kJapanese, std::nullopt);
}

void BM_ChooseJapanese(benchmark::State& state) { ChooseIn(state, "ja"); }
void BM_ChooseEnglish(benchmark::State& state) { ChooseIn(state, "en"); }
BENCHMARK(BM_ChooseJapanese);
BENCHMARK(BM_ChooseEnglish);

// tessera-cli diff of two small setting files: parses its line, chooses the
// language, reads both files, prints the differing rows.
void RunCli(benchmark::State& state, const char* language) {
  const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const std::string a = folder + "/bench_language_a.ini";
  const std::string b = folder + "/bench_language_b.ini";
  std::ofstream(a) << "[PrintConcentration]\nHEAD1=5\n[ETC]\nVersion=6\n";
  std::ofstream(b) << "[PrintConcentration]\nHEAD1=9\n[ETC]\nVersion=6\n";
  const std::string cli = std::string(PROJ_BIN_DIR) + "/tessera-cli";
  std::vector<std::string> words = {cli, "diff", "--lang", language, a, b};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  unsetenv("TESSERA_PROGRAM_DIR");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start tessera-cli");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 5) {
      state.SkipWithError("tessera-cli diff did not find the difference");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  std::remove(a.c_str());
  std::remove(b.c_str());
}

void BM_CliStartJapanese(benchmark::State& state) { RunCli(state, "ja"); }
void BM_CliStartEnglish(benchmark::State& state) { RunCli(state, "en"); }
BENCHMARK(BM_CliStartJapanese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliStartEnglish)->Unit(benchmark::kMillisecond);

}  // namespace
