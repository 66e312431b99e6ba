// Limit ranges: the adjustable values fenced by "Limit.ini" (section
// "LimitRange"). A limit L allows -L..L (0..L for the ribbon back values).
// Which values, their keys and labels are the field table's.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/language.h"
#include "platform/profile.h"
#include "protocol/fields.h"
#include "protocol/setting_data.h"

namespace protocol {
namespace {

// Loading, copying and checking walk the same field table and skip rows without a limit key, so
// one row's key and accessor serve all three. LoadLimitRange fills a record's limits,
// CopyLimitRange carries them to another record, and CheckLimitRange pulls values inside them. The
// limits must be in place before the check.
constexpr const char kSection[] = "LimitRange";

}  // namespace

int16_t CSettingData::GetLimitRangeProfileToInt(const platform::Profile& profile,
                                                std::string_view Section, std::string_view Key,
                                                int16_t MaxValue, int16_t RangeValue) {
  const std::string* text = profile.Find(Section, Key);
  // An absent or empty key keeps the fallback, while "0" is a real limit that holds the value at
  // 0.
  if (text == nullptr || text->empty()) return RangeValue;
  long long value = platform::LeadingInteger(platform::CutToChars(*text, 9));
  if (value < 0) value = -value;  // nine characters cannot reach LLONG_MIN
  // Compared before narrowing, so 99999 with MaxValue 30 gives 30 instead of wrapping in int16_t.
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
  for (const Field& field : Fields()) {
    if (field.limit.key == nullptr) continue;
    int16_t& limit = field.limit.field(*this);
    // The current limit is the fallback, so a key missing from the file leaves it unchanged.
    limit =
        GetLimitRangeProfileToInt(profile, kSection, field.limit.key, field.limit.largest, limit);
  }
  // Unlike the limits, these two do not keep their old values: without their keys the name becomes
  // " - " and PasswordSkip 0.
  LimitRange_Name = " - " + GetProfileToChar(profile, kSection, "LimitRangeName", 29);
  PasswordSkip = static_cast<uint8_t>(GetProfileToInt(profile, kSection, "PasswordSkip", 0, 1));
  return OK;
}

void CSettingData::CopyLimitRange(const CSettingData& limit) {
  for (const Field& field : Fields()) {
    // Copies the limit only; the fenced value stays as it is until CheckLimitRange runs.
    if (field.limit.key != nullptr) field.limit.field(*this) = LimitOf(field, limit);
  }
  LimitRange_Name = limit.LimitRange_Name;
  PasswordSkip = limit.PasswordSkip;
}

int32_t CSettingData::CheckLimitRange(std::string& errormessage) {
  errormessage.clear();
  for (const Field& field : Fields()) {
    if (field.limit.key == nullptr) continue;
    // Upper bound tested first, as CheckRange does.
    const int16_t limit = LimitOf(field, *this);
    const int16_t low = field.limit.from_zero ? int16_t{0} : static_cast<int16_t>(-limit);
    const int64_t value = field.get(*this);
    const int64_t pulled = value > limit ? limit : (value < low ? low : value);
    if (pulled == value) continue;
    field.set(*this, static_cast<int32_t>(pulled));
    errormessage += '\n';
    errormessage += platform::Tr(field.label);
  }
  return errormessage.empty() ? 0 : 1;
}

}  // namespace protocol
