// Opening the detail window on the sample table: construct, show (which
// runs DetailForm_Load) and wait until it is exposed. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_detail_open
//       --benchmark_repetitions=20 --benchmark_report_aggregates_only=true
// The goal is a median below 100 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include "support/qt_app.h"
#include "support/scripted_prompts.h"
#include "ui/detail/DetailForm.h"

namespace {

void BM_DetailOpen(benchmark::State& state) {
  ui_test::EnsureApplication();
  energy::CPrintEnergyTable table;
  ui_test::FillSampleTable(table);
  protocol::CSettingData record;
  record.RibbonType_Head1 = 1;
  record.RibbonType_Head2 = 2;
  ui_test::ScriptedPrompts prompts;
  for (auto _ : state) {
    ui::DetailForm form(record, table, prompts);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) state.SkipWithError("not exposed");
    QApplication::processEvents();
    state.PauseTiming();
    form.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DetailOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
