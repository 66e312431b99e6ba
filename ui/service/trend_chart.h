// The plot of the trend panel: the chosen sensors over the recorded span,
// the newest reading at the right edge (0 s).
#pragma once

#include <chrono>
#include <vector>

#include <QWidget>

#include "ui/service/sensor_trend.h"

QT_BEGIN_NAMESPACE
class QChart;
class QLabel;
class QChartView;
class QValueAxis;
QT_END_NAMESPACE

namespace ui {

class TrendChart : public QWidget {
  Q_OBJECT

 public:
  explicit TrendChart(QWidget* parent);

  // Plots fields `chosen` (indexes into printer_link::kSensorRows) of `trend`.
  void Plot(const SensorTrend& trend, const std::vector<int>& chosen);
  int series() const;  // lines drawn (tests)

 private:
  // The x axis: the recorded span, at least 30 s, at most `span`.
  void ShowSpan(std::chrono::seconds recorded, std::chrono::seconds span);
  // The y axis: at least low..high, on round ticks.
  void ShowValues(double low, double high);

  QChart* chart_;
  QChartView* view_;
  QValueAxis* x_;
  QValueAxis* y_;
  QLabel* legend_;
};

}  // namespace ui
