// The condition file "PrintingCondition.dat": the colour windows of both
// print blocks (HEAD1, HEAD2) and two options (COMMON), as the colour
// extraction window reads and writes them. No Qt: the separation preview and
// the tests use it without a window.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "platform/result.h"

namespace colour {

inline constexpr std::string_view kConditionFileName = "PrintingCondition.dat";

// Keys of one window, in the file's order.
inline constexpr std::array<std::string_view, 6> kWindowKeys = {"R_MIN", "R_MAX", "G_MIN",
                                                                "G_MAX", "B_MIN", "B_MAX"};
inline constexpr std::array<std::string_view, 2> kHeadSections = {"HEAD1", "HEAD2"};

struct Conditions {
  // [print block][key of kWindowKeys], each 0 to 255.
  std::array<std::array<int32_t, 6>, 2> windows{
      {{100, 255, 0, 150, 0, 150}, {0, 99, 0, 255, 0, 255}}};
  bool thinning = true;  // COMMON THINNING
  bool swap = false;     // COMMON SWAP
  bool operator==(const Conditions&) const = default;
};

// Reads one key by the profile-integer rule with `max_value + 1` as the
// default; stores it in `dst` and returns true when it lies within
// `min_value` to `max_value`, otherwise leaves `dst` alone.
bool GetProfileToInt(const platform::Profile& profile, std::string_view section,
                     std::string_view key, int32_t min_value, int32_t max_value, int32_t& dst);
// Reads one key with 9 as the default; 0 or 1 is stored (1 as true).
bool GetProfileToBool(const platform::Profile& profile, std::string_view section,
                      std::string_view key, bool& dst);

// The defaults, with every key of `profile` that reads within its range.
Conditions ReadConditions(const platform::Profile& profile);
// The conditions of `file`; a missing or unreadable file gives the defaults.
Conditions LoadConditions(const std::filesystem::path& file);

// `profile` with the fourteen keys set, in the order HEAD1, HEAD2 (R_MIN to
// B_MAX), COMMON (THINNING, SWAP); existing keys keep their place.
void StoreConditions(const Conditions& conditions, platform::Profile& profile);

// Writes the fourteen keys into `file`, keeping whatever else it holds, as
// one atomic replace: a reader (the converter reads the file at every
// conversion) sees the old windows or the new ones, never a mix. A symbolic
// link is followed, so the replace lands in its target's folder. An existing
// file that cannot be read is not replaced.
platform::Result<void> SaveConditions(const std::filesystem::path& file,
                                      const Conditions& conditions);

// The file a save of `file` replaces (a link's target) and its folder.
std::filesystem::path SaveTarget(const std::filesystem::path& file);
std::filesystem::path SaveFolder(const std::filesystem::path& file);
// Whether this user may create and rename files in `folder`.
bool FolderWritable(const std::filesystem::path& folder);

// Only the windows, as the text of a condition file; for the preview's
// private copy of the converter.
std::string WindowsText(const Conditions& conditions);

// A channel whose minimum lies above its maximum: that print block's window
// matches no pixel, so the block prints nothing.
struct EmptyWindow {
  int head;     // 0 print block 1, 1 print block 2
  int channel;  // 0 R, 1 G, 2 B
  bool operator==(const EmptyWindow&) const = default;
};
std::vector<EmptyWindow> FindEmptyWindows(const Conditions& conditions);

}  // namespace colour
