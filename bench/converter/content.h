// The converter benchmark's rasters, also converted by the Windows DLL's test
// program under Wine: the same bytes on both sides (mt19937 is exact, and
// both builds use libstdc++'s distributions). Red, green, blue pixels in
// padded rows (3 * width rounded up to 4).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace converter_content {

inline size_t StrideOf(uint32_t width) { return (3 * size_t{width} + 3) & ~size_t{3}; }

// A label: white ground, black text-like strokes, red bars and frames, with
// one-pixel soft edges between them.
inline std::vector<uint8_t> Label(uint32_t width, uint32_t height) {
  const size_t stride = StrideOf(width);
  std::vector<uint8_t> bytes(stride * height, uint8_t{255});
  auto fill = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t r, uint8_t g,
                  uint8_t b) {
    for (uint32_t y = y0; y < y0 + h && y < height; ++y) {
      for (uint32_t x = x0; x < x0 + w && x < width; ++x) {
        uint8_t* p = bytes.data() + y * stride + 3 * size_t{x};
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
    }
  };
  std::mt19937 random(5);
  std::uniform_int_distribution<uint32_t> small(2, 12);
  const uint32_t line = width / 24;
  for (uint32_t y = line; y + line < height; y += line + line / 2) {
    // A line of "glyphs": short black strokes with grey edges.
    for (uint32_t x = line; x + line < width; x += small(random) * 3) {
      uint32_t w = small(random), h = line - small(random);
      fill(x - 1, y - 1, w + 2, h + 2, 160, 160, 160);
      fill(x, y, w, h, 0, 0, 0);
    }
    if ((y / line) % 3 == 0) fill(line, y + line, width - 2 * line, line / 4, 220, 30, 40);
  }
  fill(0, 0, width, 8, 220, 30, 40);  // frame
  fill(0, height - 8, width, 8, 220, 30, 40);
  return bytes;
}

// Random bytes, padding included.
inline std::vector<uint8_t> Random(uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes(StrideOf(width) * height, 0);
  std::mt19937_64 random(1);
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    uint64_t value = random();
    std::memcpy(bytes.data() + i, &value, 8);
  }
  return bytes;
}

inline std::vector<uint8_t> Make(uint32_t width, uint32_t height, bool label) {
  return label ? Label(width, height) : Random(width, height);
}

}  // namespace converter_content
