// What counts as the operator's unsaved change of the settings.
#include "link/unsaved.h"

#include <functional>

#include <gtest/gtest.h>

#include "energy_rows.h"
#include "link/workflows.h"

namespace {

using protocol::CSettingData;

TEST(UnsavedChanges, OnlyWhatTheOperatorSet) {
  energy::CPrintEnergyTable table;
  table.Set_SerialNumberMax(2);
  ASSERT_EQ(table.Set(link_test::Row("1", 1200)), 1);
  ASSERT_EQ(table.Set(link_test::Row("2", 1300)), 1);
  CSettingData saved;
  saved.PrinterName = "plm";
  saved.RibbonType_Head1 = 1;
  saved.RibbonType_Head2 = 2;
  struct Case {
    const char* name;
    std::function<void(CSettingData&)> change;
    bool unsaved;
  } cases[] = {
      {"nothing", [](CSettingData&) {}, false},
      {"another queue", [](CSettingData& r) { r.PrinterName = "other"; }, false},
      {"the version a send set", [](CSettingData& r) { r.Version = 3; }, false},
      {"the energies a send filled in",
       [&](CSettingData& r) { printer_link::EnergyFill(r, table); }, false},
      {"a setting", [](CSettingData& r) { r.JobCut = 1; }, true},
      {"another energy record", [](CSettingData& r) { r.RibbonType_Head2 = 1; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSettingData shown = saved;
    c.change(shown);
    EXPECT_EQ(printer_link::HasUnsavedChanges(shown, saved, table), c.unsaved);
  }
}

}  // namespace
