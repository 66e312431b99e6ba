#include "ui/service/sensor_trend.h"

#include <cstdio>
#include <ctime>

namespace ui {

const SensorField kSensorFields[printer_link::kSensorFields] = {
    {"Head_1_Temperature", "温度（単位：℃） 印字ブロック１"},
    {"Head_2_Temperature", "温度（単位：℃） 印字ブロック２"},
    {"Environment_Temperature", "温度（単位：℃） 環境"},
    {"Penetration_Voltage", "センサー電圧（単位：V） 透過センサー"},
    {"Reflection_Voltage", "センサー電圧（単位：V） 反射センサー"},
    {"SeparationLabel_Voltage", "センサー電圧（単位：V） 剥離ラベル検出センサー"},
    {"CarrierBlock", "ピンチローラロック検出"},
    {"Head_1_Up", "印字ブロック１ リボンセーブスリット"},
    {"Head_2_Up", "印字ブロック２ リボンセーブスリット"},
    {"Head_1_Open", "印字ブロック１ ヘッドロック検出"},
    {"Head_2_Open", "印字ブロック２ ヘッドロック検出"},
    {"Head_1_Ribbon_Rewinding", "印字ブロック１ リボン送り"},
    {"Head_1_Ribbon_Winding", "印字ブロック１ リボン巻取り"},
    {"Head_2_Ribbon_Rewinding", "印字ブロック２ リボン送り"},
    {"Head_2_Ribbon_Winding", "印字ブロック２ リボン巻取り"},
    {"Cutter", "カッター接続"},
    {"CutterSensor", "カッターセンサー"},
    {"Separation", "剥離接続"},
    {"SeparationSensor_1", "剥離センサー１"},
    {"SeparationSensor_2", "剥離センサー２"},
    {"SeparationSensor_3", "剥離センサー３"},
    {"Switch_1", "スイッチ１"},
    {"Switch_2", "スイッチ２"},
    {"Switch_3", "スイッチ３"},
    {"Option_1", "オプション１"},
    {"Option_2", "オプション２"},
    {"Option_3", "オプション３"},
    {"Option_4", "オプション４"},
};

void SensorTrend::Add(SensorSample sample) {
  const auto oldest = sample.time - span_;
  samples_.push_back(std::move(sample));
  while (!samples_.empty() && samples_.front().time < oldest) samples_.pop_front();
}

double SensorTrend::PlotValue(std::size_t index, const printer_link::Reading& reading) {
  const double value = static_cast<double>(reading.value);
  return index >= 3 && index < 6 ? value / 10.0 : value;
}

std::string SensorTrend::Csv() const {
  std::string csv = "time";
  for (const SensorField& field : kSensorFields) csv += std::string(",") + field.name;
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
    for (std::size_t i = 0; i < sample.readings.size(); ++i) {
      const printer_link::Reading& reading = sample.readings[i];
      csv += ",";
      csv += i >= 6 ? std::to_string(reading.value) : reading.text;
    }
    csv += "\n";
  }
  return csv;
}

}  // namespace ui
