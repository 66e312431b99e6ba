#include "link/readings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace printer_link {
namespace {

std::int64_t Maximum(ReadingKind kind) {
  switch (kind) {
    case ReadingKind::kTemperature:
      return 99;
    case ReadingKind::kVoltage:
      return 999;
    case ReadingKind::kState:
      return 1;
    case ReadingKind::kDistance:
      return 99999;
    case ReadingKind::kCount:
      return 99999999;
  }
  return 0;
}

// Leading blanks, an optional sign, then digits; no digits: 0.
std::string_view NumberText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::int64_t IntegerValue(std::string_view text) {
  text = NumberText(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');  // ten characters at most: no overflow
  }
  return negative ? -value : value;
}

// The field read as a decimal number, in units of 1 / `scale`, to the
// nearest count.
double Scaled(std::string_view text, int scale) {
  text = NumberText(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return std::round(value) / scale;
}

// Digits after the point of a scale of 10, 100, ...
int Decimals(int scale) {
  int decimals = 0;
  for (; scale >= 10; scale /= 10) ++decimals;
  return decimals;
}

}  // namespace

std::optional<Reading> DecodeReading(const ReadingRow& row, std::string_view text) {
  const std::int64_t value = IntegerValue(text);
  if (value < 0 || value > Maximum(row.kind)) return std::nullopt;
  if (row.kind == ReadingKind::kState) {
    return Reading{value, value == 1 ? "○" : "×", static_cast<double>(value)};
  }
  if (row.scale <= 1) return Reading{value, std::to_string(value), static_cast<double>(value)};
  const double shown = Scaled(text, row.scale);
  char out[32];
  std::snprintf(out, sizeof out, "%.*f", Decimals(row.scale), shown);
  return Reading{value, out, shown};
}

const ReadingRow* CounterRow(int counter) {
  return counter >= 1 && counter <= kCounters ? &kCounterRows[counter - 1] : nullptr;
}

}  // namespace printer_link
