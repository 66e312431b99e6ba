#include "protocol/setting_data.h"

#include <cmath>
#include <limits>

namespace protocol {
namespace {

// Clamp on the widest type; the upper bound is tested first, so inverted
// bounds give MaxValue.
template <class T>
int32_t Clamp(T& data, int64_t min_value, int64_t max_value) {
  // The stored bound must fit T even when a caller passes a wider one that
  // lies outside T's range.
  auto fit = [](int64_t v) {
    constexpr int64_t kLow = std::numeric_limits<T>::min();
    constexpr int64_t kHigh = std::numeric_limits<T>::max();
    return static_cast<T>(v < kLow ? kLow : (v > kHigh ? kHigh : v));
  };
  const int64_t value = data;
  if (value > max_value) {
    data = fit(max_value);
    return data != value ? 1 : 0;
  }
  if (value < min_value) {
    data = fit(min_value);
    return data != value ? 1 : 0;
  }
  return 0;
}

}  // namespace

int32_t CSettingData::CheckRange(int32_t& data, int32_t MinValue, int32_t MaxValue) {
  return Clamp(data, MinValue, MaxValue);
}
int32_t CSettingData::CheckRange(int16_t& data, int16_t MinValue, int16_t MaxValue) {
  return Clamp(data, MinValue, MaxValue);
}
int32_t CSettingData::CheckRange(int16_t& data, int16_t MinValue, int32_t MaxValue) {
  return Clamp(data, MinValue, MaxValue);
}
int32_t CSettingData::CheckRange(int16_t& data, int32_t MinValue, int16_t MaxValue) {
  return Clamp(data, MinValue, MaxValue);
}
int32_t CSettingData::CheckRange(int16_t& data, int32_t MinValue, int32_t MaxValue) {
  return Clamp(data, MinValue, MaxValue);
}

int32_t IntegerForm(float value, int32_t scale) {
  // The product is exact in double, so the only rounding is the one asked for.
  const double scaled = static_cast<double>(value) * scale;
  if (std::isnan(scaled)) return 0;
  const double rounded = std::round(scaled);
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(rounded);
}

}  // namespace protocol
