// Byte-gather tables shared by the vector kernels. They pull one byte
// position (0, 1, 2) of every pixel of a block into one register, with the
// pixels of each group of eight in reverse order: a byte mask made from that
// register then has pixel 0 of the group in bit 7, which is the plane's bit
// order, so masks go to the planes without any bit shuffling.
#pragma once

#include <cstdint>

namespace converter::detail {

// Pixel held in gathered lane `lane`: reverse order inside each group of 8.
constexpr uint32_t PixelOfLane(uint32_t lane) { return (lane & ~7u) | (7u - (lane & 7u)); }

// pshufb controls for 16 pixels in three 16-byte registers:
// [position][source register][lane]; 0x80 yields a zero byte.
struct Shuffle16 {
  uint8_t control[3][3][16];
};

constexpr Shuffle16 MakeShuffle16() {
  Shuffle16 table{};
  for (uint32_t position = 0; position < 3; ++position) {
    for (uint32_t source = 0; source < 3; ++source) {
      for (uint32_t lane = 0; lane < 16; ++lane) {
        uint32_t index = 3 * PixelOfLane(lane) + position;
        table.control[position][source][lane] =
            static_cast<uint8_t>(index / 16 == source ? index % 16 : 0x80);
      }
    }
  }
  return table;
}

inline constexpr Shuffle16 kShuffle16 = MakeShuffle16();

// vpermb indices for 64 pixels in three 64-byte registers, [position][lane]:
// 0 to 127 come from the first two registers, 128 to 191 from the third
// (whose lanes are marked in `from_third`).
struct Permute64 {
  uint8_t index[3][64];
  uint64_t from_third[3];
};

constexpr Permute64 MakePermute64() {
  Permute64 table{};
  for (uint32_t position = 0; position < 3; ++position) {
    for (uint32_t lane = 0; lane < 64; ++lane) {
      uint32_t index = 3 * PixelOfLane(lane) + position;
      table.index[position][lane] = static_cast<uint8_t>(index);
      if (index >= 128) table.from_third[position] |= uint64_t{1} << lane;
    }
  }
  return table;
}

inline constexpr Permute64 kPermute64 = MakePermute64();

}  // namespace converter::detail
