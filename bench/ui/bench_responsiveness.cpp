// The longest the main window's thread goes without processing events
// while a receive, a send, a receive from a silent printer and a printer
// list refresh run. Real widgets (offscreen), the real workflows, the
// virtual printer's model behind the link (reads of a silent printer wait
// 2 s each, as the transport does). Reported as the counter max_stall_ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "energy/print_energy_table.h"
#include "protocol/access_codes.h"
#include "support/model_link.h"
#include "support/qt_app.h"
#include "support/scripted_prompts.h"
#include "ui/main/MainForm.h"

namespace {

// Measures the largest gap between turns of the event loop, with a timer
// that asks to run every millisecond.
class StallMeter {
 public:
  StallMeter() {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (now - last_ > worst_) {
        worst_ = now - last_;
        if (qEnvironmentVariableIsSet("STALL_TRACE")) {
          std::fprintf(stderr, "stall %.1f ms ending at %.1f ms\n",
                       static_cast<double>(worst_) / 1e6, static_cast<double>(now) / 1e6);
        }
      }
      last_ = now;
    });
    clock_.start();
    last_ = clock_.nsecsElapsed();
    timer_.start(1);
  }
  double WorstMs() const { return static_cast<double>(worst_) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
};

struct Setup {
  Setup() : link(model, std::chrono::milliseconds(2000)) {
    ui_test::EnsureApplication();
    ui_test::FillSampleTable(table);
    record.RibbonType_Head1 = 1;
    record.RibbonType_Head2 = 2;
  }
  ui::MainFormServices Services() {
    ui::MainFormServices services;
    services.prompts = &prompts;
    services.link = &link;
    services.access_codes = &codes;
    services.watch_devices = false;
    services.list_printers = [this]() -> platform::Result<std::vector<std::string>> {
      // A spooler that takes its time, and a printer that comes and goes.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (++lists % 4 == 0) return std::vector<std::string>{};
      return std::vector<std::string>{testing_support::ModelLink::kQueue};
    };
    return services;
  }
  emulator::PrinterModel model;
  testing_support::ModelLink link;
  energy::CPrintEnergyTable table;
  protocol::CSettingData record;
  ui_test::ScriptedPrompts prompts;
  protocol::AccessCodes codes{"/nonexistent/SettingTool.dat"};
  std::atomic<int> lists{0};
};

enum class Work { kReceive, kSend, kSilentReceive, kRefresh };

void Run(benchmark::State& state, Work work) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Setup setup;
  if (work == Work::kSilentReceive) {
    setup.model.AddFault(emulator::ParseFault("silent,on=settings").value());
  }
  ui::MainForm window(setup.table, setup.record, setup.Services());
  window.show();
  // As for an operator: the window is up and drawn before the first click.
  ui_test::WaitFor([] { return false; }, std::chrono::milliseconds(300));
  double worst = 0;
  for (auto _ : state) {
    StallMeter meter;
    switch (work) {
      case Work::kReceive:
      case Work::kSilentReceive:
        window.Recv_Proc_Wrap();
        ui_test::WaitFor([&] { return !window.busy(); }, std::chrono::seconds(30));
        break;
      case Work::kSend:
        window.Button_Send_Click();
        ui_test::WaitFor([&] { return !window.busy(); }, std::chrono::seconds(30));
        break;
      case Work::kRefresh:
        window.DeviceChanged();
        ui_test::WaitFor([&] { return !window.refreshing(); }, std::chrono::seconds(30));
        break;
    }
    worst = std::max(worst, meter.WorstMs());
  }
  state.counters["max_stall_ms"] = worst;
}

}  // namespace

BENCHMARK_CAPTURE(Run, receive, Work::kReceive)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, send, Work::kSend)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, silent_printer, Work::kSilentReceive)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, printer_list_refresh, Work::kRefresh)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
