// Shared helpers of the converter tests: rasters, windows and guarded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "converter/kernels.h"

namespace converter_test {

inline size_t StrideOf(uint32_t width) { return (3 * size_t{width} + 3) & ~size_t{3}; }
inline size_t BytesPerRowOf(uint32_t width) { return (size_t{width} + 7) / 8; }

// Pixel bytes drawn from a few values at and around the windows' bounds, so
// that every comparison meets its edge; the rest uniformly random.
inline std::vector<uint8_t> EdgeHeavyPixels(size_t size, const converter::Windows& windows,
                                            std::mt19937& random) {
  const converter::Window& a = windows.head1;
  const converter::Window& b = windows.head2;
  const int bounds[] = {a.r_min, a.r_max, a.g_min, a.g_max, a.b_min, a.b_max,
                        b.r_min, b.r_max, b.g_min, b.g_max, b.b_min, b.b_max};
  std::vector<uint8_t> values = {0, 1, 254, 255};
  for (int bound : bounds) {
    for (int v : {bound - 1, bound, bound + 1}) {
      if (v >= 0 && v <= 255) values.push_back(static_cast<uint8_t>(v));
    }
  }
  std::uniform_int_distribution<size_t> pick(0, values.size() * 2 - 1);
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<uint8_t> pixels(size);
  for (uint8_t& byte : pixels) {
    size_t choice = pick(random);
    byte = choice < values.size() ? values[choice] : static_cast<uint8_t>(any(random));
  }
  return pixels;
}

inline converter::Windows RandomWindows(std::mt19937& random) {
  std::uniform_int_distribution<int> any(0, 255);
  auto byte = [&] { return static_cast<uint8_t>(any(random)); };
  // Mostly ordered windows (which match something), some with min > max.
  auto window = [&] {
    uint8_t v[6];
    for (uint8_t& x : v) x = byte();
    for (int i = 0; i < 6; i += 2) {
      if (v[i] > v[i + 1] && any(random) < 200) std::swap(v[i], v[i + 1]);
    }
    return converter::Window{v[0], v[1], v[2], v[3], v[4], v[5]};
  };
  return converter::Windows{window(), window()};
}

// `size` bytes placed so that the byte after the last one is the first of an
// unreadable page: a read or write past the end faults at once.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : size_(size) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t data_pages = (size + page_ - 1) / page_;
    mapped_ = (data_pages + 1) * page_;
    void* map = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
    if (base_ != nullptr) mprotect(base_ + data_pages * page_, page_, PROT_NONE);
    data_ = base_ == nullptr ? nullptr : base_ + data_pages * page_ - size;
  }
  ~GuardedBuffer() {
    if (base_ != nullptr) munmap(base_, mapped_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  size_t page_ = 4096;
  size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

// The planes the scalar reference makes of `pixels`.
inline std::vector<uint8_t> Reference(const std::vector<uint8_t>& pixels, uint32_t width,
                                      uint32_t height, bool bgr,
                                      const converter::Windows& windows) {
  std::vector<uint8_t> planes(2 * BytesPerRowOf(width) * height);
  converter::ConvertScalar({pixels.data(), width, height, StrideOf(width), bgr}, windows,
                           planes.data(), BytesPerRowOf(width));
  return planes;
}

}  // namespace converter_test
