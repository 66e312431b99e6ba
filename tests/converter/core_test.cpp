// The logic around the kernels: sizes, the condition file, and the result
// record's life, with an allocator that counts and fails on request.
#include "converter/core.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using converter::Window;
using converter::Windows;

// Checks how the converter core works out sizes, reads the condition file and looks after a result
// record, by calling it directly and not through the shared library. The ConditionFile fixture
// puts a test's file, folder, FIFO or link at one path and compares what ReadWindows returns with
// the expected windows. The Convert fixture runs the scalar kernel over CountingHeap, whose static
// counters are set to zero before a test and must show no live block after it. A test there
// therefore has to release its last result, by Free or by a refused call.
TEST(Layout, SizesAndLimits) {
  struct Case {
    uint32_t width, height;
    bool fits;
    uint32_t bytes_per_row;
    // 3 * width rounded up to a multiple of 4: 9 pixels take 27 bytes, so 28. The widest row comes
    // to 0x300000000, which needs more than 32 bits.
    size_t stride;
    // Two planes of bytes_per_row * height, so 2 * 2 * 3 = 12 for 9 x 3. Width 1 and height
    // 0x7FFFFFFF give 0xFFFFFFFE, which fits; one row more gives 2^32, which 32 bits would hold as
    // 0.
    uint32_t buffer_size;
  } cases[] = {
      {1, 1, true, 1, 4, 2},
      {4, 1, true, 1, 12, 2},
      {5, 1, true, 1, 16, 2},
      {9, 3, true, 2, 28, 12},
      {0xFFFFFFFF, 1, true, 0x20000000, 0x2FFFFFFFCull + 4, 0x40000000},
      {0xFFFFFFFF, 3, true, 0x20000000, 0x300000000ull, 0xC0000000},
      {0xFFFFFFFF, 4, false, 0, 0, 0},  // 2 * 2^29 * 4 = 2^32
      {1, 0x7FFFFFFF, true, 1, 4, 0xFFFFFFFE},
      {1, 0x80000000, false, 0, 0, 0},
      {16, 0x80000000, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    auto layout = converter::LayoutFor(c.width, c.height);
    // Fatal, because the checks below would dereference an empty optional.
    ASSERT_EQ(layout.has_value(), c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(layout->bytes_per_row, c.bytes_per_row);
    EXPECT_EQ(layout->input_stride, c.stride);
    EXPECT_EQ(layout->buffer_size, c.buffer_size);
  }
}

TEST(Layout, ConditionFilePathLimit) {
  EXPECT_EQ(converter::ConditionFileIn("/opt/tessera"),
            fs::path("/opt/tessera/PrintingCondition.dat"));
  EXPECT_FALSE(converter::ConditionFileIn(""));
  const std::string name = "/PrintingCondition.dat";
  // The folder, the 22 characters of the name and a closing null have to fit in PATH_MAX. Where
  // that is 4096, a folder of 4073 characters is accepted and one of 4074 is refused.
  EXPECT_TRUE(converter::ConditionFileIn(std::string(PATH_MAX - 1 - name.size(), 'a')));
  EXPECT_FALSE(converter::ConditionFileIn(std::string(PATH_MAX - name.size(), 'a')));
}

class ConditionFile : public ::testing::Test {
 protected:
  void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  testing_support::ScratchFolder scratch_{"converter_core"};
  fs::path dir_ = scratch_.path();
  fs::path file_ = dir_ / "PrintingCondition.dat";
};

// A condition file that cannot be used as one means the defaults: never a
// wait on a FIFO, never a read of /dev/zero without end.
TEST_F(ConditionFile, MissingOrUnreadableMeansDefaults) {
  const Windows defaults = converter::DefaultWindows();
  EXPECT_EQ(defaults.head1, (Window{100, 255, 0, 150, 0, 150}));
  EXPECT_EQ(defaults.head2, (Window{0, 99, 0, 255, 0, 255}));
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"missing", [](const fs::path&) {}},
      {"folder", [](const fs::path& file) { fs::create_directory(file); }},
      {"fifo", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"larger than a profile",
       [](const fs::path& file) {
         // The file opens with a valid R_MAX=0 and then runs past 2 MiB. Getting the default 99
         // back shows that an oversized file is dropped whole, not read up to some limit.
         std::ofstream(file, std::ios::binary)
             << "[HEAD2]\r\nR_MAX=0\r\n;" << std::string(2 << 20, 'x') << "\r\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left here, be it a folder, a FIFO or a link; for the link it
    // removes the link and not /dev/zero.
    fs::remove_all(file_);
    c.make(file_);
    Windows windows = converter::ReadWindows(file_);
    EXPECT_EQ(windows.head1, defaults.head1);
    EXPECT_EQ(windows.head2, defaults.head2);
  }
}

// A number outside 0 to 255 leaves the default in place instead of being clamped or cut to a byte:
// 256 would be cut to 0. In 32 bits -4294967295 would wrap to 1, so its row catches a wrap in the
// other direction.
TEST_F(ConditionFile, OneValueAtATime) {
  // What HEAD2 R_MAX (default 99) becomes for a given line.
  struct Case {
    const char* line;
    uint8_t r_max;
  } cases[] = {
      {"R_MAX=0", 0},
      {"R_MAX=255", 255},
      {"R_MAX=256", 99},
      {"R_MAX=-1", 99},
      {"R_MAX=9999", 99},
      {"R_MAX=4294967295", 99},
      {"R_MAX=4294967296", 99},  // not cut to 0 by a 32-bit wrap
      {"R_MAX=-4294967295", 99},
      {"R_MAX=", 99},
      {"R_MAX=abc", 0},  // text that is no number reads as 0
      {"R_MAX=12abc", 12},
      {"R_MAX=+7", 7},
      {"  r_max  =  42  ", 42},
      {"; R_MAX=5", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The section name is in lower case here and in upper case in other tests; both must be found.
    Write(std::string("[head2]\r\n") + c.line + "\r\n");
    Windows windows = converter::ReadWindows(file_);
    EXPECT_EQ(windows.head2.r_max, c.r_max);
    EXPECT_EQ(windows.head1, converter::DefaultWindows().head1);
  }
}

TEST_F(ConditionFile, AllTwelveKeysAndNothingElse) {
  // Twelve different values, so that two keys read into each other's field would show. R_MIN=200
  // under COMMON must not reach either head.
  Write(
      "[HEAD1]\nR_MIN=1\nR_MAX=2\nG_MIN=3\nG_MAX=4\nB_MIN=5\nB_MAX=6\n"
      "[HEAD2]\nR_MIN=7\nR_MAX=8\nG_MIN=9\nG_MAX=10\nB_MIN=11\nB_MAX=12\n"
      "[COMMON]\nTHINNING=0\nSWAP=1\nR_MIN=200\n");
  Windows windows = converter::ReadWindows(file_);
  EXPECT_EQ(windows.head1, (Window{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(windows.head2, (Window{7, 8, 9, 10, 11, 12}));
}

// Counts live blocks; fails the n-th allocation when asked.
struct CountingHeap {
  static inline int live = 0;
  static inline int calls = 0;
  static inline int fail_at = 0;  // 1-based call to fail, 0 for none
  static void* Allocate(size_t bytes) {
    // A failed call still counts in calls but not in live. With fail_at at 0 nothing fails, since
    // calls is at least 1 here.
    if (++calls == fail_at) return nullptr;
    ++live;
    return std::malloc(bytes);
  }
  static void Release(void* memory) {
    if (memory != nullptr) --live;
    std::free(memory);
  }
  static void Reset(int fail) {
    live = 0;
    calls = 0;
    fail_at = fail;
  }
};
const converter::Allocator kCounting{CountingHeap::Allocate, CountingHeap::Release};

class Convert : public ::testing::Test {
 protected:
  void SetUp() override { CountingHeap::Reset(0); }
  // Runs after each test body, so a block that a test or the converter forgets fails that test.
  void TearDown() override { EXPECT_EQ(CountingHeap::live, 0) << "leaked blocks"; }

  int32_t Run(const RasterImage* input, PlaneImage** result) {
    return converter::Convert(input, result, &conditions_, converter::ConvertScalar, kCounting);
  }
  // No file can be read here, so the conversions use the default windows.
  fs::path conditions_ = "/nonexistent/PrintingCondition.dat";
  // Four pixels in 12 bytes, the rest unused at width 4. The last pixel, (100, 151, 0), is in
  // neither block: green is above 150 for the first and red above 99 for the second.
  uint8_t pixels_[16] = {200, 50, 50, 0, 0, 0, 99, 0, 0, 100, 151, 0};
};

TEST_F(Convert, RecordFields) {
  RasterImage input{pixels_, 4, 1, 1};
  PlaneImage* result = nullptr;
  ASSERT_EQ(Run(&input, &result), 1);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->planes, result->bookkeeping.buffer);
  EXPECT_EQ(result->bytesPerRow, 1u);
  EXPECT_EQ(result->height, 1u);
  EXPECT_EQ(result->planeCount, 2);
  EXPECT_EQ(result->bookkeeping.owner, result);
  EXPECT_EQ(result->bookkeeping.width, 4u);
  EXPECT_EQ(result->bookkeeping.bytesPerRow, 1u);
  EXPECT_EQ(result->bookkeeping.height, 1u);
  EXPECT_EQ(result->bookkeeping.bufferSize, 2u);
  EXPECT_EQ(result->planes[0], 0x80);  // (200, 50, 50)
  EXPECT_EQ(result->planes[1], 0x60);  // (0, 0, 0) and (99, 0, 0)
  // One block for the record and one for the planes.
  EXPECT_EQ(CountingHeap::live, 2);
  converter::Free(result, kCounting);
}

TEST_F(Convert, RefusalsReleaseThePreviousResult) {
  const RasterImage good{pixels_, 4, 1, 1};
  const RasterImage no_width{pixels_, 0, 1, 1};
  const RasterImage no_height{pixels_, 4, 0, 1};
  const RasterImage no_pixels{nullptr, 4, 1, 1};
  const RasterImage too_big{pixels_, 0xFFFFFFFF, 4, 1};
  struct Case {
    const char* name;
    const RasterImage* input;
  } cases[] = {{"null input", nullptr},
               {"width 0", &no_width},
               {"height 0", &no_height},
               {"null pixels", &no_pixels},
               {"planes past 4 GiB", &too_big}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaneImage* result = nullptr;
    ASSERT_EQ(Run(&good, &result), 1);
    // Returning 0 is not enough: the earlier result must be released and the caller's variable set
    // to null, or it would point at freed memory.
    EXPECT_EQ(Run(c.input, &result), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(CountingHeap::live, 0);
    EXPECT_EQ(Run(c.input, &result), 0);  // and with a variable that holds null
    EXPECT_EQ(result, nullptr);
  }
  EXPECT_EQ(Run(&good, nullptr), 0);
  // Five good calls with two allocations each make 10. A refusal that allocated first and released
  // later would raise the count though live stayed right.
  EXPECT_EQ(CountingHeap::calls, 2 * static_cast<int>(std::size(cases)));  // the good calls only
}

TEST_F(Convert, SecondCallReleasesTheFirstResult) {
  const RasterImage input{pixels_, 4, 1, 1};
  PlaneImage* result = nullptr;
  ASSERT_EQ(Run(&input, &result), 1);
  ASSERT_EQ(Run(&input, &result), 1);
  // Four blocks were allocated by now; two still live means the first pair was released.
  EXPECT_EQ(CountingHeap::live, 2);
  EXPECT_EQ(result->bookkeeping.owner, result);
  converter::Free(result, kCounting);
}

TEST_F(Convert, AllocationFailureLeavesNothing) {
  const RasterImage input{pixels_, 4, 1, 1};
  for (int fail : {1, 2}) {
    SCOPED_TRACE("failing allocation " + std::to_string(fail));
    PlaneImage* result = nullptr;
    CountingHeap::Reset(0);
    ASSERT_EQ(Run(&input, &result), 1);
    // Counted from the calls already made: after the first run that is 2, so call 3 or 4 fails.
    // When call 4 fails, the new block from call 3 has to be released as well.
    CountingHeap::fail_at = CountingHeap::calls + fail;
    EXPECT_EQ(Run(&input, &result), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(CountingHeap::live, 0);
  }
}

TEST_F(Convert, UnknownFolderFailsEveryConversion) {
  const RasterImage input{pixels_, 4, 1, 1};
  PlaneImage* result = nullptr;
  ASSERT_EQ(Run(&input, &result), 1);
  // A null path stands for a folder that could not be found and refuses the call, unlike a path
  // with no file behind it, which gives defaults.
  EXPECT_EQ(converter::Convert(&input, &result, nullptr, converter::ConvertScalar, kCounting), 0);
  EXPECT_EQ(result, nullptr);
}

TEST_F(Convert, FreeLeavesForeignRecordsAlone) {
  converter::Free(nullptr, kCounting);
  const RasterImage input{pixels_, 4, 1, 1};
  PlaneImage* result = nullptr;
  ASSERT_EQ(Run(&input, &result), 1);
  PlaneImage copy = *result;  // owner points at the original, not at the copy
  // Going by the pointers in the copy would release the planes that result still uses and pass a
  // stack address to free.
  converter::Free(&copy, kCounting);
  EXPECT_EQ(CountingHeap::live, 2);
  converter::Free(result, kCounting);
}

}  // namespace
