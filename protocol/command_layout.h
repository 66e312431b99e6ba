// The layout of the two setting commands, built from the field table: for
// each command its items in order, and for each item every field place
// from 1 on. Used by the encoder and the reply decoder only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/fields.h"

namespace protocol::layout {

// The field's own accessors, copied here so that the hot loops need one
// load less; both nullptr for a constant of the command (sent as 0).
struct Slot {
  int64_t (*get)(const CSettingData&);
  void (*set)(CSettingData&, int32_t);
  int32_t min;  // a reply's value is clamped to min..max
  int32_t max;
  Format format;
  Send send;
  bool read;  // false: a reply's field is skipped unread
};

struct Item {
  int32_t number;
  int32_t field_count;          // item number included
  std::span<const Slot> slots;  // field places 1 .. field_count - 1
};

struct CommandLayout {
  char letter;
  std::span<const Item> items;  // in the order of the command
};

// Bytes a command can take at most, whatever the values.
inline constexpr std::size_t kMaxLength = 4096;
// Fields of the longest item, its number included, and items per command:
// what the decoder keeps track of.
inline constexpr std::size_t kMaxFields = 48;
inline constexpr std::size_t kMaxItems = 32;

const CommandLayout& Main();
const CommandLayout& Extension();

}  // namespace protocol::layout
