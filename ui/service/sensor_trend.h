// The readings of the sensor check over the last minutes: one sample per
// poll, the oldest dropped once they are older than the span. The window
// plots the chosen sensors from it and saves it as CSV.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "link/service.h"

namespace ui {

struct SensorSample {
  std::chrono::system_clock::time_point time;
  std::vector<printer_link::Reading> readings;  // those of printer_link::kSensorRows
};

class SensorTrend {
 public:
  explicit SensorTrend(std::chrono::seconds span = std::chrono::minutes(5)) : span_(span) {}

  void Add(SensorSample sample);
  void Clear() { samples_.clear(); }
  const std::deque<SensorSample>& samples() const { return samples_; }
  std::chrono::seconds span() const { return span_; }

  // "time,Head_1_Temperature,...": local time with milliseconds, then each
  // field as the window shows it (a state as 1 or 0).
  std::string Csv() const;

 private:
  std::chrono::seconds span_;
  std::deque<SensorSample> samples_;
};

}  // namespace ui
