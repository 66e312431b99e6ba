#include "protocol/setting_file.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"

namespace protocol {
namespace {

// The initialiser is positional, so its order must follow the members of SettingKey. Range, scale,
// unit and accessors come from the field; section, key and layout come from the file entry.
SettingKey KeyOf(const Field& field, const FileKey& file) {
  return {file.section, file.key,    field.min, field.max, field.scale,
          field.unit,   file.layout, field.get, field.set};
}

// `which` picks the current or the old file entry of a field. A null key means the field is not
// stored in that kind of file and is left out; the rest keep the order of the field table.
std::vector<SettingKey> KeysOf(FileKey Field::*which) {
  std::vector<SettingKey> keys;
  for (const Field& field : Fields()) {
    const FileKey& file = field.*which;
    if (file.key != nullptr) keys.push_back(KeyOf(field, file));
  }
  return keys;
}

// Nine characters hold at most 999999999, which fits in 32 bits. A longer text is cut, not
// rejected: "1234567890" reads as 123456789.
constexpr std::size_t kIntegerChars = 9;  // longer values are cut before they are read
constexpr std::size_t kTextChars = 29;

// Reads the keys of one layout and passes over the others, so Load can go through the same list
// more than once. A missing key is still set, to 0 moved into the key's range. Text keys need
// their own loop in Load, because this one reads integers.
void ReadKeys(const platform::Profile& profile, std::span<const SettingKey> keys, Layout layout,
              CSettingData& record) {
  for (const SettingKey& key : keys) {
    if (key.layout != layout) continue;
    key.set(record, CSettingData::GetProfileToInt(profile, key.section, key.key, key.min, key.max));
  }
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned span stays
// valid for callers that keep it.
std::span<const SettingKey> SettingKeys() {
  static const std::vector<SettingKey> keys = KeysOf(&Field::file);
  return keys;
}

std::span<const SettingKey> SettingKeysBefore5() {
  static const std::vector<SettingKey> keys = [] {
    std::vector<SettingKey> old = KeysOf(&Field::old_file);
    // Shorter keys come first and equal lengths are ordered by text, which puts numbered keys in
    // numeric order: a key ending in 2 precedes the same key ending in 10, where a plain text sort
    // would reverse them.
    std::sort(old.begin(), old.end(), [](const SettingKey& a, const SettingKey& b) {
      return std::string_view(a.key).size() != std::string_view(b.key).size()
                 ? std::string_view(a.key).size() < std::string_view(b.key).size()
                 : std::string_view(a.key) < std::string_view(b.key);
    });
    return old;
  }();
  return keys;
}

std::string DisplayValue(const SettingKey& key, const CSettingData& record) {
  // The paper name is text and has no integer form, so it must return before `get` is called.
  if (key.layout == Layout::kText) return record.PrintEnergySelect;
  const int64_t value = key.get(record);
  std::string text;
  if (key.scale == 1) {
    text = std::to_string(value);
  } else {
    // Expects a scale of 1, 10 or 100. With another scale the remainder could have more digits
    // than `decimals`, and the unsigned subtraction below would wrap.
    const int decimals = key.scale == 100 ? 2 : 1;
    // The sign is taken off and put back as text, because integer division loses it for small
    // values: -5 at scale 10 has a whole part of 0 and must still read "-0.5".
    const int64_t magnitude = value < 0 ? -value : value;
    std::string fraction = std::to_string(magnitude % key.scale);
    // Pads the remainder on the left: 105 at scale 100 leaves "5", which becomes "05" and gives
    // "1.05" rather than "1.5".
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    text = (value < 0 ? "-" : "") + std::to_string(magnitude / key.scale) + "." + fraction;
  }
  switch (key.unit) {
    case Unit::kMillimetre:
      return text + " mm";
    case Unit::kSecond:
      return text + " s";
    case Unit::kPercent:
      return text + " %";
    case Unit::kNone:
      break;
  }
  return text;
}

std::string SendDataText(const CSettingData& record) {
  return record.CreateSendData() + record.CreateExtensionSendData();
}

std::string RebuiltFingerprint(const CSettingData& record) {
  std::string text = record.CreateSendData();
  // Uses the same version limit as Load, where the keys of the newer layout are read from version
  // 5 on.
  if (record.Version >= 5) text += record.CreateExtensionSendData();
  return text;
}

const std::string* StoredFingerprint(const platform::Profile& file) {
  return file.Find("SendData", "Data");
}

bool HoldsSettingSection(const platform::Profile& file) {
  auto known = [](std::string_view name) {
    auto same = [name](std::string_view other) {
      return platform::EqualsIgnoringCase(name, other);
    };
    if (same("SendData")) return true;
    for (const SettingKey& key : SettingKeys()) {
      if (same(key.section)) return true;
    }
    for (const SettingKey& key : SettingKeysBefore5()) {
      if (same(key.section)) return true;
    }
    return false;
  };
  for (const platform::Profile::Section& section : file.sections()) {
    if (section.header && known(section.name)) return true;
  }
  return false;
}

bool FingerprintMatches(const platform::Profile& file, const CSettingData& loaded) {
  const std::string* stored = StoredFingerprint(file);
  // A file without a stored text fails the check; the null test must stay on the left, as the
  // right side dereferences the pointer.
  return stored != nullptr && *stored == RebuiltFingerprint(loaded);
}

// --- CSettingData members ----------------------------------------------------

int32_t CSettingData::GetProfileToInt(const platform::Profile& profile, std::string_view Section,
                                      std::string_view Key, int32_t MinValue, int32_t MaxValue) {
  const std::string* text = profile.Find(Section, Key);
  // A missing key counts as 0 and then goes through the same clamp, so with a minimum of 1 it
  // yields 1. The caller cannot tell a missing key from a stored value.
  const long long parsed =
      text == nullptr ? 0 : platform::LeadingInteger(platform::CutToChars(*text, kIntegerChars));
  // Nine characters always fit, but clamp on the wide value all the same.
  int32_t value = parsed > MaxValue   ? MaxValue
                  : parsed < MinValue ? MinValue
                                      : static_cast<int32_t>(parsed);
  CheckRange(value, MinValue, MaxValue);
  return value;
}

int32_t CSettingData::GetProfileToInt(const std::filesystem::path& wfname, std::string_view Section,
                                      std::string_view Key, int32_t MinValue, int32_t MaxValue) {
  // Loads the file anew on each call, so reading many keys is better done through the overload
  // that takes a profile. A failed load is not reported to the caller.
  auto profile = platform::Profile::Load(wfname);
  return GetProfileToInt(profile ? *profile : platform::Profile::Parse(""), Section, Key, MinValue,
                         MaxValue);
}

std::string CSettingData::GetProfileToChar(const platform::Profile& profile,
                                           std::string_view Section, std::string_view Key,
                                           std::size_t maxlength) {
  const std::string* text = profile.Find(Section, Key);
  // A missing key and a key with an empty value both come back as an empty string.
  return text == nullptr ? std::string() : std::string(platform::CutToChars(*text, maxlength));
}

std::string CSettingData::GetProfileToChar(const std::filesystem::path& wfname,
                                           std::string_view Section, std::string_view Key,
                                           std::size_t maxlength) {
  return platform::GetProfileString(wfname, Section, Key, "", maxlength);
}

platform::Result<void> CSettingData::WriteProfileValue(const std::filesystem::path& wfname,
                                                       std::string_view Section,
                                                       std::string_view Key, uint8_t val) {
  // to_string takes the byte as an integer, so 65 is written as "65" and not as the character "A".
  return platform::WriteProfileString(wfname, Section, Key, std::to_string(val));
}
platform::Result<void> CSettingData::WriteProfileValue(const std::filesystem::path& wfname,
                                                       std::string_view Section,
                                                       std::string_view Key, int16_t val) {
  return platform::WriteProfileString(wfname, Section, Key, std::to_string(val));
}
platform::Result<void> CSettingData::WriteProfileValue(const std::filesystem::path& wfname,
                                                       std::string_view Section,
                                                       std::string_view Key, int32_t val) {
  return platform::WriteProfileString(wfname, Section, Key, std::to_string(val));
}
platform::Result<void> CSettingData::WriteProfileValue(const std::filesystem::path& wfname,
                                                       std::string_view Section,
                                                       std::string_view Key, uint32_t val) {
  // The unsigned overload keeps values above the int32 range positive in the file.
  return platform::WriteProfileString(wfname, Section, Key, std::to_string(val));
}
platform::Result<void> CSettingData::WriteProfileValue(const std::filesystem::path& wfname,
                                                       std::string_view Section,
                                                       std::string_view Key, float val) {
  char text[64];
  // Writes a whole number, dropping the fraction by rounding: 2.6 is stored as "3". The buffer is
  // ample, since the largest finite float has 39 digits.
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(val));
  return platform::WriteProfileString(wfname, Section, Key, text);
}
platform::Result<void> CSettingData::WriteProfileValue(const std::filesystem::path& wfname,
                                                       std::string_view Section,
                                                       std::string_view Key, std::string_view val) {
  return platform::WriteProfileString(wfname, Section, Key, val);
}

CSettingData CSettingData::Load(const platform::Profile& profile) {
  CSettingData record;
  ReadKeys(profile, SettingKeys(), Layout::kAll, record);
  // The fourth speed combination cannot be printed: take medium speed.
  if (!SpeedPrintable(record)) SetSpeed(record, Speed::kMedium);
  for (const SettingKey& key : SettingKeys()) {
    if (key.layout == Layout::kText) {
      record.PrintEnergySelect = GetProfileToChar(profile, key.section, key.key, kTextChars);
    }
  }
  if (record.Version < 5) {
    ReadKeys(profile, SettingKeysBefore5(), Layout::kBefore5, record);
  } else {
    ReadKeys(profile, SettingKeys(), Layout::kFrom5, record);
  }
  return record;
}

CSettingData CSettingData::Load(const std::filesystem::path& filename) {
  // The return type has no room for an error, so a caller that must know whether the file could be
  // read has to load the profile itself and use the other overload.
  auto profile = platform::Profile::Load(filename);
  return Load(profile ? *profile : platform::Profile::Parse(""));
}

void CSettingData::Save(platform::Profile& profile, const CSettingData& cSettingData) {
  for (const SettingKey& key : SettingKeys()) {
    if (key.layout == Layout::kText) {
      // A line break would end the value and start stray lines of the file.
      const std::string_view name = cSettingData.PrintEnergySelect;
      // "A\r\nB" is stored as "A". Without a line break, find_first_of gives npos and the whole
      // name is kept.
      profile.Set(key.section, key.key, name.substr(0, name.find_first_of("\r\n")));
    } else {
      profile.Set(key.section, key.key, std::to_string(key.get(cSettingData)));
    }
  }
  // Built from the record, not from the keys just set. Both commands are stored whatever the
  // record's Version.
  profile.Set("SendData", "Data", SendDataText(cSettingData));
}

platform::Result<void> CSettingData::Save(const std::filesystem::path& filename,
                                          const CSettingData& cSettingData) {
  // A file that exists but cannot be read is never replaced.
  auto profile = platform::Profile::Load(filename);
  // Returns before anything is set or written. This message names the file; the one for a failed
  // write below adds just "saving: ".
  if (!profile) return platform::Prefix("saving '" + filename.string() + "': ", profile.error());
  Save(*profile, cSettingData);
  auto saved = profile->Save(filename);
  if (!saved) return platform::Prefix("saving: ", saved.error());
  return {};
}

}  // namespace protocol
