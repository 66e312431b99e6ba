/* TCX_x64: splits a 24-bit colour raster into two 1-bit planes, one per print
 * block, by the colour windows of the condition file "PrintingCondition.dat".
 *
 * The library (libTCX_x64.so on Linux, TCX_x64.dll on 64-bit Windows)
 * exports exactly tcx_convert and tcx_free, with the platform's C calling
 * convention. Both records below are exchanged with the calling printing
 * component, so their layout is fixed: 64-bit, natural alignment,
 * little-endian integers. The static assertions at the end of this header
 * pin every offset and size.
 *
 * Its folder: when the library is loaded it takes its own file's path and
 * keeps the folder, with a trailing separator. The condition file is that
 * folder followed by "PrintingCondition.dat".
 * - Linux: the path comes from dladdr on one of its own addresses, symlinks
 *   resolved; the condition file's full path must be shorter than PATH_MAX
 *   (4096 bytes, including the terminating zero). A shared object cannot
 *   refuse to be loaded, so when its folder cannot be found or the path is
 *   too long, the library loads but every tcx_convert call fails (returns 0
 *   and stores a null result).
 * - Windows: the path is the module's file name (GetModuleFileNameW); when
 *   it is 128 characters or longer, or has no folder, the DLL refuses to be
 *   loaded (LoadLibrary fails).
 *
 * Threads: the folder is set once at load; nothing else is shared. Calls on
 * different result variables may run at the same time; one result variable
 * must not be used by two calls at once.
 */
#ifndef TCX_X64_H
#define TCX_X64_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* The DLL's exports are listed in its .def file. */
#if defined(TCX_x64_EXPORTS)
#define TCX_API
#else
#define TCX_API __declspec(dllimport)
#endif
#elif defined(TCX_x64_EXPORTS)
#define TCX_API __attribute__((visibility("default")))
#else
#define TCX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Input raster; the caller owns it and its pixels. Pixels are 3 bytes each;
 * each row occupies 3 * width bytes rounded up to a multiple of 4, and the
 * buffer must hold height such rows (the library cannot check this). Rows are
 * taken in memory order. */
typedef struct RasterImage {
  const uint8_t* pixels; /* offset 0: first byte of the first row */
  uint32_t width;        /* offset 8: pixels per row */
  uint32_t height;       /* offset 12: number of rows */
  int32_t order;         /* offset 16: 0 = blue, green, red; any other = red, green, blue */
} RasterImage;

struct PlaneImage;

/* The library's own part of a result record; a caller leaves it alone. */
typedef struct PlaneImageBookkeeping {
  struct PlaneImage* owner; /* offset 24: the record itself; checked on release */
  uint8_t* buffer;          /* offset 32: the plane data */
  uint32_t width;           /* offset 40: pixels per row of the input */
  uint32_t bytesPerRow;     /* offset 44: as at offset 8 */
  uint32_t height;          /* offset 48: as at offset 12 */
  uint32_t bufferSize;      /* offset 52: 2 * bytesPerRow * height */
} PlaneImageBookkeeping;

/* Result record (56 bytes), allocated by the library and freed only through
 * it. Plane data: the rows of the two planes alternate; image row y of print
 * block 1 starts at byte 2 * y * bytesPerRow, that of print block 2 at
 * (2 * y + 1) * bytesPerRow. Pixel x is bit 7 - (x % 8) of byte x / 8 of its
 * row; a set bit means the pixel lies in that block's colour window. Bits
 * after the last pixel of a row are 0. */
typedef struct PlaneImage {
  uint8_t* planes;      /* offset 0: the plane data (same address as bookkeeping.buffer) */
  uint32_t bytesPerRow; /* offset 8: (width + 7) / 8 */
  uint32_t height;      /* offset 12: rows, as in the input */
  uint8_t planeCount;   /* offset 16: always 2 */
  uint8_t reserved[7];  /* offset 17: undefined content */
  PlaneImageBookkeeping bookkeeping; /* offsets 24 to 55 */
} PlaneImage;

/* Converts `input` into a new result record stored in *result.
 *
 * Returns 1 when a new record has been stored in *result. Returns 0 when
 * - result is null (nothing else happens);
 * - input is null, or its width or height is 0, or its pixels are null: any
 *   record in *result is released and *result set to null (this is the
 *   second way to release a result);
 * - 2 * bytesPerRow * height does not fit in 32 bits: the input is refused,
 *   any record in *result released, *result set to null;
 * - memory runs out, or the library's folder is unknown: *result is null.
 * A record already in *result is always released before a new one is made.
 * The condition file is read afresh by every call that converts; a missing
 * or unreadable file means the default windows. Blocks for the conversion
 * only; takes no locks. */
TCX_API int32_t tcx_convert(const RasterImage* input, PlaneImage** result);

/* Releases a result record and its plane data; null does nothing. A record
 * whose owner field is not its own address is not one of ours and is left
 * alone. The caller's variable is not changed and must not be used again. */
TCX_API void tcx_free(PlaneImage* record);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define TCX_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define TCX_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

TCX_STATIC_ASSERT(sizeof(void*) == 8, "TCX_x64 is a 64-bit interface");
TCX_STATIC_ASSERT(offsetof(RasterImage, pixels) == 0, "RasterImage.pixels");
TCX_STATIC_ASSERT(offsetof(RasterImage, width) == 8, "RasterImage.width");
TCX_STATIC_ASSERT(offsetof(RasterImage, height) == 12, "RasterImage.height");
TCX_STATIC_ASSERT(offsetof(RasterImage, order) == 16, "RasterImage.order");
TCX_STATIC_ASSERT(sizeof(RasterImage) == 24, "RasterImage size");
TCX_STATIC_ASSERT(offsetof(PlaneImage, planes) == 0, "PlaneImage.planes");
TCX_STATIC_ASSERT(offsetof(PlaneImage, bytesPerRow) == 8, "PlaneImage.bytesPerRow");
TCX_STATIC_ASSERT(offsetof(PlaneImage, height) == 12, "PlaneImage.height");
TCX_STATIC_ASSERT(offsetof(PlaneImage, planeCount) == 16, "PlaneImage.planeCount");
TCX_STATIC_ASSERT(offsetof(PlaneImage, reserved) == 17, "PlaneImage.reserved");
TCX_STATIC_ASSERT(offsetof(PlaneImage, bookkeeping) == 24, "PlaneImage.bookkeeping");
TCX_STATIC_ASSERT(offsetof(PlaneImage, bookkeeping.owner) == 24, "PlaneImage owner");
TCX_STATIC_ASSERT(offsetof(PlaneImage, bookkeeping.buffer) == 32, "PlaneImage buffer");
TCX_STATIC_ASSERT(offsetof(PlaneImage, bookkeeping.width) == 40, "PlaneImage width");
TCX_STATIC_ASSERT(offsetof(PlaneImage, bookkeeping.bytesPerRow) == 44, "PlaneImage bytesPerRow");
TCX_STATIC_ASSERT(offsetof(PlaneImage, bookkeeping.height) == 48, "PlaneImage height");
TCX_STATIC_ASSERT(offsetof(PlaneImage, bookkeeping.bufferSize) == 52, "PlaneImage bufferSize");
TCX_STATIC_ASSERT(sizeof(PlaneImage) == 56, "PlaneImage size");

#endif /* TCX_X64_H */
