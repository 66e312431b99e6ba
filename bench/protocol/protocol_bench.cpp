// Encoding both setting commands and decoding a whole 706-byte reply.
// Inputs vary: a new record, and one with a distinct value in every field.
#include <string>

#include <benchmark/benchmark.h>

#include "protocol/setting_data.h"

namespace {

using protocol::CSettingData;

// Input picks a record by the benchmark argument: 0 gives a default one, any other value the
// filled one from Busy. BM_Encode times turning it into the two command strings; BM_Decode builds
// them once, joins them with the main command first, and times reading them back. Both base their
// byte rate on 706 bytes a pass.
CSettingData Busy() {
  CSettingData d;
  d.SensorSelect = 2;
  d.PrintData = 0;
  d.PrintMode = 3;
  d.PositionRevisionDirectionX = {-12.3F, 45.6F};
  d.Continuous = {{{1.0F, -1.0F, 2.5F, 0.0F, 99.9F}, {-0.1F, 0.0F, 3.3F, 0.0F, 0.7F}}};
  d.PositionRevision_Cut = -99.9F;
  d.CarrierSpeed = -4.99F;
  d.PrintConcentration = {-30, 30};
  d.Ribbon_Rewinding = {-99, 99};
  d.Threshold_Gap = 3.3F;
  d.CutNumber = 999;
  for (std::size_t b = 0; b < 2; ++b) {
    for (std::size_t s = 0; s < 5; ++s) {
      d.HighCont[b][s] = static_cast<int16_t>(9000 + s);
      d.MediumCont[b][s] = static_cast<int16_t>(5000 + s);
      d.LowCont[b][s] = static_cast<int16_t>(1000 + s);
      // Gives -9999 to -9995. The cast to int keeps the sum signed, as s is unsigned.
      d.ReserveCont[b][s] = static_cast<int16_t>(-9999 + static_cast<int>(s));
    }
  }
  for (std::size_t i = 0; i < 16; ++i)
    d.Reserve[i] = static_cast<int16_t>(-999 + 100 * static_cast<int>(i));
  d.RibbonType_Head1 = 1234;
  d.LabelWidth = 200;
  d.MountRewindTorque = -99;
  return d;
}

CSettingData Input(int64_t which) { return which == 0 ? CSettingData() : Busy(); }

void BM_Encode(benchmark::State& state) {
  const CSettingData record = Input(state.range(0));
  for (auto _ : state) {
    std::string main_command = record.CreateSendData();
    std::string extension_command = record.CreateExtensionSendData();
    benchmark::DoNotOptimize(main_command);
    benchmark::DoNotOptimize(extension_command);
  }
  state.SetBytesProcessed(state.iterations() * 706);
}
BENCHMARK(BM_Encode)->Arg(0)->Arg(1);

void BM_Decode(benchmark::State& state) {
  const CSettingData record = Input(state.range(0));
  const std::string reply = record.CreateSendData() + record.CreateExtensionSendData();
  // Raised before the loop, the error keeps the loop from running, so no timing is reported for a
  // reply of another length.
  if (reply.size() != 706) state.SkipWithError("reply is not 706 bytes");
  for (auto _ : state) {
    // A new record each pass, so nothing carries over from the last decode; its construction is
    // part of the time.
    CSettingData decoded;
    benchmark::DoNotOptimize(decoded.SetRecvData(reply));
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1);

}  // namespace
