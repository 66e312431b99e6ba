// Limit ranges: eleven adjustable values fenced by "Limit.ini" (section
// "LimitRange"). A limit L allows -L..L (0..L for the ribbon back values).
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/profile.h"
#include "protocol/setting_data.h"

namespace protocol {
namespace {

constexpr const char kSection[] = "LimitRange";

// One fenced value: upper bound tested first, as CheckRange does.
void Fence(int16_t& value, int16_t limit, bool from_zero, const char* label,
           std::string& errormessage) {
  const int16_t low = from_zero ? int16_t{0} : static_cast<int16_t>(-limit);
  if (value > limit) {
    value = limit;
  } else if (value < low) {
    value = low;
  } else {
    return;
  }
  errormessage += '\n';
  errormessage += label;
}

}  // namespace

int16_t CSettingData::GetLimitRangeProfileToInt(const platform::Profile& profile,
                                                std::string_view Section, std::string_view Key,
                                                int16_t MaxValue, int16_t RangeValue) {
  const std::string* text = profile.Find(Section, Key);
  if (text == nullptr || text->empty()) return RangeValue;
  long long value = platform::LeadingInteger(platform::CutToChars(*text, 9));
  if (value < 0) value = -value;  // nine characters cannot reach LLONG_MIN
  return value > MaxValue ? MaxValue : static_cast<int16_t>(value);
}

int16_t CSettingData::GetLimitRangeProfileToInt(const std::filesystem::path& wfname,
                                                std::string_view Section, std::string_view Key,
                                                int16_t MaxValue, int16_t RangeValue) {
  auto profile = platform::Profile::Load(wfname);
  return GetLimitRangeProfileToInt(profile ? *profile : platform::Profile::Parse(""), Section, Key,
                                   MaxValue, RangeValue);
}

CSettingData::ESTATUS CSettingData::LoadLimitRange(const std::filesystem::path& filename) {
  std::error_code ec;
  if (!std::filesystem::exists(filename, ec) || std::filesystem::is_directory(filename, ec)) {
    return OK;
  }
  // A file that exists but cannot be read acts as one without keys.
  auto loaded = platform::Profile::Load(filename);
  const platform::Profile profile =
      loaded ? std::move(loaded).value() : platform::Profile::Parse("");
  auto limit = [&](const char* key, int16_t max_value, int16_t& field) {
    field = GetLimitRangeProfileToInt(profile, kSection, key, max_value, field);
  };
  limit("HEAD1", 30, LimitRange_PrintConcentration[0]);
  limit("HEAD2", 30, LimitRange_PrintConcentration[1]);
  limit("RibbonHead1Rewinding", 99, LimitRange_Ribbon_Rewinding[0]);
  limit("RibbonHead1Winding", 99, LimitRange_Ribbon_Winding[0]);
  limit("RibbonHead2Rewinding", 99, LimitRange_Ribbon_Rewinding[1]);
  limit("RibbonHead2Winding", 99, LimitRange_Ribbon_Winding[1]);
  limit("TensionWinding", 99, LimitRange_Tension_Winding);
  limit("TensionBack", 99, LimitRange_Tension_Back);
  limit("RibbonBackHead1", 30, LimitRange_RibbonBack[0]);
  limit("RibbonBackHead2", 30, LimitRange_RibbonBack[1]);
  limit("Reserve3", 99, LimitRange_MountRewindTorque);
  LimitRange_Name = " - " + GetProfileToChar(profile, kSection, "LimitRangeName", 29);
  PasswordSkip = static_cast<uint8_t>(GetProfileToInt(profile, kSection, "PasswordSkip", 0, 1));
  return OK;
}

void CSettingData::CopyLimitRange(const CSettingData& limit) {
  LimitRange_PrintConcentration = limit.LimitRange_PrintConcentration;
  LimitRange_Ribbon_Rewinding = limit.LimitRange_Ribbon_Rewinding;
  LimitRange_Ribbon_Winding = limit.LimitRange_Ribbon_Winding;
  LimitRange_Tension_Winding = limit.LimitRange_Tension_Winding;
  LimitRange_Tension_Back = limit.LimitRange_Tension_Back;
  LimitRange_RibbonBack = limit.LimitRange_RibbonBack;
  LimitRange_MountRewindTorque = limit.LimitRange_MountRewindTorque;
  LimitRange_Name = limit.LimitRange_Name;
  PasswordSkip = limit.PasswordSkip;
}

int32_t CSettingData::CheckLimitRange(std::string& errormessage) {
  errormessage.clear();
  Fence(PrintConcentration[0], LimitRange_PrintConcentration[0], false, "印字濃度：印字ブロック１",
        errormessage);
  Fence(PrintConcentration[1], LimitRange_PrintConcentration[1], false, "印字濃度：印字ブロック２",
        errormessage);
  Fence(Ribbon_Rewinding[0], LimitRange_Ribbon_Rewinding[0], false,
        "リボントルク調整（送り）：印字ブロック１", errormessage);
  Fence(Ribbon_Winding[0], LimitRange_Ribbon_Winding[0], false,
        "リボントルク調整（巻き取り）：印字ブロック１", errormessage);
  Fence(Ribbon_Rewinding[1], LimitRange_Ribbon_Rewinding[1], false,
        "リボントルク調整（送り）：印字ブロック２", errormessage);
  Fence(Ribbon_Winding[1], LimitRange_Ribbon_Winding[1], false,
        "リボントルク調整（巻き取り）：印字ブロック２", errormessage);
  Fence(Tension_Winding, LimitRange_Tension_Winding, false, "テンション調整：巻き取り",
        errormessage);
  Fence(Tension_Back, LimitRange_Tension_Back, false, "テンション調整：バック", errormessage);
  Fence(RibbonBack[0], LimitRange_RibbonBack[0], true, "リボンバック：印字ブロック１",
        errormessage);
  Fence(RibbonBack[1], LimitRange_RibbonBack[1], true, "リボンバック：印字ブロック２",
        errormessage);
  Fence(MountRewindTorque, LimitRange_MountRewindTorque, false, "台紙巻取り：トルク調整",
        errormessage);
  return errormessage.empty() ? 0 : 1;
}

}  // namespace protocol
