// Every kernel this CPU runs, against hand-made planes and against the
// scalar reference.
#include "converter/kernels.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "converter/core.h"
#include "tests/converter/support.h"

namespace {

using converter::Kernel;
using converter::Window;
using converter::Windows;
using converter_test::BytesPerRowOf;
using converter_test::StrideOf;

std::vector<Kernel> SupportedKernels() {
  std::vector<Kernel> kernels;
  for (Kernel kernel : converter::AllKernels()) {
    if (converter::KernelSupported(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

// Runs `kernel` over rows built from `pixels` (3 bytes each, `width` a row),
// with the row padding and the output filled with junk first.
std::vector<uint8_t> RunKernel(Kernel kernel, const std::vector<uint8_t>& pixels, uint32_t width,
                               bool bgr, const Windows& windows) {
  const auto height = static_cast<uint32_t>(pixels.size() / (3 * width));
  std::vector<uint8_t> input(StrideOf(width) * height, 0xEE);
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(input.data() + y * StrideOf(width), pixels.data() + 3 * width * y, 3 * width);
  }
  std::vector<uint8_t> planes(2 * BytesPerRowOf(width) * height, 0xA5);
  converter::KernelFunction(kernel)({input.data(), width, height, StrideOf(width), bgr}, windows,
                                    planes.data(), BytesPerRowOf(width));
  return planes;
}

TEST(Kernels, KnownPlanes) {
  const Windows defaults = converter::DefaultWindows();
  Windows red_zero = defaults;
  red_zero.head2.r_max = 0;
  Windows inverted = defaults;
  inverted.head1.g_min = 151;  // above g_max 150
  inverted.head2.b_min = 255;
  inverted.head2.b_max = 254;

  auto repeat = [](std::vector<uint8_t> pixel, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
  };
  std::vector<uint8_t> nine_pixels = repeat({0, 0, 0}, 8);
  nine_pixels.insert(nine_pixels.end(), {200, 50, 50});
  std::vector<uint8_t> two_rows_of_five = repeat({0, 0, 0}, 5);
  for (uint8_t byte : repeat({200, 50, 50}, 5)) two_rows_of_five.push_back(byte);

  struct Case {
    const char* name;
    std::vector<uint8_t> pixels;
    uint32_t width;
    bool bgr;
    Windows windows;
    std::vector<uint8_t> planes;  // row pairs: block 1, block 2
  } cases[] = {
      {"reddish, rgb", {200, 50, 50}, 1, false, defaults, {0x80, 0x00}},
      {"same bytes, bgr", {200, 50, 50}, 1, true, defaults, {0x00, 0x80}},
      {"red 99 is block 2", {99, 0, 0}, 1, false, defaults, {0x00, 0x80}},
      {"upper corner of block 1", {100, 150, 150}, 1, false, defaults, {0x80, 0x00}},
      {"green 151 is neither", {100, 151, 0}, 1, false, defaults, {0x00, 0x00}},
      {"ninth pixel in the second byte", nine_pixels, 9, false, defaults, {0x00, 0x80, 0xFF, 0x00}},
      {"width 5 rows 16 bytes apart",
       two_rows_of_five,
       5,
       false,
       defaults,
       {0x00, 0xF8, 0xF8, 0x00}},
      {"block 2 up to red 0", {0, 0, 0, 1, 0, 0}, 2, false, red_zero, {0x00, 0x80}},
      {"min above max matches nothing", repeat({120, 151, 0}, 3), 3, false, inverted, {0x00, 0x00}},
      {"bgr reads red from the third byte", {0, 0, 99, 0, 0, 100}, 2, true, defaults, {0x40, 0x80}},
  };
  for (Kernel kernel : SupportedKernels()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(converter::KernelName(kernel)) + ": " + c.name);
      EXPECT_EQ(RunKernel(kernel, c.pixels, c.width, c.bgr, c.windows), c.planes);
    }
  }
}

const uint32_t kEdgeWidths[] = {1,   2,   7,   8,   9,   15,  16,  17,  31,  32,
                                33,  47,  48,  63,  64,  65,  95,  96,  97,  127,
                                128, 129, 191, 192, 193, 255, 256, 257, 3001};

std::vector<Windows> InterestingWindows(std::mt19937& random) {
  const Windows defaults = converter::DefaultWindows();
  std::vector<Windows> all = {
      defaults,
      {{0, 255, 0, 255, 0, 255}, {0, 0, 0, 0, 0, 0}},
      {{255, 255, 255, 255, 255, 255}, {0, 255, 0, 255, 255, 255}},
      {{1, 0, 0, 255, 0, 255}, {0, 255, 0, 255, 255, 254}},  // min > max
      {{0, 255, 200, 100, 0, 255}, {10, 20, 30, 40, 50, 60}},
  };
  for (int i = 0; i < 4; ++i) all.push_back(converter_test::RandomWindows(random));
  return all;
}

TEST(Kernels, MatchTheReference) {
  std::mt19937 random(20261220);
  const std::vector<Windows> windows_list = InterestingWindows(random);
  for (uint32_t width : kEdgeWidths) {
    for (uint32_t height : {1u, 3u}) {
      for (bool bgr : {false, true}) {
        for (const Windows& windows : windows_list) {
          // The row padding holds random bytes that must not matter.
          std::vector<uint8_t> input =
              converter_test::EdgeHeavyPixels(StrideOf(width) * height, windows, random);
          const converter::Raster raster{input.data(), width, height, StrideOf(width), bgr};
          const size_t bytes_per_row = BytesPerRowOf(width);
          std::vector<uint8_t> expected(2 * bytes_per_row * height, 0x00);
          converter::ConvertScalar(raster, windows, expected.data(), bytes_per_row);
          for (Kernel kernel : SupportedKernels()) {
            std::vector<uint8_t> planes(expected.size(), 0xFF);
            converter::KernelFunction(kernel)(raster, windows, planes.data(), bytes_per_row);
            ASSERT_EQ(planes, expected)
                << converter::KernelName(kernel) << " width " << width << " height " << height
                << (bgr ? " bgr" : " rgb") << " windows " << &windows - windows_list.data();
          }
        }
      }
    }
  }
}

TEST(Kernels, ReferenceLeavesPaddingBitsClear) {
  std::mt19937 random(7);
  for (uint32_t width : kEdgeWidths) {
    // Every pixel inside both windows: every used bit is set, no other.
    std::vector<uint8_t> input(StrideOf(width) * 2, 0);
    const Windows all{{0, 255, 0, 255, 0, 255}, {0, 255, 0, 255, 0, 255}};
    std::vector<uint8_t> planes(4 * BytesPerRowOf(width), 0x5A);
    converter::ConvertScalar({input.data(), width, 2, StrideOf(width), false}, all, planes.data(),
                             BytesPerRowOf(width));
    for (size_t row = 0; row < 4; ++row) {
      for (uint32_t x = 0; x < BytesPerRowOf(width) * 8; ++x) {
        bool set = (planes[row * BytesPerRowOf(width) + x / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(set, x < width) << "width " << width << " row " << row << " bit " << x;
      }
    }
  }
}

// Input that ends where the last row's pixels end (stricter than the row
// padding the caller owes) and output that ends at the last plane byte, each
// followed by an unreadable page.
TEST(Kernels, NoAccessPastEitherBuffer) {
  std::mt19937 random(42);
  const Windows windows = converter::DefaultWindows();
  for (uint32_t width : kEdgeWidths) {
    for (uint32_t height : {1u, 2u}) {
      const size_t size = StrideOf(width) * (height - 1) + 3 * size_t{width};
      std::vector<uint8_t> pixels = converter_test::EdgeHeavyPixels(size, windows, random);
      pixels.resize(StrideOf(width) * height);  // the reference gets the full padded rows
      const std::vector<uint8_t> expected =
          converter_test::Reference(pixels, width, height, true, windows);
      for (Kernel kernel : SupportedKernels()) {
        SCOPED_TRACE(std::string(converter::KernelName(kernel)) + " width " +
                     std::to_string(width) + " height " + std::to_string(height));
        converter_test::GuardedBuffer input(size);
        converter_test::GuardedBuffer output(expected.size());
        ASSERT_NE(input.data(), nullptr);
        ASSERT_NE(output.data(), nullptr);
        std::memcpy(input.data(), pixels.data(), size);
        converter::KernelFunction(kernel)({input.data(), width, height, StrideOf(width), true},
                                          windows, output.data(), BytesPerRowOf(width));
        EXPECT_EQ(std::vector<uint8_t>(output.data(), output.data() + output.size()), expected);
      }
    }
  }
}

// A row longer than 4 GiB (3 * width above 2^32): the offsets of its last
// pixels must not wrap to the row's start. The row is mostly untouched zero
// pages (black: print block 2 only, by default), its first 256 pixels grey
// 200 (neither block, however a wrapped offset cuts them); a wrapped offset
// would show grey at the row's end. The width gives whole vector blocks past
// the wrap and a tail of 5 pixels. The scalar reference counts in size_t
// and takes four times as long; it is left out.
TEST(Kernels, RowLongerThanFourGiB) {
  constexpr uint32_t kWidth = 1431655808 + 5;  // 64 * 22369622 + 5; 3 * 1431655766 > 2^32
  const size_t stride = StrideOf(kWidth);
  const size_t bytes_per_row = BytesPerRowOf(kWidth);
  auto map = [](size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
  };
  uint8_t* input = map(stride);
  uint8_t* planes = map(2 * bytes_per_row);
  if (input == nullptr || planes == nullptr) GTEST_SKIP() << "no room for a 4 GiB row";
  std::memset(input, 200, 3 * 256);
  for (Kernel kernel : SupportedKernels()) {
    if (kernel == Kernel::kScalar) continue;
    SCOPED_TRACE(converter::KernelName(kernel));
    std::memset(planes + bytes_per_row - 64, 0xA5, 64);
    std::memset(planes + 2 * bytes_per_row - 64, 0x5A, 64);
    converter::KernelFunction(kernel)({input, kWidth, 1, stride, false},
                                      converter::DefaultWindows(), planes, bytes_per_row);
    EXPECT_EQ(planes[0], 0x00);
    EXPECT_EQ(planes[bytes_per_row], 0x00);
    for (size_t byte = bytes_per_row - 64; byte < bytes_per_row - 1; ++byte) {
      ASSERT_EQ(planes[byte], 0x00) << byte;
      ASSERT_EQ(planes[bytes_per_row + byte], 0xFF) << byte;
    }
    EXPECT_EQ(planes[bytes_per_row - 1], 0x00);
    EXPECT_EQ(planes[2 * bytes_per_row - 1], 0xF8);  // five pixels, then clear bits
  }
  munmap(input, stride);
  munmap(planes, 2 * bytes_per_row);
}

TEST(Kernels, BestIsSupportedAndScalarAlwaysIs) {
  EXPECT_TRUE(converter::KernelSupported(Kernel::kScalar));
  EXPECT_TRUE(converter::KernelSupported(converter::BestKernel()));
  for (Kernel kernel : converter::AllKernels()) {
    if (converter::KernelSupported(kernel)) {
      EXPECT_GE(static_cast<int>(converter::BestKernel()), static_cast<int>(kernel));
    }
  }
  // Say which kernels this run covered, so that a run on a smaller CPU shows it.
  std::string covered;
  for (Kernel kernel : SupportedKernels())
    covered += std::string(" ") + converter::KernelName(kernel);
  RecordProperty("kernels", covered);
  std::printf("kernels tested:%s\n", covered.c_str());
}

}  // namespace
