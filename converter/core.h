// The converter's logic behind the two exported functions: sizes, the
// condition file, the result record's life. Shared by libTCX_x64.so, the
// command-line tool, the tests and the fuzzer; the library adds only its
// folder and the kernel choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "converter/kernels.h"
#include "converter/tcx_x64.h"
#include "platform/profile.h"

namespace converter {

inline constexpr std::string_view kConditionFileName = "PrintingCondition.dat";

// 100-255/0-150/0-150 for print block 1, 0-99/0-255/0-255 for print block 2.
Windows DefaultWindows();
// HEAD1 and HEAD2 of a condition file. A key replaces its default only when
// it reads (profile-integer rule, 9999 when absent or empty) as 0 to 255.
Windows WindowsFromProfile(const platform::Profile& profile);
// The windows of `file`, read once; a missing or unreadable file gives the
// defaults. Throws only std::bad_alloc.
Windows ReadWindows(const std::filesystem::path& file);

// The sizes of a conversion, or nothing when the input does not fit: the
// result (2 * bytes_per_row * height) must fit in 32 bits.
struct Layout {
  uint32_t bytes_per_row;  // (width + 7) / 8
  size_t input_stride;     // 3 * width rounded up to 4
  uint32_t buffer_size;    // 2 * bytes_per_row * height
};
std::optional<Layout> LayoutFor(uint32_t width, uint32_t height);

// The condition file next to `folder`, or nothing when its path would not
// be shorter than PATH_MAX.
std::optional<std::filesystem::path> ConditionFileIn(const std::filesystem::path& folder);

// Where result records and plane data come from; tests put failures in.
struct Allocator {
  void* (*allocate)(size_t bytes);
  void (*release)(void* memory);
};
const Allocator& HeapAllocator();

// tcx_convert with the condition file and the kernel given; a null
// `conditions` means the library's folder is unknown (every conversion
// fails). Never throws.
int32_t Convert(const RasterImage* input, PlaneImage** result,
                const std::filesystem::path* conditions, KernelFn kernel,
                const Allocator& allocator = HeapAllocator()) noexcept;

// tcx_free: releases a record made by Convert with the same allocator.
void Free(PlaneImage* record, const Allocator& allocator = HeapAllocator()) noexcept;

}  // namespace converter
