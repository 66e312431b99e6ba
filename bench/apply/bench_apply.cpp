// The desired-state workflow on many printers at once against one: every
// printer has its own link (into its virtual printer's model) and thread,
// and each iteration applies one setting file to printers that all differ
// from it. Wall time per iteration; the goal is 16 printers within 1.5 x
// one printer's time.
//   build/release/bench/bench_apply
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "emulator/printer_model.h"
#include "energy/print_energy_table.h"
#include "link/apply.h"
#include "platform/profile.h"
#include "support/energy_rows.h"
#include "support/model_link.h"
#include "support/scratch_folder.h"

namespace {

void ApplyToPrinters(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  testing_support::ScratchProgramFolder program;
  energy::CPrintEnergyTable table;
  if (!testing_support::FillSampleTable(table)) {
    state.SkipWithError("the sample energy table was refused");
    return;
  }
  const platform::Profile file = platform::Profile::Parse("[PrintConcentration]\r\nHEAD1=7\r\n");
  std::vector<std::unique_ptr<emulator::PrinterModel>> printers;
  for (std::size_t i = 0; i < count; ++i) {
    printers.push_back(std::make_unique<emulator::PrinterModel>());
    printers.back()->SetDrift(false);
  }
  const std::string main = printers.front()->MainCommand();
  const std::string extension = printers.front()->ExtensionCommand();
  protocol::CSettingData start;
  start.PrinterName = testing_support::ModelLink::kQueue;
  const std::atomic<bool> stop{false};
  int failed = 0;

  for (auto _ : state) {
    state.PauseTiming();
    for (auto& printer : printers) {
      if (!printer->SetSettings(main, extension)) state.SkipWithError("settings refused");
    }
    state.ResumeTiming();
    std::vector<printer_link::ApplyResult> results(count);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        testing_support::ModelLink link(*printers[i], std::chrono::milliseconds(1));
        results[i] = printer_link::Apply(link, file, start, table, {}, &stop).result;
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (printer_link::ApplyResult result : results) {
      failed += result == printer_link::ApplyResult::kChanged ? 0 : 1;
    }
  }
  if (failed != 0) state.SkipWithError("an apply did not change its printer");
  state.counters["printers"] = static_cast<double>(count);
}
BENCHMARK(ApplyToPrinters)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
