/*
 * Moves the colour windows and the two options between profile text and a Conditions value.
 * Reading starts from the defaults and lets each key that passes its range check overwrite its own
 * entry, so one bad key costs only itself. Saving loads the file again, sets the fourteen keys in
 * it and replaces it. No state is kept between calls.
 */
#include "ui/colour/conditions.h"

#include <system_error>

#include <unistd.h>

namespace colour {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCommon = "COMMON";
constexpr std::string_view kThinning = "THINNING";
constexpr std::string_view kSwap = "SWAP";

// The profile-integer rule: the default for an absent key or an empty value,
// else the leading integer (0 for text that does not start with one).
long long ProfileInteger(const platform::Profile& profile, std::string_view section,
                         std::string_view key, long long fallback) {
  const std::string* text = profile.Find(section, key);
  if (text == nullptr || text->empty()) return fallback;
  return platform::LeadingInteger(*text);
}

}  // namespace

bool GetProfileToInt(const platform::Profile& profile, std::string_view section,
                     std::string_view key, int32_t min_value, int32_t max_value, int32_t& dst) {
  // The fallback lies one above the range, so an absent key fails the check below; widening before
  // the addition keeps a `max_value` of INT32_MAX from overflowing. With 0 to 255, an absent key
  // reads as 256 and is refused, while text without a leading number reads as 0 and is stored.
  const long long value =
      ProfileInteger(profile, section, key, static_cast<long long>(max_value) + 1);
  if (value < min_value || value > max_value) return false;
  dst = static_cast<int32_t>(value);
  return true;
}

bool GetProfileToBool(const platform::Profile& profile, std::string_view section,
                      std::string_view key, bool& dst) {
  // 9 is neither 0 nor 1, so an absent or empty key leaves `dst` as it was.
  const long long value = ProfileInteger(profile, section, key, 9);
  if (value != 0 && value != 1) return false;
  dst = value == 1;
  return true;
}

Conditions ReadConditions(const platform::Profile& profile) {
  Conditions conditions;
  for (size_t head = 0; head < kHeadSections.size(); ++head) {
    for (size_t key = 0; key < kWindowKeys.size(); ++key) {
      // The result can be ignored: a refused key leaves the default standing, so R_MAX=999 in
      // HEAD1 still gives 255.
      GetProfileToInt(profile, kHeadSections[head], kWindowKeys[key], 0, 255,
                      conditions.windows[head][key]);
    }
  }
  GetProfileToBool(profile, kCommon, kThinning, conditions.thinning);
  GetProfileToBool(profile, kCommon, kSwap, conditions.swap);
  return conditions;
}

Conditions LoadConditions(const fs::path& file) {
  platform::Result<platform::Profile> profile = platform::Profile::Load(file);
  return profile ? ReadConditions(*profile) : Conditions{};
}

void StoreConditions(const Conditions& conditions, platform::Profile& profile) {
  for (size_t head = 0; head < kHeadSections.size(); ++head) {
    for (size_t key = 0; key < kWindowKeys.size(); ++key) {
      profile.Set(kHeadSections[head], kWindowKeys[key],
                  std::to_string(conditions.windows[head][key]));
    }
  }
  profile.Set(kCommon, kThinning, conditions.thinning ? "1" : "0");
  profile.Set(kCommon, kSwap, conditions.swap ? "1" : "0");
}

fs::path SaveTarget(const fs::path& file) {
  std::error_code ec;
  // A link (an installed system may point the program folder's file at a
  // configuration folder) is replaced in its target's folder, so the link
  // stays a link.
  if (fs::is_symlink(file, ec)) {
    // The weak form also resolves a link whose target does not exist yet. On an error the link's
    // own path is used.
    fs::path target = fs::weakly_canonical(file, ec);
    if (!ec) return target;
  }
  return file;
}

fs::path SaveFolder(const fs::path& file) { return SaveTarget(file).parent_path(); }

bool FolderWritable(const fs::path& folder) {
  // Creating and renaming need write and search permission on the folder, not on the file. A bare
  // file name has an empty parent, which means the current directory.
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

platform::Result<void> SaveConditions(const fs::path& file, const Conditions& conditions) {
  const fs::path target = SaveTarget(file);
  // Loaded afresh so that the file's other keys survive; a failure returns before anything is
  // written.
  platform::Result<platform::Profile> profile = platform::Profile::Load(target);
  if (!profile) return platform::Prefix("saving '" + target.string() + "': ", profile.error());
  StoreConditions(conditions, *profile);
  // One replace for all fourteen keys: the converter never sees half a save.
  return profile->Save(target);
}

std::string WindowsText(const Conditions& conditions) {
  std::string text;
  for (size_t head = 0; head < kHeadSections.size(); ++head) {
    text += "[";
    text += kHeadSections[head];
    text += "]\n";
    for (size_t key = 0; key < kWindowKeys.size(); ++key) {
      text += kWindowKeys[key];
      text += "=" + std::to_string(conditions.windows[head][key]) + "\n";
    }
  }
  return text;
}

std::vector<EmptyWindow> FindEmptyWindows(const Conditions& conditions) {
  std::vector<EmptyWindow> empty;
  for (int head = 0; head < 2; ++head) {
    for (int channel = 0; channel < 3; ++channel) {
      const auto& window = conditions.windows[static_cast<size_t>(head)];
      // Keys lie in minimum, maximum pairs, so channel 1 (G) compares entries 2 and 3. Equal
      // bounds are not reported as empty.
      if (window[static_cast<size_t>(2 * channel)] > window[static_cast<size_t>(2 * channel + 1)]) {
        empty.push_back(EmptyWindow{head, channel});
      }
    }
  }
  return empty;
}

}  // namespace colour
