// AVX-512 kernel (BW + VBMI): 64 pixels per step. vpermt2b/vpermb gather
// each byte position of 64 pixels across three registers; c - lo, wrapping,
// is at most hi - lo exactly for bytes inside the bounds, so one saturating
// subtraction per position leaves zero bytes for pixels inside a window, and
// one test per plane turns them into a 64-bit mask that is the plane's 8
// bytes. (Comparing both bounds separately, or six compares into mask
// registers, measured slower; so did two steps per turn of the loop.) The
// row's last pixels use masked loads, which never touch the bytes masked off.
#include <cstring>

#include "converter/kernels.h"
#include "converter/shuffle_tables.h"

#include <immintrin.h>

#define TCX_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace converter {
namespace {

struct Constants {
  __m512i index[3];         // [position]
  __mmask64 from_third[3];  // lanes that come from the third register
  __m512i lo[2][3];         // [print block][position]
  __m512i span[2][3];       // hi - lo
  uint64_t keep[2];         // 0 for a window that matches nothing (some lo > hi)
};

TCX_TARGET inline uint64_t Inside(const __m512i (&c)[3], const __m512i (&lo)[3],
                                  const __m512i (&span)[3]) {
  __m512i bad =
      _mm512_ternarylogic_epi64(_mm512_subs_epu8(_mm512_sub_epi8(c[0], lo[0]), span[0]),
                                _mm512_subs_epu8(_mm512_sub_epi8(c[1], lo[1]), span[1]),
                                _mm512_subs_epu8(_mm512_sub_epi8(c[2], lo[2]), span[2]), 0xFE);
  return _cvtmask64_u64(_mm512_testn_epi8_mask(bad, bad));
}

// 64 pixels in three registers into two 64-bit plane masks.
TCX_TARGET inline void Block(const __m512i (&v)[3], const Constants& k, uint8_t* out1,
                             uint8_t* out2) {
  __m512i c[3];
  for (int position = 0; position < 3; ++position) {
    __m512i first_two = _mm512_permutex2var_epi8(v[0], k.index[position], v[1]);
    c[position] =
        _mm512_mask_permutexvar_epi8(first_two, k.from_third[position], k.index[position], v[2]);
  }
  uint64_t mask1 = k.keep[0] & Inside(c, k.lo[0], k.span[0]);
  uint64_t mask2 = k.keep[1] & Inside(c, k.lo[1], k.span[1]);
  std::memcpy(out1, &mask1, 8);
  std::memcpy(out2, &mask2, 8);
}

// Load mask for the first `bytes` of a 64-byte register.
TCX_TARGET inline __mmask64 FirstBytes(uint32_t bytes) {
  if (bytes >= 64) return _cvtu64_mask64(~uint64_t{0});
  return _cvtu64_mask64((uint64_t{1} << bytes) - 1);
}

}  // namespace

TCX_TARGET void ConvertAvx512(const Raster& raster, const Windows& windows, uint8_t* planes,
                              size_t bytes_per_row) {
  Constants k;
  for (int position = 0; position < 3; ++position) {
    k.index[position] = _mm512_loadu_si512(detail::kPermute64.index[position]);
    k.from_third[position] = _cvtu64_mask64(detail::kPermute64.from_third[position]);
  }
  const detail::PositionBounds bounds = detail::BoundsByPosition(windows, raster.bgr);
  for (int head = 0; head < 2; ++head) {
    for (int position = 0; position < 3; ++position) {
      k.lo[head][position] = _mm512_set1_epi8(static_cast<char>(bounds.lo[head][position]));
      k.span[head][position] = _mm512_set1_epi8(
          static_cast<char>(bounds.hi[head][position] - bounds.lo[head][position]));
    }
    k.keep[head] = detail::WindowEmpty(bounds, head) ? 0 : ~uint64_t{0};
  }
  const uint32_t full = raster.width & ~63u;
  for (uint32_t y = 0; y < raster.height; ++y) {
    const uint8_t* row = raster.pixels + y * raster.stride;
    uint8_t* row1 = planes + 2 * size_t{y} * bytes_per_row;
    uint8_t* row2 = row1 + bytes_per_row;
    uint32_t x = 0;
    for (; x < full; x += 64) {
      const uint8_t* bytes = row + 3 * size_t{x};
      // Prefetches never fault, so running past the raster's end is harmless.
      _mm_prefetch(detail::Ahead(bytes, detail::kPrefetchAhead), _MM_HINT_T0);
      _mm_prefetch(detail::Ahead(bytes, detail::kPrefetchAhead + 64), _MM_HINT_T0);
      _mm_prefetch(detail::Ahead(bytes, detail::kPrefetchAhead + 128), _MM_HINT_T0);
      __m512i v[3] = {_mm512_loadu_si512(bytes), _mm512_loadu_si512(bytes + 64),
                      _mm512_loadu_si512(bytes + 128)};
      Block(v, k, row1 + x / 8, row2 + x / 8);
    }
    if (uint32_t rest = raster.width - x; rest != 0) {
      const uint8_t* bytes = row + 3 * size_t{x};
      uint32_t count = 3 * rest;
      // Masked-off bytes are never read, not even across a page boundary.
      __m512i v[3] = {_mm512_maskz_loadu_epi8(FirstBytes(count), bytes),
                      _mm512_maskz_loadu_epi8(FirstBytes(count > 64 ? count - 64 : 0),
                                              detail::Ahead(bytes, 64)),
                      _mm512_maskz_loadu_epi8(FirstBytes(count > 128 ? count - 128 : 0),
                                              detail::Ahead(bytes, 128))};
      uint8_t bits1[8];
      uint8_t bits2[8];
      Block(v, k, bits1, bits2);
      detail::StoreTail(bits1, bits2, rest, row1 + x / 8, row2 + x / 8);
    }
  }
}

}  // namespace converter
