// Window tests written with GoogleTest: the one QApplication of the test
// program (offscreen platform, set by the test's environment), made on
// first use, and small waits that keep the event loop turning.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>

#include <QString>

#include "energy/print_energy_table.h"

namespace ui_test {

void EnsureApplication();

// Processes events until `done` holds or `timeout` passes; true when it held.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The sample table the virtual printer's factory settings match: paper
// "標準ラベル" with records 1 and 2, paper "光沢ラベル" with record 3.
void FillSampleTable(energy::CPrintEnergyTable& table, std::uint32_t revision = 12);

}  // namespace ui_test

// GoogleTest shows a QString that differs as its text.
void PrintTo(const QString& text, std::ostream* out);
