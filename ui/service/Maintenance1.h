// The sensor check window: the printer's 28 sensor readings, read again
// after every pause of 500 ms while the window is open. Each reading runs
// on a worker, so the window never waits for the printer; the first failure
// stops the polling with its message. "閉じる" (or the close box) ends the
// polling at once: a reading still under way is left to end on its own and
// its result is dropped.
//
// The trend panel ("トレンド表示") plots the chosen sensors over the last
// minutes and saves every recorded reading as CSV.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <QDialog>

#include "link/link.h"
#include "link/service.h"
#include "protocol/setting_data.h"
#include "ui/service/sensor_trend.h"

namespace Ui {
class Maintenance1;
}

class QLineEdit;
class QTimer;

namespace ui {

class Prompts;
class TrendChart;
class WorkerRunner;

class Maintenance1 : public QDialog {
  Q_OBJECT

 public:
  // `record` is the main window's; only its PrinterName is read, at each poll.
  Maintenance1(printer_link::Link& link, Prompts& prompts, const protocol::CSettingData& record,
               QWidget* parent);
  ~Maintenance1() override;

  void Maintenance1_Load();  // starts the polling (when the window is shown)
  void Timer_Watch_Tick();
  void Button_Close_Click();
  void Button_SaveTrend_Click();

  bool polling() const { return polling_; }
  bool reading() const;  // a reading is under way
  const SensorTrend& trend() const { return trend_; }
  // The pause between readings (tests shorten it).
  void SetInterval(std::chrono::milliseconds interval);

 signals:
  void polled();  // a reading's result has been shown

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void Show(const printer_link::MaintenanceOutcome& outcome);
  void Stop();
  void UpdateChart();
  void KeepOnScreen();

  std::unique_ptr<Ui::Maintenance1> ui_;
  printer_link::Link& link_;
  Prompts& prompts_;
  const protocol::CSettingData& record_;
  QTimer* Timer_Watch;
  QTimer* slow_;          // shows that the printer is slow to answer
  WorkerRunner* runner_;  // the readings
  QLineEdit* boxes_[printer_link::kSensorFields] = {};
  bool polling_ = false;
  bool loaded_ = false;
  SensorTrend trend_;
  TrendChart* chart_ = nullptr;
};

}  // namespace ui
