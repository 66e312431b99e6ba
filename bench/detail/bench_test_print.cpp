// The test print from the print dialog's OK to the job spooled: the time
// from the moment the dialog answers "accepted" until the job is in the
// queue of a throwaway cupsd (page set-up on the queue's default page, the
// print lines, the pages drawn, the document handed to cupsd).
// The receive before the dialog is not counted. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_test_print
//       --benchmark_repetitions=20 --benchmark_report_aggregates_only=true
// The goal is within 1 s.
#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <unistd.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "cups_fixture.h"
#include "emulator/printer_model.h"
#include "protocol/access_codes.h"
#include "support/model_link.h"
#include "support/qt_app.h"
#include "support/scripted_prompts.h"
#include "ui/main/MainForm.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int JobsOf(const char* queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
  cupsFreeJobs(count, jobs);
  return count;
}

// Takes the time when the dialog says OK; the window spools on the same
// turn of the event loop, so the next turn sees the job handed over.
class TimedPrompts : public ui_test::ScriptedPrompts {
 public:
  bool Print(QPrinter& printer, QWidget* owner) override {
    const bool accepted = ScriptedPrompts::Print(printer, owner);
    if (accepted) {
      ok = Clock::now();
      QTimer::singleShot(0, [this] {
        spooled_jobs = JobsOf(testing_support::ModelLink::kQueue);
        spooled = Clock::now();
      });
    }
    return accepted;
  }
  Clock::time_point ok;
  Clock::time_point spooled;
  int spooled_jobs = -1;
};

void BM_TestPrintSpooled(benchmark::State& state) {
  ui_test::EnsureApplication();
  auto& cups = testing_support::CupsSandbox::Get();
  const fs::path folder = fs::path(TEST_TMP_DIR) / ("bench-print-" + std::to_string(getpid()));
  fs::create_directories(folder / "jobs");
  const char* queue = testing_support::ModelLink::kQueue;
  cups.AddQueue(queue, "NORV PLM730K", "usb://NORV/PLM730K?serial=BP0001");
  cups.KeepJobs(queue, (folder / "jobs").string());

  energy::CPrintEnergyTable table;
  ui_test::FillSampleTable(table);
  protocol::CSettingData record;
  emulator::PrinterModel printer;
  testing_support::ModelLink link(printer);
  TimedPrompts prompts;
  protocol::AccessCodes codes(folder / "SettingTool.dat");
  ui::MainFormServices services;
  services.prompts = &prompts;
  services.link = &link;
  services.access_codes = &codes;
  services.program_folder = folder;
  services.config_folder = folder;
  services.list_printers = [queue] {
    return platform::Result<std::vector<std::string>>(std::vector<std::string>{queue});
  };
  services.watch_devices = false;
  ui::MainForm window(table, record, std::move(services));
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("not exposed");
  auto* button = window.findChild<QPushButton*>(QStringLiteral("Button_Test"));

  for (auto _ : state) {
    const int before = JobsOf(queue);
    prompts.print_answers = {true};
    prompts.spooled_jobs = -1;
    QTest::mouseClick(button, Qt::LeftButton);
    if (!ui_test::WaitFor([&] { return prompts.spooled_jobs >= 0 && !window.busy(); },
                          std::chrono::seconds(30))) {
      state.SkipWithError("no test print");
      break;
    }
    if (prompts.spooled_jobs != before + 1) {
      state.SkipWithError("the job did not reach cupsd");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(prompts.spooled - prompts.ok).count());
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_TestPrintSpooled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
