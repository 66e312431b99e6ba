// AVX2 kernel: 32 pixels per step. Each 256-bit register holds two 16-pixel
// halves (pshufb works within 128-bit lanes), loaded so that lane 0 carries
// pixels 0 to 15 and lane 1 pixels 16 to 31; the byte masks then come out in
// plane order.
#include <cstring>

#include "converter/kernels.h"
#include "converter/shuffle_tables.h"

#include <immintrin.h>

#define TCX_TARGET __attribute__((target("avx2")))

namespace converter {
namespace {

struct Constants {
  __m256i gather[3][3];  // [position][source]
  __m256i lo[2][3];      // [print block][position]
  __m256i span[2][3];    // hi - lo
  uint32_t keep[2];      // 0 for a window that matches nothing (some lo > hi)
};

TCX_TARGET inline __m128i Load128(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// 16 bytes at `low` into lane 0, 16 bytes at `high` into lane 1.
TCX_TARGET inline __m256i LoadLanes(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(low)), Load128(high), 1);
}

// Zero bytes where every position of the pixel lies inside the window:
// c - lo, wrapping, is at most hi - lo exactly for lo <= c <= hi (windows
// with lo > hi are dealt with by the caller).
TCX_TARGET inline __m256i Outside(const __m256i (&c)[3], const __m256i (&lo)[3],
                                  const __m256i (&span)[3]) {
  __m256i bad = _mm256_subs_epu8(_mm256_sub_epi8(c[0], lo[0]), span[0]);
  bad = _mm256_or_si256(bad, _mm256_subs_epu8(_mm256_sub_epi8(c[1], lo[1]), span[1]));
  return _mm256_or_si256(bad, _mm256_subs_epu8(_mm256_sub_epi8(c[2], lo[2]), span[2]));
}

// 32 pixels at `bytes` (96 bytes) into two 32-bit plane masks.
TCX_TARGET inline void Block(const uint8_t* bytes, const Constants& k, uint8_t* out1,
                             uint8_t* out2) {
  __m256i v[3] = {LoadLanes(bytes, bytes + 48), LoadLanes(bytes + 16, bytes + 64),
                  LoadLanes(bytes + 32, bytes + 80)};
  __m256i c[3];
  for (int position = 0; position < 3; ++position) {
    c[position] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v[0], k.gather[position][0]),
                                                  _mm256_shuffle_epi8(v[1], k.gather[position][1])),
                                  _mm256_shuffle_epi8(v[2], k.gather[position][2]));
  }
  const __m256i zero = _mm256_setzero_si256();
  uint32_t mask1 = k.keep[0] & static_cast<uint32_t>(_mm256_movemask_epi8(
                                   _mm256_cmpeq_epi8(Outside(c, k.lo[0], k.span[0]), zero)));
  uint32_t mask2 = k.keep[1] & static_cast<uint32_t>(_mm256_movemask_epi8(
                                   _mm256_cmpeq_epi8(Outside(c, k.lo[1], k.span[1]), zero)));
  std::memcpy(out1, &mask1, 4);
  std::memcpy(out2, &mask2, 4);
}

}  // namespace

TCX_TARGET void ConvertAvx2(const Raster& raster, const Windows& windows, uint8_t* planes,
                            size_t bytes_per_row) {
  Constants k;
  for (int position = 0; position < 3; ++position) {
    for (int source = 0; source < 3; ++source) {
      k.gather[position][source] =
          _mm256_broadcastsi128_si256(Load128(detail::kShuffle16.control[position][source]));
    }
  }
  const detail::PositionBounds bounds = detail::BoundsByPosition(windows, raster.bgr);
  for (int head = 0; head < 2; ++head) {
    for (int position = 0; position < 3; ++position) {
      k.lo[head][position] = _mm256_set1_epi8(static_cast<char>(bounds.lo[head][position]));
      k.span[head][position] = _mm256_set1_epi8(
          static_cast<char>(bounds.hi[head][position] - bounds.lo[head][position]));
    }
    k.keep[head] = detail::WindowEmpty(bounds, head) ? 0u : ~0u;
  }
  const uint32_t full = raster.width & ~31u;
  for (uint32_t y = 0; y < raster.height; ++y) {
    const uint8_t* row = raster.pixels + y * raster.stride;
    uint8_t* row1 = planes + 2 * size_t{y} * bytes_per_row;
    uint8_t* row2 = row1 + bytes_per_row;
    uint32_t x = 0;
    for (; x < full; x += 32) {
      const uint8_t* bytes = row + 3 * size_t{x};
      _mm_prefetch(detail::Ahead(bytes, detail::kPrefetchAhead), _MM_HINT_T0);
      _mm_prefetch(detail::Ahead(bytes, detail::kPrefetchAhead + 64), _MM_HINT_T0);
      Block(bytes, k, row1 + x / 8, row2 + x / 8);
    }
    if (uint32_t rest = raster.width - x; rest != 0) {
      // The row's last pixels go through a zeroed copy: no read past the row.
      uint8_t copy[96] = {};
      std::memcpy(copy, row + 3 * size_t{x}, 3 * rest);
      uint8_t bits1[4];
      uint8_t bits2[4];
      Block(copy, k, bits1, bits2);
      detail::StoreTail(bits1, bits2, rest, row1 + x / 8, row2 + x / 8);
    }
  }
}

}  // namespace converter
