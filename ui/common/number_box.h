// The number box of every window: a bounded decimal with a fixed number of
// decimal places (0 for whole numbers), right-aligned, that
//  - selects its whole text when it takes the focus and on a click, so that
//    typing replaces the value;
//  - becomes 0 when it loses the focus with an empty text;
//  - writes and reads "." as its decimal point whatever the locale; a typed
//    "," is taken as the decimal point too (never as a thousands separator).
// Use it for every numeric input (promote QDoubleSpinBox to NumberBox in a
// .ui file, header "ui/common/number_box.h").
#pragma once

#include <QDoubleSpinBox>

namespace ui {

class NumberBox : public QDoubleSpinBox {
  Q_OBJECT

 public:
  explicit NumberBox(QWidget* parent = nullptr);

  // Bounds, step and decimals in one call (what the designer table gives).
  void SetFormat(double minimum, double maximum, double step, int decimals);

  // The value as the record's float: the float nearest the shown decimal
  // (through its text, so 12.3 becomes the float nearest 12.3).
  float FloatValue() const;
  // Shows a record's float: the decimal of at most seven significant digits
  // nearest it, then rounded to the box's decimals and clamped to its bounds.
  void SetFloatValue(float value);
  // Whole-number boxes.
  int IntValue() const;
  void SetIntValue(int value);

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Clicks into the text reach the inner line edit, so they are watched there.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The conversions the number boxes use, for code that binds without a box.
float DecimalToFloat(double value, int decimals);
double FloatToDecimal(float value);

}  // namespace ui
