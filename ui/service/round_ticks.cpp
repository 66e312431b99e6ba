#include "ui/service/round_ticks.h"

#include <cmath>
#include <initializer_list>

namespace ui {

AxisTicks RoundTicks(double low, double high) {
  const double wanted = (high - low) / 5;
  const double power = std::pow(10.0, std::floor(std::log10(wanted)));
  double step = power * 10;
  for (double factor : {1.0, 2.0, 5.0}) {
    if (power * factor * 5 >= high - low) {
      step = power * factor;
      break;
    }
  }
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

}  // namespace ui
