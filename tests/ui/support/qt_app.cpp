/*
 * Sets up the QApplication, the event-loop wait and the three-row energy table that window tests
 * start from.
 */
#include "support/qt_app.h"

#include <string>

#include <QApplication>
#include <QTest>

namespace ui_test {

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  // QApplication keeps a reference to argc and uses argv for its whole life, so these must be
  // static; locals would dangle once this function returns.
  static int argc = 1;
  static char name[] = "ui_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives for the whole test program
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}

namespace {

energy::GridRow Row(const char* serial, const char* paper, const char* ribbon, int high, int medium,
                    int low) {
  energy::GridRow row;
  row.cells = {std::string("1"), std::string(serial), std::string(paper), std::string(ribbon)};
  // Each base gives five falling cells, so 1200 becomes 1200, 1180, 1160, 1140, 1120; with four
  // leading cells and five zeros a row has 24.
  for (int base : {high, medium, low}) {
    for (int i = 0; i < 5; ++i) row.cells.emplace_back(std::to_string(base - 20 * i));
  }
  for (int i = 0; i < 5; ++i) row.cells.emplace_back(std::string("0"));
  return row;
}

}  // namespace

void FillSampleTable(energy::CPrintEnergyTable& table, std::uint32_t revision) {
  table.Set_SerialNumberMax(3);
  table.Set(Row("1", "標準ラベル", "黒リボン", 1200, 1000, 800));
  table.Set(Row("2", "標準ラベル", "赤リボン", 1300, 1100, 900));
  table.Set(Row("3", "光沢ラベル", "黒リボン", 1150, 950, 750));
  table.Set_Revision(revision);
}

}  // namespace ui_test
