// TCX_x64.dll, built from the same sources with mingw-w64, run under Wine:
// its test program (tcx_probe.exe) loads it as the printing component does,
// and what it gets must equal what libTCX_x64.so gives on Linux, bit for
// bit. Needs the Windows build (tools/build-windows) and wine64; without
// them every test is skipped with the reason. Wine's prefix is a throwaway
// folder made for this run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "tests/converter/windows/probe.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunChild;

constexpr char kConditionFile[] = "PrintingCondition.dat";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the program's text mode
    lines.push_back(line);
  }
  return lines;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first program of `names` found in PATH or at one of `places`.
fs::path FindProgram(std::initializer_list<const char*> names,
                     std::initializer_list<const char*> places) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::vector<fs::path> candidates;
  for (std::string folder; std::getline(folders, folder, ':');) {
    for (const char* name : names) candidates.push_back(fs::path(folder) / name);
  }
  for (const char* place : places) candidates.emplace_back(place);
  for (const fs::path& candidate : candidates) {
    if (!candidate.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Z: is the root of the Unix file system in every Wine prefix.
std::string WindowsPath(const fs::path& unix_path) {
  std::string text = "Z:" + fs::absolute(unix_path).lexically_normal().string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// libTCX_x64.so from a folder of the test's choosing, through dlopen.
class LinuxLibrary {
 public:
  explicit LinuxLibrary(const fs::path& file)
      : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ != nullptr) {
      api_.convert = reinterpret_cast<decltype(api_.convert)>(dlsym(handle_, "tcx_convert"));
      api_.release = reinterpret_cast<decltype(api_.release)>(dlsym(handle_, "tcx_free"));
    }
  }
  ~LinuxLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LinuxLibrary(const LinuxLibrary&) = delete;
  LinuxLibrary& operator=(const LinuxLibrary&) = delete;
  bool ok() const { return api_.convert != nullptr && api_.release != nullptr; }
  const tcx_probe::Api& api() const { return api_; }

 private:
  void* handle_;
  tcx_probe::Api api_;
};

// Memory whose next page cannot be touched, as the program's VirtualAlloc.
class Guard {
 public:
  ~Guard() { Drop(); }
  const uint8_t* Place(const std::vector<uint8_t>& bytes) {
    Drop();
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (bytes.size() + page - 1) / page;
    size_ = (pages + 1) * page;
    void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    base_ = static_cast<uint8_t*>(map);
    mprotect(base_ + pages * page, page, PROT_NONE);
    uint8_t* data = base_ + pages * page - bytes.size();
    std::copy(bytes.begin(), bytes.end(), data);
    return data;
  }

 private:
  void Drop() {
    if (base_ != nullptr) munmap(base_, size_);
    base_ = nullptr;
  }
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
};

class WineDll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path build = TCX_WINDOWS_BUILD_DIR;
    wine_ = FindProgram({"wine64"}, {"/usr/lib/wine/wine64"});
    if (wine_.empty()) {
      skip_ = "wine64 is not installed (Debian package wine64, in tools/packages-tests.txt)";
      return;
    }
    for (const char* file : {"TCX_x64.dll", "tcx_probe.exe", "tcx_link_check.exe"}) {
      if (!fs::exists(build / file)) {
        skip_ = (build / file).string() +
                " is missing: build it with tools/build-windows (needs the Debian package "
                "g++-mingw-w64-x86-64-posix)";
        return;
      }
    }
    dll_ = build / "TCX_x64.dll";
    probe_ = build / "tcx_probe.exe";
    link_check_ = build / "tcx_link_check.exe";
    std::string pattern = (fs::temp_directory_path() / "wine-prefix-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    prefix_ = pattern;
    std::fprintf(stderr,
                 "wine: making a throwaway prefix in %s (the first start takes up to a minute)\n",
                 prefix_.c_str());
    auto boot = Wine({"wineboot", "-i"});
    ASSERT_EQ(boot.status, 0) << "wineboot failed:\n" << boot.err;
    // A server that stays up spares every program its start (seconds each).
    server_ = FindProgram({"wineserver"}, {"/usr/lib/wine/wineserver64"});
    // It outlives this call, so it must not hold the call's pipes.
    if (!server_.empty()) {
      testing_support::RunShell("exec '" + server_.string() + "' -p </dev/null >/dev/null 2>&1",
                                Options());
    }
    std::fprintf(stderr, "wine: the prefix is ready\n");
  }

  static void TearDownTestSuite() {
    if (prefix_.empty()) return;
    if (!server_.empty()) {
      RunChild({server_, "-k"}, Options());
      RunChild({server_, "-w"}, Options());
    }
    std::error_code ec;
    fs::remove_all(prefix_, ec);
    prefix_.clear();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }

  static testing_support::ChildOptions Options() {
    testing_support::ChildOptions options;
    // No display, no installers for .NET or HTML, no menu entries, no
    // debug chatter; what Wine would put in the user's folders goes to the
    // prefix.
    options.env = {"WINEPREFIX=" + prefix_.string(),
                   "WINEARCH=win64",
                   "WINEDEBUG=-all",
                   "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d",
                   "XDG_CONFIG_HOME=" + (prefix_ / "xdg-config").string(),
                   "XDG_DATA_HOME=" + (prefix_ / "xdg-data").string(),
                   "XDG_CACHE_HOME=" + (prefix_ / "xdg-cache").string(),
                   "DISPLAY",
                   "WAYLAND_DISPLAY"};
    return options;
  }

  // A Windows program under Wine; a program that hangs is ended after two
  // minutes (the whole test program runs in seconds). Its outputs go
  // through files: the services Wine starts live on with the prefix's
  // server and would hold a pipe open.
  static testing_support::ChildResult Wine(const std::vector<std::string>& args) {
    std::string command = "exec timeout 120 " + Quote(wine_.string());
    for (const std::string& arg : args) command += " " + Quote(arg);
    const fs::path out = prefix_ / "run.out", err = prefix_ / "run.err";
    command += " </dev/null >" + Quote(out.string()) + " 2>" + Quote(err.string());
    testing_support::ChildResult result = testing_support::RunShell(command, Options());
    result.out = ReadAll(out);
    result.err += ReadAll(err);
    return result;
  }

  static std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  static testing_support::ChildResult Probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {probe_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Wine(argv);
  }

  // A folder holding both libraries, so that both read the same
  // condition file there.
  static void PutLibraries(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(dll_, folder / "TCX_x64.dll");
    fs::copy_file(TCX_LIBRARY_FILE, folder / "libTCX_x64.so");
  }

  static inline std::string skip_;
  static inline fs::path wine_, server_, dll_, probe_, link_check_, prefix_;
};

