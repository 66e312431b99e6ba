// A window's controls bound to the setting record through the field table:
// for every row the window shows, its number box, check box or radio group
// gets its value, bounds, step, decimals and enabled state from the row and
// the record's limits, and gives the value back into the record. The .ui
// file gives layout and texts only.
//
// Every input control of the window (number box, check box, radio button,
// list) must be accounted for: named by a row of the window, or listed by
// the window as one it binds by its own rules. A window whose controls and
// rows do not match ends the program when it is built, naming each
// mismatch, so that no setting is shown without being taken back.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "protocol/fields.h"
#include "protocol/setting_data.h"

class QCheckBox;
class QRadioButton;
class QWidget;

namespace ui {

class NumberBox;

// A control the window binds by its own rules, and the record member whose
// row says the window does (a row without a control of its own); nullptr
// for a control that shows no setting of the record.
struct OwnControl {
  const char* control;
  const char* field;
};

class FieldBinding {
 public:
  // Finds the controls of `window`'s rows among the children of `form`.
  FieldBinding(QWidget& form, protocol::Window window, std::span<const OwnControl> own = {});

  // The mismatches between the rows and the form's controls as they stand
  // now, one line each; empty when the binding is whole.
  std::vector<std::string> Problems() const;
  // Ends the program with the mismatches, if there are any.
  void RequireWhole() const;

  // Range, step, decimals and enabled state of every box from its row and
  // the record's limits (a fenced box whose limit is 0 is disabled).
  void SetBounds(const protocol::CSettingData& record) const;
  // The record's values into the controls (a value that has no radio button
  // checks the first one) and back.
  void Show(const protocol::CSettingData& record) const;
  void Take(protocol::CSettingData& record) const;

 private:
  struct Bound {
    const protocol::Field* field;
    NumberBox* box = nullptr;
    QCheckBox* check = nullptr;
    std::vector<QRadioButton*> radios;  // by value
  };
  Bound Find(const protocol::Field& field) const;

  QWidget& form_;
  protocol::Window window_;
  std::vector<OwnControl> own_;
  std::vector<Bound> bound_;
};

}  // namespace ui
