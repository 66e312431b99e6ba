#include "converter/core.h"

#include <climits>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "platform/read_file.h"

namespace converter {
namespace {

constexpr long long kAbsent = 9999;

// A key's value when it reads as 0 to 255, otherwise the default.
uint8_t ReadBound(const platform::Profile& profile, std::string_view section, std::string_view key,
                  uint8_t fallback) {
  const std::string* text = profile.Find(section, key);
  long long value = (text == nullptr || text->empty()) ? kAbsent : platform::LeadingInteger(*text);
  // Negative numbers and numbers past 255 (however large) leave the default.
  return (value >= 0 && value <= 255) ? static_cast<uint8_t>(value) : fallback;
}

Window ReadWindow(const platform::Profile& profile, std::string_view section,
                  const Window& fallback) {
  return Window{ReadBound(profile, section, "R_MIN", fallback.r_min),
                ReadBound(profile, section, "R_MAX", fallback.r_max),
                ReadBound(profile, section, "G_MIN", fallback.g_min),
                ReadBound(profile, section, "G_MAX", fallback.g_max),
                ReadBound(profile, section, "B_MIN", fallback.b_min),
                ReadBound(profile, section, "B_MAX", fallback.b_max)};
}

void* HeapAllocate(size_t bytes) { return std::malloc(bytes); }
void HeapRelease(void* memory) { std::free(memory); }

}  // namespace

Windows DefaultWindows() {
  return Windows{Window{100, 255, 0, 150, 0, 150}, Window{0, 99, 0, 255, 0, 255}};
}

Windows WindowsFromProfile(const platform::Profile& profile) {
  const Windows defaults = DefaultWindows();
  return Windows{ReadWindow(profile, "HEAD1", defaults.head1),
                 ReadWindow(profile, "HEAD2", defaults.head2)};
}

Windows ReadWindows(const std::filesystem::path& file) {
  // One read of the file per conversion, never one per key. A file that
  // cannot be read means the defaults; only running out of memory is a
  // failure.
  try {
    // Only a regular file of profile size: a FIFO or /dev/zero put in its
    // place must not block or exhaust the caller's process.
    auto bytes = platform::ReadRegularFile(file, platform::kProfileMaxBytes);
    if (!bytes) return DefaultWindows();
    return WindowsFromProfile(platform::Profile::Parse(bytes.value()));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return DefaultWindows();
  }
}

std::optional<Layout> LayoutFor(uint32_t width, uint32_t height) {
  // 64-bit arithmetic throughout: (width + 7) and 3 * width overflow 32 bits.
  uint64_t bytes_per_row = (uint64_t{width} + 7) / 8;
  uint64_t buffer_size = 2 * bytes_per_row * uint64_t{height};  // < 2^62, exact
  if (buffer_size > UINT32_MAX) return std::nullopt;
  uint64_t stride = (3 * uint64_t{width} + 3) & ~uint64_t{3};
  return Layout{static_cast<uint32_t>(bytes_per_row), static_cast<size_t>(stride),
                static_cast<uint32_t>(buffer_size)};
}

std::optional<std::filesystem::path> ConditionFileIn(const std::filesystem::path& folder) {
  if (folder.empty()) return std::nullopt;
  std::filesystem::path file = folder / kConditionFileName;
  if (file.native().size() >= PATH_MAX) return std::nullopt;
  return file;
}

const Allocator& HeapAllocator() {
  static const Allocator heap{HeapAllocate, HeapRelease};
  return heap;
}

void Free(PlaneImage* record, const Allocator& allocator) noexcept {
  if (record == nullptr) return;
  // Anything whose owner is not itself did not come from Convert; freeing it
  // would corrupt the caller's heap, so it is left alone.
  if (record->bookkeeping.owner != record) return;
  allocator.release(record->bookkeeping.buffer);
  allocator.release(record->bookkeeping.owner);
}

int32_t Convert(const RasterImage* input, PlaneImage** result,
                const std::filesystem::path* conditions, KernelFn kernel,
                const Allocator& allocator) noexcept {
  if (result == nullptr) return 0;
  // Every call that gets this far releases what the caller's variable holds:
  // refusals (the second release path) and conversions alike.
  PlaneImage* previous = *result;
  *result = nullptr;
  Free(previous, allocator);
  if (input == nullptr || input->width == 0 || input->height == 0) return 0;
  if (input->pixels == nullptr) return 0;
  const std::optional<Layout> layout = LayoutFor(input->width, input->height);
  // An input whose planes do not fit the 32-bit size is never converted.
  if (!layout || conditions == nullptr) return 0;

  Windows windows;
  try {
    windows = ReadWindows(*conditions);
  } catch (const std::bad_alloc&) {
    return 0;
  }

  auto* record = static_cast<PlaneImage*>(allocator.allocate(sizeof(PlaneImage)));
  auto* buffer = static_cast<uint8_t*>(allocator.allocate(layout->buffer_size));
  if (record == nullptr || buffer == nullptr) {
    allocator.release(buffer);
    allocator.release(record);
    return 0;
  }
  *record = PlaneImage{};
  record->planeCount = 2;
  record->bookkeeping = PlaneImageBookkeeping{
      record, buffer, input->width, layout->bytes_per_row, input->height, layout->buffer_size};
  *result = record;

  const Raster raster{input->pixels, input->width, input->height, layout->input_stride,
                      input->order == 0};
  kernel(raster, windows, buffer, layout->bytes_per_row);

  record->planes = buffer;
  record->bytesPerRow = layout->bytes_per_row;
  record->height = input->height;
  return 1;
}

}  // namespace converter
