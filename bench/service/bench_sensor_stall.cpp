// The longest the sensor check window's thread goes without processing
// events while it polls: a printer that answers, then one that stays silent
// (each read waits 2 s, as the transport does; five of them per reading).
// Reported as the counter max_stall_ms; polling_stall_ms leaves out the
// window's first show (until the first reading is in).
#include <chrono>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>

#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "support/model_link.h"
#include "support/qt_app.h"
#include "support/scripted_prompts.h"
#include "ui/service/Maintenance1.h"

namespace {

// The largest gap between turns of the event loop, measured by a timer that
// asks to run every millisecond.
class StallMeter {
 public:
  StallMeter() {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      const qint64 now = clock_.nsecsElapsed();
      worst_ = std::max(worst_, now - last_);
      worst_since_mark_ = std::max(worst_since_mark_, now - last_);
      last_ = now;
    });
    clock_.start();
    last_ = clock_.nsecsElapsed();
    timer_.start(1);
  }
  double WorstMs() const { return static_cast<double>(worst_) / 1e6; }
  // From now on also the worst gap since here.
  void Mark() { worst_since_mark_ = 0; }
  double WorstSinceMarkMs() const { return static_cast<double>(worst_since_mark_) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
  qint64 worst_since_mark_ = 0;
};

void BM_SensorWindowStall(benchmark::State& state) {
  ui_test::EnsureApplication();
  double worst = 0;
  double polling_worst = 0;
  for (auto _ : state) {
    emulator::PrinterModel model;
    testing_support::ModelLink link(model, std::chrono::milliseconds(2000));
    ui_test::ScriptedPrompts prompts;
    protocol::CSettingData record;
    record.PrinterName = testing_support::ModelLink::kQueue;
    ui::Maintenance1 window(link, prompts, record, nullptr);
    int polls = 0;
    StallMeter meter;
    QObject::connect(&window, &ui::Maintenance1::polled, [&] {
      if (++polls == 1) meter.Mark();
    });
    window.show();
    ui_test::WaitFor([&] { return polls >= 4; });
    // Silent from now on: the reading under way waits out its five reads.
    model.AddFault(emulator::ParseFault("silent,on=sensor").value());
    ui_test::WaitFor([&] { return !prompts.shown.empty(); }, std::chrono::seconds(20));
    worst = std::max(worst, meter.WorstMs());
    polling_worst = std::max(polling_worst, meter.WorstSinceMarkMs());
    window.close();
    ui_test::WaitFor([&] { return !window.reading(); });
  }
  state.counters["max_stall_ms"] = worst;
  state.counters["polling_stall_ms"] = polling_worst;
}
BENCHMARK(BM_SensorWindowStall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
