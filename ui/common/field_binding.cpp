#include "ui/common/field_binding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QWidget>
#include <QtGlobal>

#include "ui/common/number_box.h"

namespace ui {

using protocol::Control;
using protocol::CSettingData;
using protocol::Field;

namespace {

QLatin1String Name(const char* name) { return QLatin1String(name != nullptr ? name : ""); }

std::string Text(const QString& text) { return text.toStdString(); }

// The controls an operator changes a setting with.
bool IsInput(const QWidget* widget) {
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QCheckBox*>(widget) != nullptr ||
         qobject_cast<const QRadioButton*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr;
}

// The row of this window whose control (or one of whose radio buttons) is
// `control`.
const Field* RowOf(const QString& control, protocol::Window window) {
  for (const Field& field : protocol::Fields()) {
    if (field.view.window != window || field.view.control == Control::kNone) continue;
    if (field.view.control != Control::kRadio) {
      if (control == Name(field.view.name)) return &field;
      continue;
    }
    for (const char* choice : field.view.choices) {
      if (control == Name(choice)) return &field;
    }
  }
  return nullptr;
}

}  // namespace

FieldBinding::Bound FieldBinding::Find(const Field& field) const {
  Bound bound{&field, nullptr, nullptr, {}};
  switch (field.view.control) {
    case Control::kNumber:
      bound.box = form_.findChild<NumberBox*>(Name(field.view.name));
      break;
    case Control::kCheck:
      bound.check = form_.findChild<QCheckBox*>(Name(field.view.name));
      break;
    case Control::kRadio:
      for (const char* choice : field.view.choices) {
        bound.radios.push_back(form_.findChild<QRadioButton*>(Name(choice)));
      }
      break;
    case Control::kNone:
      break;
  }
  return bound;
}

FieldBinding::FieldBinding(QWidget& form, protocol::Window window, std::span<const OwnControl> own)
    : form_(form), window_(window), own_(own.begin(), own.end()) {
  for (const Field& field : protocol::Fields()) {
    if (field.view.window == window && field.view.control != Control::kNone) {
      bound_.push_back(Find(field));
    }
  }
}

std::vector<std::string> FieldBinding::Problems() const {
  std::vector<std::string> problems;
  auto row = [&](const Field& field, const std::string& what) {
    problems.push_back(std::string("row ") + field.name + ": " + what);
  };
  for (const Bound& kept : bound_) {
    const Field& field = *kept.field;
    const Bound bound = Find(field);
    const std::string name = field.view.name != nullptr ? field.view.name : "";
    switch (field.view.control) {
      case Control::kNumber:
        if (bound.box == nullptr) row(field, "the window has no number box " + name);
        break;
      case Control::kCheck:
        if (bound.check == nullptr) row(field, "the window has no check box " + name);
        break;
      case Control::kRadio:
        if (form_.findChild<QWidget*>(Name(field.view.name)) == nullptr) {
          row(field, "the window has no radio group " + name);
        }
        if (bound.radios.empty()) row(field, "no radio buttons named");
        for (std::size_t i = 0; i < bound.radios.size(); ++i) {
          if (bound.radios[i] == nullptr) {
            row(field, std::string("the window has no radio button ") + field.view.choices[i]);
          }
        }
        break;
      case Control::kNone:
        break;
    }
  }
  for (const OwnControl& own : own_) {
    const std::string name = own.control;
    if (form_.findChild<QWidget*>(Name(own.control)) == nullptr) {
      problems.push_back("control " + name + ": not in the window");
    }
    if (own.field == nullptr) continue;
    const Field* field = protocol::FindField(own.field);
    if (field == nullptr || field->view.window != window_ ||
        field->view.control != Control::kNone) {
      problems.push_back("control " + name + ": " + own.field +
                         " has no row that leaves it to this window");
    }
  }
  for (const QWidget* widget : form_.findChildren<QWidget*>()) {
    const QString name = widget->objectName();
    if (!IsInput(widget) || name.startsWith(QLatin1String("qt_"))) continue;
    if (RowOf(name, window_) != nullptr) continue;
    if (std::any_of(own_.begin(), own_.end(),
                    [&](const OwnControl& own) { return name == Name(own.control); })) {
      continue;
    }
    problems.push_back("control " + Text(name) + ": no row of the field table");
  }
  return problems;
}

void FieldBinding::RequireWhole() const {
  const std::vector<std::string> problems = Problems();
  if (problems.empty()) return;
  std::string text = "field binding of " + Text(form_.objectName()) + ":";
  for (const std::string& problem : problems) text += "\n  " + problem;
  qFatal("%s", text.c_str());
}

void FieldBinding::SetBounds(const CSettingData& record) const {
  for (const Bound& bound : bound_) {
    if (bound.box == nullptr) continue;
    const protocol::ShownBounds bounds = protocol::BoundsOf(*bound.field, record);
    bound.box->SetFormat(bounds.min, bounds.max, 1.0 / bound.field->scale,
                         protocol::Decimals(*bound.field));
    bound.box->setEnabled(bounds.enabled);
  }
}

void FieldBinding::Show(const CSettingData& record) const {
  for (const Bound& bound : bound_) {
    const Field& field = *bound.field;
    if (bound.box != nullptr) bound.box->setValue(protocol::ShownValue(field, record));
    if (bound.check != nullptr) bound.check->setChecked(field.get(record) == 1);
    if (bound.radios.empty()) continue;
    const int64_t value = field.get(record);
    const std::size_t index = value > 0 && static_cast<std::size_t>(value) < bound.radios.size()
                                  ? static_cast<std::size_t>(value)
                                  : 0;
    if (bound.radios[index] != nullptr) bound.radios[index]->setChecked(true);
  }
}

void FieldBinding::Take(CSettingData& record) const {
  for (const Bound& bound : bound_) {
    const Field& field = *bound.field;
    if (bound.box != nullptr) protocol::SetShownValue(field, record, bound.box->value());
    if (bound.check != nullptr) field.set(record, bound.check->isChecked() ? 1 : 0);
    if (bound.radios.empty()) continue;
    int32_t value = 0;
    for (std::size_t i = 0; i < bound.radios.size(); ++i) {
      if (bound.radios[i] != nullptr && bound.radios[i]->isChecked()) {
        value = static_cast<int32_t>(i);
      }
    }
    field.set(record, value);
  }
}

}  // namespace ui
