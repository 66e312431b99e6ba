// What the Windows DLL's test program does with TCX_x64, written once for
// both sides: the program runs it under Wine through TCX_x64.dll, the Linux
// test through libTCX_x64.so, and the two reports must be equal line for
// line. Plain C++ and the library's header only; how memory is guarded is
// the caller's (VirtualAlloc or mmap).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/converter/content.h"
#include "converter/tcx_x64.h"

namespace tcx_probe {

using converter_content::StrideOf;

// The library's two functions, as a caller gets them by name.
struct Api {
  int32_t (*convert)(const RasterImage*, PlaneImage**) = nullptr;
  void (*release)(PlaneImage*) = nullptr;
};

// Copies `bytes` where the byte after the last one cannot be read and
// returns the copy, valid until the next call.
using Place = std::function<const uint8_t*(const std::vector<uint8_t>&)>;

// FNV-1a, 64 bits.
inline uint64_t Hash(const uint8_t* bytes, size_t size) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

inline std::string Hex(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[size_t(i)] = kDigits[value & 15];
  return text;
}

// A result as the caller sees it, every field read by its offset.
inline std::string Describe(int32_t rc, const PlaneImage* record) {
  std::string text = "rc=" + std::to_string(rc);
  if (record == nullptr) return text + " result=null";
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  auto u32 = [&](size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return std::to_string(value);
  };
  auto pointer = [&](size_t offset) {
    const void* value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  };
  text += " bytesPerRow=" + u32(8) + " height=" + u32(12) +
          " planeCount=" + std::to_string(bytes[16]) + " width=" + u32(40) +
          " bytesPerRow2=" + u32(44) + " height2=" + u32(48) + " bufferSize=" + u32(52);
  text += pointer(0) == pointer(32) ? " planes=buffer" : " planes!=buffer";
  text += pointer(24) == record ? " owner=self" : " owner!=self";
  if (record->planes != nullptr) {
    text += " hash=" + Hex(Hash(record->planes, record->bookkeeping.bufferSize));
  }
  return text;
}

// One conversion of `pixels` into a fresh variable, released afterwards.
inline std::string ConvertOnce(const Api& api, const uint8_t* pixels, uint32_t width,
                               uint32_t height, int32_t order) {
  const RasterImage input{pixels, width, height, order};
  PlaneImage* result = nullptr;
  const int32_t rc = api.convert(&input, &result);
  std::string text = Describe(rc, result);
  api.release(result);
  return text;
}

// The benchmark's rasters, in both byte orders.
struct Content {
  std::string name;
  uint32_t width, height;
  bool label;
  int32_t order;
};

inline std::vector<Content> ContentSet() {
  std::vector<Content> set;
  const uint32_t sizes[][2] = {{1920, 3000}, {7680, 4320}, {1920, 64}};
  for (const auto& size : sizes) {
    for (bool label : {false, true}) {
      for (int32_t order : {1, 0}) {
        set.push_back(Content{std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                  (label ? "-label" : "-random") + "-order" + std::to_string(order),
                              size[0], size[1], label, order});
      }
    }
  }
  return set;
}

// Bytes at and around the default windows' bounds, the rest at random.
inline std::vector<uint8_t> EdgeHeavy(size_t size, std::mt19937& random) {
  const uint8_t values[] = {0, 1, 49, 50, 51, 98, 99, 100, 101, 149, 150, 151, 152, 254, 255};
  std::uniform_int_distribution<size_t> pick(0, 2 * sizeof values - 1);
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) {
    const size_t choice = pick(random);
    byte = choice < sizeof values ? values[choice] : static_cast<uint8_t>(any(random));
  }
  return bytes;
}

