// The portable reference: one pixel at a time, exactly as the planes are
// defined. Every other kernel is tested against this one.
#include <cstring>

#include "converter/kernels.h"

namespace converter {
namespace {

bool Inside(const Window& window, uint8_t red, uint8_t green, uint8_t blue) {
  return window.r_min <= red && red <= window.r_max && window.g_min <= green &&
         green <= window.g_max && window.b_min <= blue && blue <= window.b_max;
}

}  // namespace

void ConvertScalar(const Raster& raster, const Windows& windows, uint8_t* planes,
                   size_t bytes_per_row) {
  for (uint32_t y = 0; y < raster.height; ++y) {
    const uint8_t* row = raster.pixels + y * raster.stride;
    uint8_t* row1 = planes + 2 * size_t{y} * bytes_per_row;
    uint8_t* row2 = row1 + bytes_per_row;
    for (size_t byte = 0; byte < bytes_per_row; ++byte) {
      // Each plane byte starts cleared, so old buffer content never shows.
      uint8_t bits1 = 0;
      uint8_t bits2 = 0;
      for (uint32_t bit = 0; bit < 8; ++bit) {
        size_t x = byte * 8 + bit;
        if (x >= raster.width) break;
        const uint8_t* pixel = row + 3 * x;
        uint8_t red = raster.bgr ? pixel[2] : pixel[0];
        uint8_t green = pixel[1];
        uint8_t blue = raster.bgr ? pixel[0] : pixel[2];
        auto mask = static_cast<uint8_t>(0x80u >> bit);
        if (Inside(windows.head1, red, green, blue)) bits1 = static_cast<uint8_t>(bits1 | mask);
        if (Inside(windows.head2, red, green, blue)) bits2 = static_cast<uint8_t>(bits2 | mask);
      }
      row1[byte] = bits1;
      row2[byte] = bits2;
    }
  }
}

namespace detail {

PositionBounds BoundsByPosition(const Windows& windows, bool bgr) {
  PositionBounds bounds{};
  const Window* heads[2] = {&windows.head1, &windows.head2};
  for (int head = 0; head < 2; ++head) {
    const Window& w = *heads[head];
    uint8_t lo[3] = {w.r_min, w.g_min, w.b_min};
    uint8_t hi[3] = {w.r_max, w.g_max, w.b_max};
    for (int position = 0; position < 3; ++position) {
      int channel = bgr ? 2 - position : position;
      bounds.lo[head][position] = lo[channel];
      bounds.hi[head][position] = hi[channel];
    }
  }
  return bounds;
}

void StoreTail(const uint8_t* bits1, const uint8_t* bits2, uint32_t pixels, uint8_t* row1,
               uint8_t* row2) {
  size_t bytes = (pixels + 7) / 8;
  std::memcpy(row1, bits1, bytes);
  std::memcpy(row2, bits2, bytes);
  if (uint32_t used = pixels % 8; used != 0) {
    // Keep the top `used` bits: the pixels after the row's end stay 0.
    auto keep = static_cast<uint8_t>(0xFFu << (8 - used));
    row1[bytes - 1] = static_cast<uint8_t>(row1[bytes - 1] & keep);
    row2[bytes - 1] = static_cast<uint8_t>(row2[bytes - 1] & keep);
  }
}

}  // namespace detail
}  // namespace converter
