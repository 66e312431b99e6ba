// Input: width - 1 (2 bytes, little-endian), height - 1 (1 byte), order (1
// byte), the length of a condition file (1 byte), that many bytes of
// condition file, and pixel bytes, repeated to fill the raster. Rasters stay
// under 128 KiB. Pixels and planes live in exact-size heap blocks, so any
// access past either end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "converter/core.h"
#include "converter/kernels.h"
#include "platform/profile.h"

namespace {

constexpr size_t kMaxRaster = size_t{1} << 17;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t width = (uint32_t{data[0]} | uint32_t{data[1]} << 8) % 4096 + 1;
  uint32_t height = uint32_t{data[2]} + 1;
  const bool bgr = data[3] == 0;
  const size_t text_size = std::min<size_t>(data[4], size - 5);
  const std::string_view text(reinterpret_cast<const char*>(data + 5), text_size);
  const uint8_t* pixel_bytes = data + 5 + text_size;
  const size_t pixel_count = size - 5 - text_size;

  const size_t stride = (3 * size_t{width} + 3) & ~size_t{3};
  while (height > 1 && stride * height > kMaxRaster) height /= 2;
  const size_t raster_size = stride * height;
  std::unique_ptr<uint8_t[]> raster(new uint8_t[raster_size]);
  for (size_t i = 0; i < raster_size; ++i) {
    raster[i] = pixel_count == 0 ? uint8_t{0} : pixel_bytes[i % pixel_count];
  }

  const converter::Windows windows = converter::WindowsFromProfile(platform::Profile::Parse(text));
  const auto layout = converter::LayoutFor(width, height);
  Check(layout.has_value());
  const size_t bytes_per_row = layout->bytes_per_row;
  const size_t planes_size = layout->buffer_size;
  const converter::Raster input{raster.get(), width, height, stride, bgr};

  std::unique_ptr<uint8_t[]> expected(new uint8_t[planes_size]);
  converter::ConvertScalar(input, windows, expected.get(), bytes_per_row);
  // The bits after a row's last pixel stay clear.
  if (width % 8 != 0) {
    const auto unused = static_cast<uint8_t>(0xFFu >> (width % 8));
    for (size_t row = 0; row < 2 * size_t{height}; ++row) {
      Check((expected[row * bytes_per_row + bytes_per_row - 1] & unused) == 0);
    }
  }
  for (converter::Kernel kernel : converter::AllKernels()) {
    if (!converter::KernelSupported(kernel)) continue;
    std::unique_ptr<uint8_t[]> planes(new uint8_t[planes_size]);
    std::memset(planes.get(), data[0] ^ 0x5A, planes_size);
    converter::KernelFunction(kernel)(input, windows, planes.get(), bytes_per_row);
    Check(std::memcmp(planes.get(), expected.get(), planes_size) == 0);
  }

  // The whole call, as the library makes it, with no condition file.
  const RasterImage image{raster.get(), width, height, bgr ? 0 : 1};
  PlaneImage* result = nullptr;
  const std::filesystem::path none = "/nonexistent/PrintingCondition.dat";
  Check(converter::Convert(&image, &result, &none,
                           converter::KernelFunction(converter::BestKernel())) == 1);
  std::unique_ptr<uint8_t[]> defaults(new uint8_t[planes_size]);
  converter::ConvertScalar(input, converter::DefaultWindows(), defaults.get(), bytes_per_row);
  Check(result->bookkeeping.bufferSize == planes_size);
  Check(std::memcmp(result->planes, defaults.get(), planes_size) == 0);
  converter::Free(result);
  return 0;
}
