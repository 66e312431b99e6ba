// The value axis of a plot on round ticks, without widgets.
#pragma once

namespace ui {

struct AxisTicks {
  double min = 0;
  double max = 1;
  double step = 1;
};

// Ticks on round values (1, 2 or 5 times a power of ten), about five steps,
// from the tick at or below `low` to the one at or above `high` (low < high):
// more labels than that get cut to "..." in a short plot.
AxisTicks RoundTicks(double low, double high);

}  // namespace ui
