// SSSE3 kernel: 16 pixels per step. Three loads, a pshufb gather into one
// register per byte position, a wrapping-difference window test, and one
// byte mask per plane that is already in plane bit order.
#include <cstring>

#include "converter/kernels.h"
#include "converter/shuffle_tables.h"

#include <immintrin.h>

#define TCX_TARGET __attribute__((target("ssse3")))

namespace converter {
namespace {

struct Constants {
  __m128i gather[3][3];  // [position][source]
  __m128i lo[2][3];      // [print block][position]
  __m128i span[2][3];    // hi - lo
  int keep[2];           // 0 for a window that matches nothing (some lo > hi)
};

TCX_TARGET inline __m128i Load(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Zero bytes where every position of the pixel lies inside the window:
// c - lo, wrapping, is at most hi - lo exactly for lo <= c <= hi (windows
// with lo > hi are dealt with by the caller).
TCX_TARGET inline __m128i Outside(const __m128i (&c)[3], const __m128i (&lo)[3],
                                  const __m128i (&span)[3]) {
  __m128i bad = _mm_subs_epu8(_mm_sub_epi8(c[0], lo[0]), span[0]);
  bad = _mm_or_si128(bad, _mm_subs_epu8(_mm_sub_epi8(c[1], lo[1]), span[1]));
  return _mm_or_si128(bad, _mm_subs_epu8(_mm_sub_epi8(c[2], lo[2]), span[2]));
}

// 16 pixels at `bytes` (48 bytes) into two 16-bit plane masks.
TCX_TARGET inline void Block(const uint8_t* bytes, const Constants& k, uint8_t* out1,
                             uint8_t* out2) {
  __m128i v[3] = {Load(bytes), Load(bytes + 16), Load(bytes + 32)};
  __m128i c[3];
  for (int position = 0; position < 3; ++position) {
    c[position] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], k.gather[position][0]),
                                            _mm_shuffle_epi8(v[1], k.gather[position][1])),
                               _mm_shuffle_epi8(v[2], k.gather[position][2]));
  }
  const __m128i zero = _mm_setzero_si128();
  auto mask1 = static_cast<uint16_t>(
      k.keep[0] & _mm_movemask_epi8(_mm_cmpeq_epi8(Outside(c, k.lo[0], k.span[0]), zero)));
  auto mask2 = static_cast<uint16_t>(
      k.keep[1] & _mm_movemask_epi8(_mm_cmpeq_epi8(Outside(c, k.lo[1], k.span[1]), zero)));
  std::memcpy(out1, &mask1, 2);
  std::memcpy(out2, &mask2, 2);
}

}  // namespace

TCX_TARGET void ConvertSsse3(const Raster& raster, const Windows& windows, uint8_t* planes,
                             size_t bytes_per_row) {
  Constants k;
  for (int position = 0; position < 3; ++position) {
    for (int source = 0; source < 3; ++source) {
      k.gather[position][source] = Load(detail::kShuffle16.control[position][source]);
    }
  }
  const detail::PositionBounds bounds = detail::BoundsByPosition(windows, raster.bgr);
  for (int head = 0; head < 2; ++head) {
    for (int position = 0; position < 3; ++position) {
      k.lo[head][position] = _mm_set1_epi8(static_cast<char>(bounds.lo[head][position]));
      k.span[head][position] =
          _mm_set1_epi8(static_cast<char>(bounds.hi[head][position] - bounds.lo[head][position]));
    }
    k.keep[head] = detail::WindowEmpty(bounds, head) ? 0 : 0xFFFF;
  }
  const uint32_t full = raster.width & ~15u;
  for (uint32_t y = 0; y < raster.height; ++y) {
    const uint8_t* row = raster.pixels + y * raster.stride;
    uint8_t* row1 = planes + 2 * size_t{y} * bytes_per_row;
    uint8_t* row2 = row1 + bytes_per_row;
    uint32_t x = 0;
    for (; x < full; x += 16) {
      const uint8_t* bytes = row + 3 * size_t{x};
      _mm_prefetch(detail::Ahead(bytes, detail::kPrefetchAhead), _MM_HINT_T0);
      Block(bytes, k, row1 + x / 8, row2 + x / 8);
    }
    if (uint32_t rest = raster.width - x; rest != 0) {
      // The row's last pixels go through a zeroed copy: no read past the row.
      uint8_t copy[48] = {};
      std::memcpy(copy, row + 3 * size_t{x}, 3 * rest);
      uint8_t bits1[2];
      uint8_t bits2[2];
      Block(copy, k, bits1, bits2);
      detail::StoreTail(bits1, bits2, rest, row1 + x / 8, row2 + x / 8);
    }
  }
}

}  // namespace converter
