// Loading and matching a print energy table of 10,000 records: 100 papers of
// 100 ribbons each, Japanese names (code page 932 on disk); and the CSV
// import and export of up to 100,000 papers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "energy/csv.h"
#include "energy/print_energy_table.h"
#include "platform/profile.h"

namespace {

using energy::CPrintEnergyTable;

constexpr int kPapers = 100;
constexpr int kRibbons = 100;

// Distinct for every seed up to 2^20: element 0 the low part, element 1 the high part.
energy::EnergySet SetOf(int seed) {
  return {static_cast<std::int16_t>(seed % 1024), static_cast<std::int16_t>(seed / 1024), 500, 400,
          300};
}

// distinct_ribbons: every record its own ribbon name (no name repeats).
std::string MakeImage(bool distinct_ribbons) {
  CPrintEnergyTable table;
  std::uint32_t serial = 0;
  for (int p = 0; p < kPapers; ++p) {
    std::string paper = "標準ラベル" + std::to_string(p);
    table.Add(paper);
    auto list = table.Get(p);
    for (int r = 0; r < kRibbons; ++r) {
      auto record = std::make_shared<energy::CPrintEnergyData>();
      record->SerialNumber = ++serial;
      record->PaperName = paper;
      record->RibbonName = "樹脂リボン" + std::to_string(distinct_ribbons ? p * kRibbons + r : r);
      int seed = p * kRibbons + r;
      record->HighCont = SetOf(seed * 4);
      record->MediumCont = SetOf(seed * 4 + 1);
      record->LowCont = SetOf(seed * 4 + 2);
      record->ReserveCont = SetOf(seed * 4 + 3);
      list->push_back(record);
    }
  }
  auto image = table.MakeImage();
  if (!image) {
    std::fprintf(stderr, "bench_energy: %s\n", image.error().detail.c_str());
    std::abort();
  }
  return image.value();
}

const std::string& Image() {
  static const std::string image = MakeImage(false);
  return image;
}

void BM_LoadImage(benchmark::State& state) {
  const std::string image = MakeImage(state.range(0) != 0);
  for (auto _ : state) {
    CPrintEnergyTable table;
    if (table.LoadImage(image) != CPrintEnergyTable::LOAD_OK) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_LoadImage)->Arg(0)->Arg(1)->ArgName("distinct_ribbons")->Unit(benchmark::kMillisecond);

void BM_LoadFile(benchmark::State& state) {
  auto file = std::filesystem::temp_directory_path() / "bench_energy_PrintEnergyTable.bin";
  if (!platform::WriteFileAtomically(file, Image())) state.SkipWithError("cannot write");
  for (auto _ : state) {
    CPrintEnergyTable table;
    if (table.Load(file) != CPrintEnergyTable::LOAD_OK) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(table);
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

// Arg 0: the pair lies in the last paper (every record is looked at);
// 1: nothing matches.
void BM_FindTable(benchmark::State& state) {
  CPrintEnergyTable table;
  table.LoadImage(Image());
  int seed = state.range(0) == 0 ? kPapers * kRibbons - 1 : -7;
  energy::EnergyRows high{SetOf((seed - 1) * 4), SetOf(seed * 4)};
  energy::EnergyRows medium{SetOf((seed - 1) * 4 + 1), SetOf(seed * 4 + 1)};
  energy::EnergyRows low{SetOf((seed - 1) * 4 + 2), SetOf(seed * 4 + 2)};
  energy::EnergyRows reserve{SetOf((seed - 1) * 4 + 3), SetOf(seed * 4 + 3)};
  for (auto _ : state) {
    auto found = table.FindTable(high, medium, low, reserve);
    benchmark::DoNotOptimize(found);
  }
  auto found = table.FindTable(high, medium, low, reserve);
  if (state.range(0) == 0 && found[1] != kPapers * kRibbons) state.SkipWithError("no match");
}
BENCHMARK(BM_FindTable)->Arg(0)->Arg(1)->ArgName("no_match")->Unit(benchmark::kMicrosecond);

void BM_GetPrintEnergyData(benchmark::State& state) {
  CPrintEnergyTable table;
  table.LoadImage(Image());
  for (auto _ : state) {
    auto record = table.GetPrintEnergyData(kPapers * kRibbons);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_GetPrintEnergyData)->Unit(benchmark::kMicrosecond);

void BM_SaveImage(benchmark::State& state) {
  CPrintEnergyTable table;
  table.LoadImage(Image());
  for (auto _ : state) {
    auto image = table.MakeImage();
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_SaveImage)->Unit(benchmark::kMillisecond);

// CSV text of `papers` papers of one record each, Japanese names, serial
// numbers left empty for the import to hand out.
std::string PapersCsv(std::int64_t papers) {
  std::string csv = "#Revision=1,SerialNumberMax=0\n";
  for (std::size_t c = 0; c < energy::kGridColumns; ++c) {
    csv += (c == 0 ? "" : ",") + std::string(energy::kCsvColumns[c]);
  }
  csv += '\n';
  for (std::int64_t p = 0; p < papers; ++p) {
    csv += "1,,標準ラベル" + std::to_string(p) + ",樹脂リボン";
    for (int v = 0; v < 20; ++v) csv += "," + std::to_string(1000 + v);
    csv += '\n';
  }
  return csv;
}

// The CSV import as `tessera-cli energy import` runs it: text to table to
// the file image it saves (only the write itself is left out). Papers beyond
// 9999 need serial numbers the printer cannot name; the limit is lifted here
// to measure how the import scales.
void BM_ImportCsv(benchmark::State& state) {
  const std::string csv = PapersCsv(state.range(0));
  for (auto _ : state) {
    auto imported = energy::TableFromCsv(csv, std::nullopt, UINT32_MAX);
    if (!imported) {
      state.SkipWithError(imported.error().detail.c_str());
      break;
    }
    auto image = imported->table.MakeImage();
    if (!image) state.SkipWithError(image.error().detail.c_str());
    benchmark::DoNotOptimize(image);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ImportCsv)
    ->Arg(9999)
    ->Arg(20000)
    ->Arg(50000)
    ->Arg(100000)
    ->ArgName("papers")
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The other way, the table to CSV text.
void BM_ExportCsv(benchmark::State& state) {
  auto imported = energy::TableFromCsv(PapersCsv(state.range(0)), std::nullopt, UINT32_MAX);
  if (!imported) {
    state.SkipWithError(imported.error().detail.c_str());
    return;
  }
  for (auto _ : state) {
    std::string csv = energy::TableToCsv(imported->table);
    benchmark::DoNotOptimize(csv);
  }
}
BENCHMARK(BM_ExportCsv)->Arg(100000)->ArgName("papers")->Unit(benchmark::kMillisecond);

}  // namespace
