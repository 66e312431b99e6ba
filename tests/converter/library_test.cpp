// libTCX_x64.so itself, loaded with dlopen from a private folder that holds
// a copy of it and, per test, a condition file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/core.h"
#include "converter/tcx_x64.h"
#include "support/child_process.h"
#include "tests/converter/support.h"

// Tests the built library from outside, through the two functions that dlsym finds in it. The
// library looks for PrintingCondition.dat in its own folder, so the suite loads a copy from a
// private folder where tests can write that file. It is loaded once for all tests, while the
// condition file is removed after each. Results are compared with planes worked out by hand or
// with the reference from the test support code. A result is released by tcx_free or by a later
// tcx_convert on the same variable, and the tests use both ways.
extern "C" int TcxHeaderSizesFromC(void);

namespace {

namespace fs = std::filesystem;
using converter_test::BytesPerRowOf;
using converter_test::StrideOf;

class Library : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("converter_library_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(TCX_LIBRARY_FILE, folder_ / "libTCX_x64.so");
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the library's names from serving other lookups in this program.
    handle_ = dlopen((folder_ / "libTCX_x64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    // dlsym gives null for a name that is not exported. That is caught in SetUp, which stops the
    // test before its body calls through the pointer.
    convert_ = reinterpret_cast<decltype(convert_)>(dlsym(handle_, "tcx_convert"));
    free_ = reinterpret_cast<decltype(free_)>(dlsym(handle_, "tcx_free"));
  }
  static void TearDownTestSuite() {
    if (handle_ != nullptr) dlclose(handle_);
    fs::remove_all(folder_);
  }
  void SetUp() override {
    ASSERT_NE(convert_, nullptr);
    ASSERT_NE(free_, nullptr);
  }
  // Does nothing when the test wrote no file. Without it the next test would start with this one's
  // windows.
  void TearDown() override { fs::remove(folder_ / "PrintingCondition.dat"); }

  static void WriteConditions(const std::string& text) {
    std::ofstream(folder_ / "PrintingCondition.dat", std::ios::binary) << text;
  }
  // Planes of one row of pixels through the library; empty when refused.
  static std::vector<uint8_t> Convert(std::vector<uint8_t> pixels, uint32_t width, int32_t order) {
    // Pads the row to the stride the library reads: one pixel is 3 bytes and becomes 4.
    pixels.resize(StrideOf(width));
    const RasterImage input{pixels.data(), width, 1, order};
    PlaneImage* result = nullptr;
    if (convert_(&input, &result) != 1) return {};
    // Copied before free_, which releases the planes. The height is 1, so the two planes are 2 *
    // bytesPerRow bytes.
    std::vector<uint8_t> planes(result->planes, result->planes + 2 * result->bytesPerRow);
    free_(result);
    return planes;
  }

  static inline fs::path folder_;
  static inline void* handle_ = nullptr;
  static inline int32_t (*convert_)(const RasterImage*, PlaneImage**) = nullptr;
  static inline void (*free_)(PlaneImage*) = nullptr;
};

TEST_F(Library, ExportsExactlyTheTwoFunctions) {
  auto nm = testing_support::RunChild({"nm", "-D", "--defined-only", folder_ / "libTCX_x64.so"});
  if (nm.status != 0) GTEST_SKIP() << "nm (binutils) is not available: " << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string text; std::getline(lines, text);) {
    // The name is what follows the last blank of a line from nm. Comparing whole sets makes an
    // extra export fail as well as a missing one.
    names.insert(text.substr(text.rfind(' ') + 1));
  }
  EXPECT_EQ(names, (std::set<std::string>{"tcx_convert", "tcx_free"}));
}

TEST_F(Library, LayoutSeenFromCAndFromTheCaller) {
  // The C function packs two numbers in one: RasterImage is 24 bytes, and bufferSize lies 52 bytes
  // into PlaneImage.
  EXPECT_EQ(TcxHeaderSizesFromC(), 24 * 1000 + 52);
  uint8_t pixels[4] = {200, 50, 50, 0};
  const RasterImage input{pixels, 1, 1, 1};
  PlaneImage* result = nullptr;
  ASSERT_EQ(convert_(&input, &result), 1);
  // Read the record as bytes, as an outside caller does.
  const auto* bytes = reinterpret_cast<const uint8_t*>(result);
  // The value passed in only sets the type and is overwritten. Copying with memcpy reads a field
  // at a bare offset without alignment or aliasing trouble.
  auto field = [&](size_t offset, auto value) {
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  };
  EXPECT_EQ(field(0, static_cast<uint8_t*>(nullptr)), field(32, static_cast<uint8_t*>(nullptr)));
  EXPECT_EQ(field(8, uint32_t{}), 1u);
  EXPECT_EQ(field(12, uint32_t{}), 1u);
  EXPECT_EQ(bytes[16], 2);
  EXPECT_EQ(field(24, static_cast<const void*>(nullptr)), static_cast<const void*>(result));
  EXPECT_EQ(field(40, uint32_t{}), 1u);
  EXPECT_EQ(field(44, uint32_t{}), 1u);
  EXPECT_EQ(field(48, uint32_t{}), 1u);
  EXPECT_EQ(field(52, uint32_t{}), 2u);
  EXPECT_EQ(result->planes[0], 0x80);
  EXPECT_EQ(result->planes[1], 0x00);
  free_(result);
}

TEST_F(Library, BothReleasePathsAndRefusals) {
  uint8_t pixels[4] = {200, 50, 50, 0};
  const RasterImage input{pixels, 1, 1, 1};
  const RasterImage empty{pixels, 1, 0, 1};
  PlaneImage* result = nullptr;
  free_(nullptr);
  EXPECT_EQ(convert_(&input, nullptr), 0);
  EXPECT_EQ(convert_(nullptr, &result), 0);  // null stays null
  EXPECT_EQ(result, nullptr);

  ASSERT_EQ(convert_(&input, &result), 1);
  free_(result);  // first path
  // free_ cannot clear the caller's variable. Left as it was, the next convert_ would take the
  // freed record for an earlier result and release it again.
  result = nullptr;

  ASSERT_EQ(convert_(&input, &result), 1);
  ASSERT_EQ(convert_(&input, &result), 1);   // releases the first result
  EXPECT_EQ(convert_(nullptr, &result), 0);  // second path
  EXPECT_EQ(result, nullptr);

  ASSERT_EQ(convert_(&input, &result), 1);
  EXPECT_EQ(convert_(&empty, &result), 0);  // height 0 releases too
  EXPECT_EQ(result, nullptr);
  // Leaks, if any, fail this test program at exit (LeakSanitizer).
}

TEST_F(Library, ConditionFileReadAtEveryCall) {
  // (0,0,0), (1,0,0), (99,0,0), (100,0,0): block 2 is red up to 99 by default.
  const std::vector<uint8_t> pixels = {0, 0, 0, 1, 0, 0, 99, 0, 0, 100, 0, 0};
  // The leftmost pixel is the highest bit. Only red 100 reaches block 1, bit 0x10; the other three
  // are in block 2, 0x80 + 0x40 + 0x20 = 0xE0.
  EXPECT_EQ(Convert(pixels, 4, 1), (std::vector<uint8_t>{0x10, 0xE0}));
  WriteConditions("[HEAD2]\r\nR_MAX=0\r\n");
  EXPECT_EQ(Convert(pixels, 4, 1), (std::vector<uint8_t>{0x10, 0x80}));
  // One bad value does not spoil the file: 256 leaves R_MAX at 99, while R_MIN=99 is taken, so red
  // 99 is now in both blocks and the first plane becomes 0x10 + 0x20 = 0x30.
  WriteConditions("[HEAD2]\r\nR_MAX=256\r\n[HEAD1]\r\nR_MIN=99\r\n");
  EXPECT_EQ(Convert(pixels, 4, 1), (std::vector<uint8_t>{0x30, 0xE0}));
  WriteConditions("[HEAD2]\r\nR_MAX=-1\r\n");
  EXPECT_EQ(Convert(pixels, 4, 1), (std::vector<uint8_t>{0x10, 0xE0}));
  fs::remove(folder_ / "PrintingCondition.dat");
  // The file is gone, so the defaults are back without a reload.
  EXPECT_EQ(Convert(pixels, 4, 0), (std::vector<uint8_t>{0x00, 0xF0}));  // bgr: red is 0 in all
}

// A FIFO in place of the condition file gives the defaults at once; the
// call does not wait for a writer that never comes. Also quoted values.
TEST_F(Library, ConditionFileThatIsNoFile) {
  const std::vector<uint8_t> pixels = {0, 0, 0, 1, 0, 0, 99, 0, 0, 100, 0, 0};
  const fs::path file = folder_ / "PrintingCondition.dat";
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(Convert(pixels, 4, 1), (std::vector<uint8_t>{0x10, 0xE0}));
  // Has to come before WriteConditions: opening a FIFO for writing waits until someone reads it.
  fs::remove(file);
  // The quoted 0 counts as 0, which leaves black alone in block 2.
  WriteConditions("[HEAD2]\r\nR_MAX=\"0\"\r\n");
  EXPECT_EQ(Convert(pixels, 4, 1), (std::vector<uint8_t>{0x10, 0x80}));
}

// The caller's buffer ends exactly after the last padded row, at a page
// that cannot be read.
TEST_F(Library, InputEndingAtAGuardPage) {
  std::mt19937 random(3);
  const converter::Windows windows = converter::DefaultWindows();
  // Widths on and next to multiples of 8, 16, 32 and 64, where a row ends just before, at or just
  // after a full block of pixels.
  for (uint32_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 3001u}) {
    for (int32_t order : {0, 1}) {
      SCOPED_TRACE("width " + std::to_string(width) + " order " + std::to_string(order));
      const uint32_t height = 3;
      std::vector<uint8_t> pixels =
          converter_test::EdgeHeavyPixels(StrideOf(width) * height, windows, random);
      converter_test::GuardedBuffer guarded(pixels.size());
      ASSERT_NE(guarded.data(), nullptr);
      std::memcpy(guarded.data(), pixels.data(), pixels.size());
      const RasterImage input{guarded.data(), width, height, order};
      PlaneImage* result = nullptr;
      ASSERT_EQ(convert_(&input, &result), 1);
      // bufferSize covers both planes of all three rows, so this compares the whole output; for
      // width 9 that is 2 * 2 * 3 = 12 bytes.
      EXPECT_EQ(
          std::vector<uint8_t>(result->planes, result->planes + result->bookkeeping.bufferSize),
          converter_test::Reference(pixels, width, height, order == 0, windows));
      free_(result);
    }
  }
}

TEST_F(Library, ConcurrentCallsOnOwnVariables) {
  std::mt19937 random(11);
  const uint32_t width = 257;
  const uint32_t height = 9;
  const converter::Windows windows = converter::DefaultWindows();
  const std::vector<uint8_t> pixels =
      converter_test::EdgeHeavyPixels(StrideOf(width) * height, windows, random);
  const std::vector<uint8_t> expected =
      converter_test::Reference(pixels, width, height, false, windows);
  // One slot for each thread, sized before they start, so they can count without a lock. The
  // pixels and expected planes are shared but only read.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      PlaneImage* result = nullptr;
      const RasterImage input{pixels.data(), width, height, 1};
      for (int i = 0; i < 50; ++i) {
        // The order matters: after a failed call there are no planes to compare. result is kept
        // from round to round, so from the second on each call also releases the planes of the one
        // before.
        if (convert_(&input, &result) != 1 ||
            std::memcmp(result->planes, expected.data(), expected.size()) != 0) {
          ++mismatches[static_cast<size_t>(t)];
        }
      }
      // Releases the last result, which no further round would.
      convert_(nullptr, &result);
    });
  }
  // The threads use this function's locals by reference, so they must end before mismatches is
  // read and before the function returns.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
