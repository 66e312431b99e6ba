#include "ui/service/trend_chart.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include "ui/common/texts.h"
#include "ui/service/round_ticks.h"

namespace ui {

TrendChart::TrendChart(QWidget* parent)
    : QWidget(parent), chart_(new QChart), view_(new QChartView(chart_, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setAccessibleName(Tr("TrendChart", "トレンドグラフ"));
  // The chart's own legend cuts long names short, and the two heads'
  // temperatures then read alike: a legend of our own, names whole.
  chart_->legend()->hide();
  legend_ = new QLabel(this);
  legend_->setObjectName(QStringLiteral("Label_Legend"));
  legend_->setTextFormat(Qt::RichText);
  legend_->setWordWrap(true);
  layout->addWidget(legend_);
  chart_->setMargins(QMargins(4, 4, 4, 4));
  x_ = new QValueAxis;
  x_->setTitleText(Tr("TrendChart", "時間（秒）"));
  x_->setLabelFormat(QStringLiteral("%d"));
  y_ = new QValueAxis;
  chart_->addAxis(x_, Qt::AlignBottom);
  chart_->addAxis(y_, Qt::AlignLeft);
}

void TrendChart::Plot(const SensorTrend& trend, const std::vector<int>& chosen) {
  chart_->removeAllSeries();
  const auto now =
      trend.samples().empty() ? std::chrono::system_clock::now() : trend.samples().back().time;
  ShowSpan(trend.samples().empty()
               ? std::chrono::seconds(0)
               : std::chrono::ceil<std::chrono::seconds>(now - trend.samples().front().time),
           trend.span());
  double low = std::numeric_limits<double>::max();
  double high = std::numeric_limits<double>::lowest();
  QStringList legend;
  for (int index : chosen) {
    auto* line = new QLineSeries;
    line->setName(QString::fromUtf8(platform::Tr(printer_link::kSensorRows[index].label)));
    for (const SensorSample& sample : trend.samples()) {
      if (sample.readings.size() <= static_cast<std::size_t>(index)) continue;
      const double value = sample.readings[static_cast<std::size_t>(index)].shown;
      const double seconds =
          std::chrono::duration<double>(sample.time - now).count();  // 0 or below
      line->append(seconds, value);
      low = std::min(low, value);
      high = std::max(high, value);
    }
    chart_->addSeries(line);
    line->attachAxis(x_);
    line->attachAxis(y_);
    legend.append(QStringLiteral("<td><span style=\"color:%1\">&#9632;</span>&nbsp;%2</td>")
                      .arg(line->color().name(), line->name().toHtmlEscaped()));
  }
  // Two names a row, each in a cell of its own.
  QString rows;
  for (qsizetype i = 0; i < legend.size(); i += 2) {
    rows += QStringLiteral("<tr>") + legend.mid(i, 2).join(QString()) + QStringLiteral("</tr>");
  }
  legend_->setText(QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">") + rows +
                   QStringLiteral("</table>"));
  if (low > high) {
    low = 0;
    high = 1;
  }
  const double margin = std::max((high - low) * 0.1, 0.5);
  ShowValues(low - margin, high + margin);
}

void TrendChart::ShowValues(double low, double high) {
  const AxisTicks ticks = RoundTicks(low, high);
  y_->setTickType(QValueAxis::TicksDynamic);
  y_->setTickAnchor(0);
  y_->setTickInterval(ticks.step);
  y_->setRange(ticks.min, ticks.max);
}

void TrendChart::ShowSpan(std::chrono::seconds recorded, std::chrono::seconds span) {
  // While fewer minutes are recorded than the panel keeps, the axis covers
  // what there is, so the first readings are not squeezed at the right
  // edge. It grows in steps of 30 s so that it does not jump at every poll.
  const std::int64_t step = 30;
  std::int64_t shown = std::max<std::int64_t>((recorded.count() + step - 1) / step * step, step);
  shown = std::min<std::int64_t>(shown, std::max<std::int64_t>(span.count(), 1));
  const std::int64_t interval = shown <= 60 ? 10 : shown <= 150 ? 30 : 60;
  x_->setTickType(QValueAxis::TicksDynamic);
  x_->setTickAnchor(0);
  x_->setTickInterval(static_cast<double>(interval));
  x_->setRange(-static_cast<double>(shown), 0);
}

int TrendChart::series() const { return static_cast<int>(chart_->series().size()); }

}  // namespace ui
