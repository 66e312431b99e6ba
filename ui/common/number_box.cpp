#include "ui/common/number_box.h"

#include <cmath>

#include <QFocusEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>

namespace ui {

NumberBox::NumberBox(QWidget* parent) : QDoubleSpinBox(parent) {
  // The C locale writes "." and no group separators, whatever LANG says.
  QLocale locale = QLocale::c();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  setLocale(locale);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setDecimals(0);
  setRange(0, 0);
  setSingleStep(1);
  setKeyboardTracking(true);
  lineEdit()->installEventFilter(this);
}

void NumberBox::SetFormat(double minimum, double maximum, double step, int decimals) {
  setDecimals(decimals);
  setRange(minimum, maximum);
  setSingleStep(step);
}

float DecimalToFloat(double value, int decimals) {
  return QString::number(value, 'f', decimals).toFloat();
}

double FloatToDecimal(float value) {
  return QString::number(static_cast<double>(value), 'g', 7).toDouble();
}

float NumberBox::FloatValue() const { return DecimalToFloat(value(), decimals()); }

void NumberBox::SetFloatValue(float value) { setValue(FloatToDecimal(value)); }

int NumberBox::IntValue() const { return static_cast<int>(std::lround(value())); }

void NumberBox::SetIntValue(int value) { setValue(value); }

QValidator::State NumberBox::validate(QString& input, int& pos) const {
  // The C locale would read "2,5" as 25 (a group separator). Whoever types a
  // comma into a box with decimals means the decimal point.
  if (input.contains(QLatin1Char(','))) {
    if (decimals() == 0) return QValidator::Invalid;
    input.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  return QDoubleSpinBox::validate(input, pos);
}

void NumberBox::focusInEvent(QFocusEvent* event) {
  QDoubleSpinBox::focusInEvent(event);
  // The base class places the cursor after this event; select once it has.
  QTimer::singleShot(0, this, &QAbstractSpinBox::selectAll);
}

void NumberBox::focusOutEvent(QFocusEvent* event) {
  // Leaving an empty box gives 0 (within the bounds), not the last value.
  if (cleanText().trimmed().isEmpty()) {
    setValue(0);
    lineEdit()->setText(textFromValue(value()));
  }
  QDoubleSpinBox::focusOutEvent(event);
}

bool NumberBox::eventFilter(QObject* watched, QEvent* event) {
  // The line edit places the cursor on the press; a click still selects it all.
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease) {
    QTimer::singleShot(0, this, &QAbstractSpinBox::selectAll);
  }
  return QDoubleSpinBox::eventFilter(watched, event);
}

}  // namespace ui
