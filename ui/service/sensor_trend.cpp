#include "ui/service/sensor_trend.h"

#include <cstdio>
#include <ctime>
#include <iterator>

namespace ui {

void SensorTrend::Add(SensorSample sample) {
  // Measured from the new sample, not the clock, and taken before the move: with a 5 minute span,
  // a sample at 12:10:00 drops those before 12:05:00 and keeps one exactly at it.
  const auto oldest = sample.time - span_;
  samples_.push_back(std::move(sample));
  while (!samples_.empty() && samples_.front().time < oldest) samples_.pop_front();
}

std::string SensorTrend::Csv() const {
  std::string csv = "time";
  for (const printer_link::ReadingRow& row : printer_link::kSensorRows) {
    csv += std::string(",") + row.name;
  }
  csv += "\n";
  for (const SensorSample& sample : samples_) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(sample.time.time_since_epoch())
            .count() %
        1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(sample.time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
    csv += std::string(stamp) + millis;
    for (std::size_t i = 0; i < sample.readings.size() && i < std::size(printer_link::kSensorRows);
         ++i) {
      const printer_link::Reading& reading = sample.readings[i];
      csv += ",";
      csv += printer_link::kSensorRows[i].kind == printer_link::ReadingKind::kState
                 ? std::to_string(reading.value)
                 : reading.text;
    }
    csv += "\n";
  }
  return csv;
}

}  // namespace ui
