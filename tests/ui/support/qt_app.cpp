#include "support/qt_app.h"

#include <QApplication>
#include <QTest>

#include "tests/support/energy_rows.h"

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

void FillSampleTable(energy::CPrintEnergyTable& table, std::uint32_t revision) {
  testing_support::FillSampleTable(table);
  table.Set_Revision(revision);
}

}  // namespace ui_test

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