// Refusals, both release paths, the examples of the interface's
// description, unusual byte orders and odd widths at a guard page.
inline std::vector<std::string> HostileReport(const Api& api, const Place& place) {
  std::vector<std::string> lines;
  auto line = [&](const std::string& name, const std::string& what) {
    lines.push_back(name + ": " + what);
  };
  uint8_t pixel[4] = {200, 50, 50, 0};
  const RasterImage one{pixel, 1, 1, 1};
  auto variable = [](PlaneImage* record) {
    return std::string(record == nullptr ? " variable=null" : " variable=record");
  };

  line("null result", "rc=" + std::to_string(api.convert(&one, nullptr)));
  api.release(nullptr);
  line("release null", "done");
  {
    PlaneImage* result = nullptr;
    const int32_t rc = api.convert(nullptr, &result);
    line("null input, empty variable", "rc=" + std::to_string(rc) + variable(result));
  }
  struct Refusal {
    const char* name;
    const uint8_t* pixels;
    uint32_t width, height;
  };
  const Refusal refusals[] = {
      {"null input", nullptr, 0, 0},
      {"width 0", pixel, 0, 1},
      {"height 0", pixel, 1, 0},
      {"width and height 0", pixel, 0, 0},
      {"null pixels", nullptr, 1, 1},
      {"planes of 2^32 bytes", pixel, 524288, 32768},
      {"width 2^32-1 height 4", pixel, UINT32_MAX, 4},
      {"width 1 height 2^32-1", pixel, 1, UINT32_MAX},
      {"width and height 2^32-1", pixel, UINT32_MAX, UINT32_MAX},
  };
  for (const Refusal& refusal : refusals) {
    // Each refusal also releases what the variable held.
    PlaneImage* result = nullptr;
    const int32_t first = api.convert(&one, &result);
    const RasterImage input{refusal.pixels, refusal.width, refusal.height, 1};
    const bool null_input = refusal.pixels == nullptr && refusal.width == 0;
    const int32_t rc = api.convert(null_input ? nullptr : &input, &result);
    line(refusal.name, "first rc=" + std::to_string(first) + ", then rc=" + std::to_string(rc) +
                           variable(result));
    api.release(result);
  }
  {
    PlaneImage* result = nullptr;
    const int32_t a = api.convert(&one, &result);
    const PlaneImage* first = result;
    const int32_t b = api.convert(&one, &result);
    line("same variable twice", "rc=" + std::to_string(a) + "," + std::to_string(b) +
                                    (first != nullptr && result != nullptr ? " both made" : "") +
                                    " " + Describe(b, result));
    api.release(result);
  }
  {
    // Not one of the library's records: its owner is not itself.
    PlaneImage foreign{};
    foreign.height = 7;
    api.release(&foreign);
    PlaneImage* held = &foreign;
    const int32_t rc = api.convert(nullptr, &held);
    line("foreign record",
         "rc=" + std::to_string(rc) + variable(held) + " height=" + std::to_string(foreign.height));
  }

  // The examples: (200, 50, 50) in either order; width 9; the bounds.
  line("1x1 rgb (200,50,50)", ConvertOnce(api, pixel, 1, 1, 1));
  line("1x1 bgr (200,50,50)", ConvertOnce(api, pixel, 1, 1, 0));
  {
    std::vector<uint8_t> row(StrideOf(9), 0);
    for (int x = 0; x < 9; ++x) row[size_t(3 * x)] = 200;
    line("width 9", ConvertOnce(api, row.data(), 9, 1, 1));
    const std::vector<uint8_t> bounds = {99, 0, 0, 100, 150, 150, 100, 151, 0, 0, 0, 0};
    line("bounds", ConvertOnce(api, bounds.data(), 3, 1, 1));
    for (int32_t order : {-1, 2, INT32_MIN, INT32_MAX}) {
      line("order " + std::to_string(order), ConvertOnce(api, bounds.data(), 3, 1, order));
    }
  }

  // Odd widths: each input ends exactly at an unreadable page.
  std::mt19937 random(7);
  const uint32_t widths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,  14,
                             15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 3001};
  for (uint32_t width : widths) {
    for (uint32_t height : {1u, 3u}) {
      for (int32_t order : {0, 1}) {
        const std::vector<uint8_t> bytes = EdgeHeavy(StrideOf(width) * height, random);
        line("guarded " + std::to_string(width) + "x" + std::to_string(height) + " order " +
                 std::to_string(order),
             ConvertOnce(api, place(bytes), width, height, order));
      }
    }
  }
  return lines;
}

// A raster that shows every bound of both windows: each row runs one
// channel through 0 to 255 with the other two at values around the default
// bounds. 256 x 147.
inline std::vector<uint8_t> WindowProbe(uint32_t& width, uint32_t& height) {
  const uint8_t others[] = {0, 50, 99, 100, 150, 151, 255};
  width = 256;
  height = 3 * 7 * 7;
  std::vector<uint8_t> bytes(StrideOf(width) * height, 0);
  uint8_t* row = bytes.data();
  for (int channel = 0; channel < 3; ++channel) {
    for (uint8_t a : others) {
      for (uint8_t b : others) {
        for (int x = 0; x < 256; ++x) {
          uint8_t* p = row + 3 * x;
          p[channel] = static_cast<uint8_t>(x);
          p[(channel + 1) % 3] = a;
          p[(channel + 2) % 3] = b;
        }
        row += StrideOf(width);
      }
    }
  }
  return bytes;
}

// The window probe in both byte orders through the library as loaded.
inline std::string ConditionReport(const Api& api) {
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> bytes = WindowProbe(width, height);
  return "rgb " + ConvertOnce(api, bytes.data(), width, height, 1) + " | bgr " +
         ConvertOnce(api, bytes.data(), width, height, 0);
}

}  // namespace tcx_probe
