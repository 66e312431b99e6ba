#include "protocol/setting_file.h"

#include <cstdio>
#include <string>
#include <type_traits>

#include "platform/profile.h"

namespace protocol {
namespace {

using C = CSettingData;

// Integer-form accessors of one field; values arrive clamped to the key's
// range, so the narrowing keeps them.
#define INT_KEY(section, key, min, max, field)                                  \
  {                                                                             \
    section, key, min, max, 1, Unit::kNone, Layout::kAll,                       \
        [](const C& d) -> int64_t { return d.field; }, [](C& d, int32_t v) {    \
          d.field = static_cast<std::remove_reference_t<decltype(d.field)>>(v); \
        }                                                                       \
  }
#define SCALED_KEY(section, key, min, max, scale, unit, field)                                \
  {                                                                                           \
    section, key, min, max, scale, unit, Layout::kAll,                                        \
        [](const C& d) -> int64_t { return IntegerForm(d.field, scale); },                    \
        [](C& d, int32_t v) { d.field = static_cast<float>(v / static_cast<double>(scale)); } \
  }
#define MM_KEY(section, key, field) \
  SCALED_KEY(section, key, -999, 999, 10, Unit::kMillimetre, field)
#define LAYOUT(key_entry, layout) WithLayout(key_entry, layout)

constexpr SettingKey WithLayout(SettingKey key, Layout layout) {
  key.layout = layout;
  return key;
}

// clang-format off
constexpr SettingKey kKeys[] = {
    INT_KEY("PrinterMode", "SensorSelect", 0, 2, SensorSelect),
    INT_KEY("PrinterMode", "PrintSpeed", 0, 1, PrintSpeed),
    INT_KEY("PrinterMode", "PrintDirection", 0, 1, PrintDirection),
    INT_KEY("PrinterMode", "PrintData", 0, 1, PrintData),
    INT_KEY("PrinterMode", "RibbonWidth", 0, 1, RibbonWidth),
    INT_KEY("PrinterMode", "SeparationLabelSensor", 0, 1, SeparationLabelSensor),
    INT_KEY("PrinterMode", "SuspectedLabeler", 0, 1, SuspectedLabeler),
    INT_KEY("PrinterMode", "PrintMode", 0, 3, PrintMode),
    INT_KEY("PrinterMode", "Labeler", 0, 3, Labeler),
    MM_KEY("PositionRevision", "DirectionXHead1", PositionRevisionDirectionX[0]),
    MM_KEY("PositionRevision", "DirectionYHead1", PositionRevisionDirectionY[0]),
    MM_KEY("PositionRevision", "ContinuousHead11", Continuous[0][0]),
    MM_KEY("PositionRevision", "ContinuousHead12", Continuous[0][1]),
    MM_KEY("PositionRevision", "ContinuousHead13", Continuous[0][2]),
    MM_KEY("PositionRevision", "ContinuousHead14", Continuous[0][3]),
    MM_KEY("PositionRevision", "ContinuousHead15", Continuous[0][4]),
    MM_KEY("PositionRevision", "DirectionXHead2", PositionRevisionDirectionX[1]),
    MM_KEY("PositionRevision", "DirectionYHead2", PositionRevisionDirectionY[1]),
    MM_KEY("PositionRevision", "ContinuousHead21", Continuous[1][0]),
    MM_KEY("PositionRevision", "ContinuousHead22", Continuous[1][1]),
    MM_KEY("PositionRevision", "ContinuousHead23", Continuous[1][2]),
    MM_KEY("PositionRevision", "ContinuousHead24", Continuous[1][3]),
    MM_KEY("PositionRevision", "ContinuousHead25", Continuous[1][4]),
    MM_KEY("PositionRevisionEtc", "Cut", PositionRevision_Cut),
    MM_KEY("PositionRevisionEtc", "Detachment", PositionRevision_Detachment),
    MM_KEY("PositionRevisionEtc", "Stop", PositionRevision_Stop),
    MM_KEY("PositionRevisionEtc", "BackFeed", BackFeed),
    MM_KEY("PositionRevisionEtc", "PaperFeedStop", PositionRevision_PaperFeedStop),
    INT_KEY("PrintConcentration", "HEAD1", -30, 30, PrintConcentration[0]),
    INT_KEY("PrintConcentration", "HEAD2", -30, 30, PrintConcentration[1]),
    INT_KEY("TorqueAdjustment", "RibbonHead1Rewinding", -99, 99, Ribbon_Rewinding[0]),
    INT_KEY("TorqueAdjustment", "RibbonHead1Winding", -99, 99, Ribbon_Winding[0]),
    INT_KEY("TorqueAdjustment", "RibbonHead2Rewinding", -99, 99, Ribbon_Rewinding[1]),
    INT_KEY("TorqueAdjustment", "RibbonHead2Winding", -99, 99, Ribbon_Winding[1]),
    INT_KEY("TorqueAdjustment", "TensionWinding", -99, 99, Tension_Winding),
    INT_KEY("TorqueAdjustment", "TensionBack", -99, 99, Tension_Back),
    INT_KEY("RibbonSaving", "RibbonSavingHead1", 0, 1, RibbonSaving[0]),
    INT_KEY("RibbonSaving", "RibbonSavingHead2", 0, 1, RibbonSaving[1]),
    INT_KEY("RibbonSaving", "RibbonBackHead1", 0, 30, RibbonBack[0]),
    INT_KEY("RibbonSaving", "RibbonBackHead2", 0, 30, RibbonBack[1]),
    SCALED_KEY("Threshold", "Gap", 0, 33, 10, Unit::kNone, Threshold_Gap),
    SCALED_KEY("Threshold", "Reflection", 0, 33, 10, Unit::kNone, Threshold_Reflection),
    SCALED_KEY("Threshold", "Penetration", 0, 33, 10, Unit::kNone, Threshold_Penetration),
    INT_KEY("ETC", "CutNumber", 0, 999, CutNumber),
    SCALED_KEY("ETC", "SeparationWaitTime", 0, 99, 10, Unit::kSecond, SeparationWaitTime),
    SCALED_KEY("ETC", "CarrierSpeed", -500, 500, 100, Unit::kPercent, CarrierSpeed),
    {"ETC", "PrintEnergy", 0, 0, 1, Unit::kNone, Layout::kText, nullptr, nullptr},
    LAYOUT(INT_KEY("Reserve", "Reserve1", -999, 999, Reserve[0]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve2", -999, 999, Reserve[1]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve3", -999, 999, Reserve[2]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve4", -999, 999, Reserve[3]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve5", -999, 999, Reserve[4]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve6", -999, 999, Reserve[5]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve7", -999, 999, Reserve[6]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve8", -999, 999, Reserve[7]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve9", -999, 999, Reserve[8]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve10", -999, 999, Reserve[9]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve11", -999, 999, Reserve[10]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve12", -999, 999, Reserve[11]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve13", -999, 999, Reserve[12]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve14", -999, 999, Reserve[13]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve15", -999, 999, Reserve[14]), Layout::kFrom5),
    LAYOUT(INT_KEY("Reserve", "Reserve16", -999, 999, Reserve[15]), Layout::kFrom5),
    INT_KEY("ETC", "Version", 0, 9999, Version),
    LAYOUT(INT_KEY("PrinterMode", "LabelStepOver", 0, 1, LabelStepOver), Layout::kFrom5),
    LAYOUT(INT_KEY("ETC", "JobCut", 0, 1, JobCut), Layout::kFrom5),
    LAYOUT(INT_KEY("PrintEnergyTable", "RibbonTypeHead1", 0, 9999, RibbonType_Head1),
           Layout::kFrom5),
    LAYOUT(INT_KEY("PrintEnergyTable", "RibbonTypeHead2", 0, 9999, RibbonType_Head2),
           Layout::kFrom5),
    {"Label", "Width", 0, 200, 1, Unit::kMillimetre, Layout::kFrom5,
     [](const C& d) -> int64_t { return d.LabelWidth; },
     [](C& d, int32_t v) { d.LabelWidth = static_cast<int16_t>(v); }},
    LAYOUT(INT_KEY("Label", "Mode", 0, 2, LabelMode), Layout::kFrom5),
    LAYOUT(INT_KEY("MountRewind", "Torque", -99, 99, MountRewindTorque), Layout::kFrom5),
    LAYOUT(INT_KEY("MountRewind", "Sensor", 0, 1, MountRewindSensor), Layout::kFrom5),
};

constexpr SettingKey kKeysBefore5[] = {
    LAYOUT(INT_KEY("Reserve", "Reserve1", 0, 2, LabelMode), Layout::kBefore5),
    {"Reserve", "Reserve2", 0, 200, 1, Unit::kMillimetre, Layout::kBefore5,
     [](const C& d) -> int64_t { return d.LabelWidth; },
     [](C& d, int32_t v) { d.LabelWidth = static_cast<int16_t>(v); }},
    LAYOUT(INT_KEY("Reserve", "Reserve3", -99, 99, MountRewindTorque), Layout::kBefore5),
    LAYOUT(INT_KEY("Reserve", "Reserve4", 0, 1, MountRewindSensor), Layout::kBefore5),
};
// clang-format on

#undef INT_KEY
#undef SCALED_KEY
#undef MM_KEY
#undef LAYOUT

constexpr std::size_t kIntegerChars = 9;  // longer values are cut before they are read
constexpr std::size_t kTextChars = 29;

void ReadKeys(const platform::Profile& profile, std::span<const SettingKey> keys, Layout layout,
              CSettingData& record) {
  for (const SettingKey& key : keys) {
    if (key.layout != layout) continue;
    key.set(record, CSettingData::GetProfileToInt(profile, key.section, key.key, key.min, key.max));
  }
}

}  // namespace

std::span<const SettingKey> SettingKeys() { return kKeys; }
std::span<const SettingKey> SettingKeysBefore5() { return kKeysBefore5; }

std::string DisplayValue(const SettingKey& key, const CSettingData& record) {
  if (key.layout == Layout::kText) return record.PrintEnergySelect;
  const int64_t value = key.get(record);
  std::string text;
  if (key.scale == 1) {
    text = std::to_string(value);
  } else {
    const int decimals = key.scale == 100 ? 2 : 1;
    const int64_t magnitude = value < 0 ? -value : value;
    std::string fraction = std::to_string(magnitude % key.scale);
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
  if (record.Version >= 5) text += record.CreateExtensionSendData();
  return text;
}

const std::string* StoredFingerprint(const platform::Profile& file) {
  return file.Find("SendData", "Data");
}

bool FingerprintMatches(const platform::Profile& file, const CSettingData& loaded) {
  const std::string* stored = StoredFingerprint(file);
  return stored != nullptr && *stored == RebuiltFingerprint(loaded);
}

// --- CSettingData members ----------------------------------------------------

int32_t CSettingData::GetProfileToInt(const platform::Profile& profile, std::string_view Section,
                                      std::string_view Key, int32_t MinValue, int32_t MaxValue) {
  const std::string* text = profile.Find(Section, Key);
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
  auto profile = platform::Profile::Load(wfname);
  return GetProfileToInt(profile ? *profile : platform::Profile::Parse(""), Section, Key, MinValue,
                         MaxValue);
}

std::string CSettingData::GetProfileToChar(const platform::Profile& profile,
                                           std::string_view Section, std::string_view Key,
                                           std::size_t maxlength) {
  const std::string* text = profile.Find(Section, Key);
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
  return platform::WriteProfileString(wfname, Section, Key, std::to_string(val));
}
platform::Result<void> CSettingData::WriteProfileValue(const std::filesystem::path& wfname,
                                                       std::string_view Section,
                                                       std::string_view Key, float val) {
  char text[64];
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
  ReadKeys(profile, kKeys, Layout::kAll, record);
  // The fourth speed combination cannot be printed: take medium speed.
  if (record.PrintSpeed == 0 && record.PrintData == 0) {
    record.PrintSpeed = 1;
    record.PrintData = 1;
  }
  record.PrintEnergySelect = GetProfileToChar(profile, "ETC", "PrintEnergy", kTextChars);
  if (record.Version < 5) {
    ReadKeys(profile, kKeysBefore5, Layout::kBefore5, record);
  } else {
    ReadKeys(profile, kKeys, Layout::kFrom5, record);
  }
  return record;
}

CSettingData CSettingData::Load(const std::filesystem::path& filename) {
  auto profile = platform::Profile::Load(filename);
  return Load(profile ? *profile : platform::Profile::Parse(""));
}

void CSettingData::Save(platform::Profile& profile, const CSettingData& cSettingData) {
  for (const SettingKey& key : kKeys) {
    if (key.layout == Layout::kText) {
      // A line break would end the value and start stray lines of the file.
      const std::string_view name = cSettingData.PrintEnergySelect;
      profile.Set(key.section, key.key, name.substr(0, name.find_first_of("\r\n")));
    } else {
      profile.Set(key.section, key.key, std::to_string(key.get(cSettingData)));
    }
  }
  profile.Set("SendData", "Data", SendDataText(cSettingData));
}

platform::Result<void> CSettingData::Save(const std::filesystem::path& filename,
                                          const CSettingData& cSettingData) {
  // A file that exists but cannot be read is never replaced.
  auto profile = platform::Profile::Load(filename);
  if (!profile) return platform::Prefix("saving '" + filename.string() + "': ", profile.error());
  Save(*profile, cSettingData);
  auto saved = profile->Save(filename);
  if (!saved) return platform::Prefix("saving: ", saved.error());
  return {};
}

}  // namespace protocol
