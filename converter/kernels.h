// Conversion kernels: one portable reference and vector versions for x86-64
// CPU targets, chosen once per process by the CPU's features. Every kernel
// writes every byte of the planes it is given, so the result never depends on
// the buffer's previous content, and reads no input byte beyond 3 * width of
// a row. Offsets within a row are 64-bit: a row may be longer than 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace converter {

// One print block's colour window; bounds are inclusive unsigned bytes. A
// minimum above its maximum matches no pixel.
struct Window {
  uint8_t r_min, r_max, g_min, g_max, b_min, b_max;
  bool operator==(const Window&) const = default;
};

// Both windows in the order of the condition file: HEAD1 then HEAD2.
struct Windows {
  Window head1, head2;
  bool operator==(const Windows&) const = default;
};

// The input as a kernel sees it.
struct Raster {
  const uint8_t* pixels;  // first byte of the first row
  uint32_t width;         // pixels per row, > 0
  uint32_t height;        // rows, > 0
  size_t stride;          // bytes from one row to the next (3 * width rounded up to 4)
  bool bgr;               // bytes of a pixel are blue, green, red (else red, green, blue)
};

// Writes `height` row pairs to `planes`: print block 1's row, then print
// block 2's, each `bytes_per_row` = (width + 7) / 8 bytes.
using KernelFn = void (*)(const Raster& raster, const Windows& windows, uint8_t* planes,
                          size_t bytes_per_row);

enum class Kernel { kScalar, kSsse3, kAvx2, kAvx512 };

// Every kernel, slowest first.
std::span<const Kernel> AllKernels();
const char* KernelName(Kernel kernel);
// Whether this CPU (and OS) can run `kernel`.
bool KernelSupported(Kernel kernel);
// The kernel's function; only call it when KernelSupported.
KernelFn KernelFunction(Kernel kernel);
// The fastest supported kernel, found once.
Kernel BestKernel();

// The kernels themselves.
void ConvertScalar(const Raster& raster, const Windows& windows, uint8_t* planes,
                   size_t bytes_per_row);
void ConvertSsse3(const Raster& raster, const Windows& windows, uint8_t* planes,
                  size_t bytes_per_row);
void ConvertAvx2(const Raster& raster, const Windows& windows, uint8_t* planes,
                 size_t bytes_per_row);
void ConvertAvx512(const Raster& raster, const Windows& windows, uint8_t* planes,
                   size_t bytes_per_row);

namespace detail {

// Bounds per byte position of a pixel in memory (0, 1, 2), for the vector
// kernels: the window's red and blue bounds swap for blue-first input.
struct PositionBounds {
  uint8_t lo[2][3];  // [print block][position]
  uint8_t hi[2][3];
};
PositionBounds BoundsByPosition(const Windows& windows, bool bgr);
// Whether a print block's window matches no pixel (a minimum above its maximum).
inline bool WindowEmpty(const PositionBounds& bounds, int head) {
  return bounds.lo[head][0] > bounds.hi[head][0] || bounds.lo[head][1] > bounds.hi[head][1] ||
         bounds.lo[head][2] > bounds.hi[head][2];
}

// How far ahead of its loads a vector kernel prefetches (bytes). Measured on
// 1920 x 3000 and 7680 x 4320 rasters: without it the AVX-512 kernel ran at
// about half the speed of a plain read pass; 12 to 16 KiB ahead was best.
inline constexpr size_t kPrefetchAhead = 12288;

// An address `bytes` past `p` for a prefetch, which may lie beyond the
// raster: formed as an integer, so no pointer runs past its object.
inline const char* Ahead(const uint8_t* p, size_t bytes) {
  return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + bytes);
}

// Writes the last `pixels` (1 to 63) of a row from full-block masks `bits1`
// and `bits2` (bytes in plane order), clearing the bits after the last pixel.
void StoreTail(const uint8_t* bits1, const uint8_t* bits2, uint32_t pixels, uint8_t* row1,
               uint8_t* row2);

}  // namespace detail
}  // namespace converter