TEST_F(WineDll, ExportsTheTwoFunctionsAndNeedsOnlyWindows) {
  auto dump = RunChild({"objdump", "-p", dll_});
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::set<std::string> exports, imports;
  bool in_names = false;
  for (const std::string& line : Lines(dump.out)) {
    // The names follow this heading, one "\t[   n] name" a line.
    if (line == "[Ordinal/Name Pointer] Table") {
      in_names = true;
      continue;
    }
    if (in_names && line.rfind("\t[", 0) == 0) {
      exports.insert(line.substr(line.rfind(' ') + 1));
    } else {
      in_names = false;
    }
    if (auto at = line.find("DLL Name: "); at != std::string::npos) {
      imports.insert(line.substr(at + 10));
    }
  }
  EXPECT_EQ(exports, (std::set<std::string>{"tcx_convert", "tcx_free"})) << dump.out;
  // The compiler's runtime is linked in: no libstdc++, libgcc or winpthread DLL.
  EXPECT_EQ(imports, (std::set<std::string>{"KERNEL32.dll", "msvcrt.dll"})) << dump.out;
}

TEST_F(WineDll, ContentSetEqualsLinuxBitForBit) {
  testing_support::ScratchFolder folder("wine-content");
  PutLibraries(folder / "lib");
  fs::create_directories(folder / "planes");
  auto run = Probe(
      {"content", WindowsPath(folder / "lib" / "TCX_x64.dll"), WindowsPath(folder / "planes")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  const std::vector<tcx_probe::Content> set = tcx_probe::ContentSet();
  ASSERT_EQ(lines.size(), set.size()) << run.out;

  LinuxLibrary linux_library(folder / "lib" / "libTCX_x64.so");
  ASSERT_TRUE(linux_library.ok()) << dlerror();
  for (size_t i = 0; i < set.size(); ++i) {
    SCOPED_TRACE(set[i].name);
    const std::vector<uint8_t> bytes =
        converter_content::Make(set[i].width, set[i].height, set[i].label);
    const RasterImage input{bytes.data(), set[i].width, set[i].height, set[i].order};
    PlaneImage* result = nullptr;
    const int32_t rc = linux_library.api().convert(&input, &result);
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(lines[i], set[i].name + ": input=" +
                            tcx_probe::Hex(tcx_probe::Hash(bytes.data(), bytes.size())) + " " +
                            tcx_probe::Describe(rc, result));
    const std::string planes = ReadAll(folder / "planes" / (set[i].name + ".planes"));
    const std::string expected(reinterpret_cast<const char*>(result->planes),
                               result->bookkeeping.bufferSize);
    ASSERT_EQ(planes.size(), expected.size());
    const auto differ = std::mismatch(planes.begin(), planes.end(), expected.begin());
    if (differ.first != planes.end()) {
      const size_t at = size_t(differ.first - planes.begin());
      const size_t row = at / result->bytesPerRow;
      ADD_FAILURE() << "first different byte " << at << ": image row " << row / 2
                    << ", print block " << row % 2 + 1 << ", pixels from "
                    << (at % result->bytesPerRow) * 8;
    }
    linux_library.api().release(result);
  }
}

TEST_F(WineDll, HostileInputsAsOnLinux) {
  testing_support::ScratchFolder folder("wine-hostile");
  PutLibraries(folder.path());
  auto run = Probe({"hostile", WindowsPath(folder / "TCX_x64.dll")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  LinuxLibrary linux_library(folder / "libTCX_x64.so");
  ASSERT_TRUE(linux_library.ok()) << dlerror();
  Guard guard;
  const std::vector<std::string> expected = tcx_probe::HostileReport(
      linux_library.api(), [&](const std::vector<uint8_t>& bytes) { return guard.Place(bytes); });
  const std::vector<std::string> got = Lines(run.out);
  ASSERT_EQ(got.size(), expected.size()) << run.out;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
  // The interface's own examples, beyond being equal on both sides.
  const std::string one =
      "rc=1 bytesPerRow=1 height=1 planeCount=2 width=1 bytesPerRow2=1 "
      "height2=1 bufferSize=2 planes=buffer owner=self hash=";
  const uint8_t rgb[2] = {0x80, 0x00}, bgr[2] = {0x00, 0x80};
  auto find = [&](const std::string& name) {
    for (const std::string& line : got) {
      if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    }
    return std::string();
  };
  EXPECT_EQ(find("1x1 rgb (200,50,50)"), one + tcx_probe::Hex(tcx_probe::Hash(rgb, 2)));
  EXPECT_EQ(find("1x1 bgr (200,50,50)"), one + tcx_probe::Hex(tcx_probe::Hash(bgr, 2)));
  EXPECT_EQ(find("null result"), "rc=0");
  EXPECT_EQ(find("width 1 height 2^32-1"), "first rc=1, then rc=0 variable=null");
  EXPECT_EQ(find("foreign record"), "rc=0 variable=null height=7");
}

// The condition file's rules: what it holds, when it is damaged, and when
// something that is no file takes its place. Both libraries share each
// folder; the DLL must see exactly what the shared object sees.
TEST_F(WineDll, ConditionFileRulesAsOnLinux) {
  testing_support::ScratchFolder folder("wine-conditions");
  enum Expect { kDefaults, kRead };
  struct Case {
    std::string name;
    Expect expect;
    std::function<void(const fs::path& file)> make;  // nothing: no file
  };
  auto text = [](std::string bytes) {
    return [bytes](const fs::path& file) { std::ofstream(file, std::ios::binary) << bytes; };
  };
  const std::string all =
      "[HEAD1]\r\nR_MIN=120\r\nR_MAX=250\r\nG_MIN=5\r\nG_MAX=140\r\nB_MIN=10\r\nB_MAX=130\r\n"
      "[HEAD2]\r\nR_MIN=3\r\nR_MAX=90\r\nG_MIN=7\r\nG_MAX=200\r\nB_MIN=1\r\nB_MAX=240\r\n"
      "[COMMON]\r\nTHINNING=1\r\nSWAP=0\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[HEAD2]\r\nR_MAX=0\r\n")) utf16 += std::string{c, '\0'};
  std::string big = "[HEAD2]\r\nR_MAX=0\r\n;";
  big.resize(size_t{1} << 20, 'x');  // a profile's cap exactly
  std::string garbage;
  std::mt19937 random(17);
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>(random() & 0xFF);
  garbage += "\r\n[HEAD2]\r\nR_MAX=5\r\n";
  const std::vector<Case> cases = {
      {"missing", kDefaults, nullptr},
      {"every key", kRead, text(all)},
      {"HEAD2 R_MAX 0", kRead, text("[HEAD2]\r\nR_MAX=0\r\n")},
      {"-1 and 256 keep the defaults", kDefaults,
       text("[HEAD2]\r\nR_MAX=-1\r\n[HEAD1]\r\nR_MIN=256\r\n")},
      {"numbers past 64 bits", kDefaults,
       text("[HEAD2]\r\nR_MAX=99999999999999999999999\r\nG_MAX=-99999999999999999999\r\n")},
      {"text, empty and partly numeric values", kRead,
       text("[HEAD1]\r\nR_MIN=abc\r\nG_MAX=\r\nB_MAX=12abc\r\n")},
      {"quotes, blanks, case, LF only", kRead,
       text("[head2]\n  r_max =  '40'  \nG_MIN=\"9\"\n[HEAD1]\nR_MIN=\t101")},
      {"first section of a name counts", kRead,
       text("[HEAD2]\r\nR_MAX=50\r\n[HEAD2]\r\nR_MAX=60\r\nG_MAX=70\r\n")},
      {"byte order mark", kRead, text("\xEF\xBB\xBF[HEAD2]\r\nR_MAX=0\r\n")},
      {"UTF-16LE", kRead, text(utf16)},
      {"UTF-16LE cut short", kDefaults, text(utf16.substr(0, utf16.size() - 1))},
      {"CP932 comment", kRead,
       text("; \x88\xf3\x8d\xfc\x8f\xf0\x8c\x8f\r\n[HEAD2]\r\nR_MAX=0\r\n")},
      {"byte CP932 lacks", kRead, text("; \x80\xA0\xFD\r\n[HEAD2]\r\nR_MAX=0\r\n")},
      {"random bytes, then keys", kRead, text(garbage)},
      {"a mebibyte", kRead, text(big)},
      {"a byte past a mebibyte", kDefaults, text(big + "x")},
      {"a folder", kDefaults, [](const fs::path& file) { fs::create_directory(file); }},
      {"a FIFO", kDefaults, [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"a link to /dev/zero", kDefaults,
       [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"a dangling link", kDefaults,
       [](const fs::path& file) { fs::create_symlink(file.parent_path() / "gone", file); }},
      {"a link to a file", kRead,
       [](const fs::path& file) {
         std::ofstream(file.parent_path() / "real.dat", std::ios::binary)
             << "[HEAD1]\r\nG_MAX=255\r\n";
         fs::create_symlink("real.dat", file);
       }},
  };
  std::vector<fs::path> folders;
  std::vector<std::string> args = {"conditions"};
  for (size_t i = 0; i < cases.size(); ++i) {
    // One folder with a Japanese name: the DLL's path is wide text.
    const fs::path place =
        folder / (i == 2 ? "\xe5\x8d\xb0\xe5\x88\xb7" : "case" + std::to_string(i));
    PutLibraries(place);
    if (cases[i].make) cases[i].make(place / kConditionFile);
    folders.push_back(place);
    args.push_back(WindowsPath(place / "TCX_x64.dll"));
  }
  auto run = Probe(args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> got = Lines(run.out);
  ASSERT_EQ(got.size(), cases.size()) << run.out;

  std::string defaults;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    LinuxLibrary linux_library(folders[i] / "libTCX_x64.so");
    ASSERT_TRUE(linux_library.ok()) << dlerror();
    const std::string expected = tcx_probe::ConditionReport(linux_library.api());
    if (i == 0) defaults = expected;
    EXPECT_EQ(got[i], std::to_string(i) + ": " + expected);
    if (cases[i].expect == kDefaults) {
      EXPECT_EQ(expected, defaults);
    } else {
      EXPECT_NE(expected, defaults);
    }
  }
}

// The DLL's own path must be shorter than 128 characters; a longer one makes
// the DLL refuse to load (ERROR_DLL_INIT_FAILED).
TEST_F(WineDll, PathOfTheDllShorterThan128Characters) {
  testing_support::ScratchFolder folder("wine-path");
  const std::string base = WindowsPath(folder.path()) + "\\";
  const std::string file = "\\TCX_x64.dll";
  std::map<size_t, std::string> expected = {
      {126, "loaded"}, {127, "loaded"}, {128, "refused error=1114"}, {200, "refused error=1114"}};
  for (const auto& [length, outcome] : expected) {
    SCOPED_TRACE(length);
    ASSERT_GT(length, base.size() + file.size());
    const std::string name(length - base.size() - file.size(), 'd');
    fs::create_directories(folder / name);
    fs::copy_file(dll_, folder / name / "TCX_x64.dll");
    const std::string path = base + name + file;
    ASSERT_EQ(path.size(), length);
    auto run = Probe({"load", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out), std::vector<std::string>{outcome});
  }
}

// Every kernel this CPU offers, called under the Windows calling convention
// (where the stack keeps 16-byte alignment only), against the scalar one.
TEST_F(WineDll, EveryKernelAsTheScalarOne) {
  auto run = Probe({"kernels"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  std::fprintf(stderr, "under Wine: %s\n", lines[0].c_str());
  for (size_t i = 1; i < lines.size(); ++i) {
    const bool same = lines[i].find(": 20 of 20 rasters") != std::string::npos;
    EXPECT_TRUE(same || lines[i].find("not supported here") != std::string::npos) << lines[i];
  }
}

// A caller that links the import library rather than loading by name.
TEST_F(WineDll, ImportLibraryLinks) {
  testing_support::ScratchFolder folder("wine-link");
  fs::copy_file(dll_, folder / "TCX_x64.dll");
  fs::copy_file(link_check_, folder / "tcx_link_check.exe");
  auto run = Wine({(folder / "tcx_link_check.exe").string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const uint8_t planes[2] = {0x80, 0x00};
  EXPECT_EQ(Lines(run.out),
            std::vector<std::string>{"rc=1 bytesPerRow=1 height=1 planeCount=2 width=1 "
                                     "bytesPerRow2=1 height2=1 bufferSize=2 planes=buffer "
                                     "owner=self hash=" +
                                     tcx_probe::Hex(tcx_probe::Hash(planes, 2))});
}

}  // namespace
