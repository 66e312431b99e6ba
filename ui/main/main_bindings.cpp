// The main window's value binding: which box, check box or radio shows
// which field of the setting record, in the order GetValue takes them.
#include <functional>

#include <QCheckBox>
#include <QRadioButton>

#include "ui/common/number_box.h"
#include "ui/main/MainForm.h"
#include "ui_MainForm.h"

namespace ui {
namespace {

using protocol::CSettingData;

// A decimal box over a float field.
struct FloatBinding {
  // Each row serves both directions: the member pointer picks the widget from the form passed in,
  // and the accessor returns a reference that Take assigns through and Show reads through.
  NumberBox* Ui::MainForm::*box;
  float& (*field)(CSettingData&);
};
// A whole-number box over an int16 field.
struct IntBinding {
  NumberBox* Ui::MainForm::*box;
  int16_t& (*field)(CSettingData&);
};
// A check box over a 0/1 field.
struct CheckBinding {
  QCheckBox* Ui::MainForm::*box;
  // Take stores 1 for checked and 0 for unchecked; Show ticks the box for 1 alone.
  uint8_t& (*field)(CSettingData&);
};

// The accessors map Head1 to element 0 and Head2 to element 1. A swapped index would still compile
// and would move one head's correction to the other head, so check both halves of a row when
// editing it.
const FloatBinding kFloats[] = {
    {&Ui::MainForm::PositionRevisionDirectionX_Head1,
     [](CSettingData& r) -> float& { return r.PositionRevisionDirectionX[0]; }},
    {&Ui::MainForm::PositionRevisionDirectionY_Head1,
     [](CSettingData& r) -> float& { return r.PositionRevisionDirectionY[0]; }},
    {&Ui::MainForm::PositionRevisionDirectionX_Head2,
     [](CSettingData& r) -> float& { return r.PositionRevisionDirectionX[1]; }},
    {&Ui::MainForm::PositionRevisionDirectionY_Head2,
     [](CSettingData& r) -> float& { return r.PositionRevisionDirectionY[1]; }},
    {&Ui::MainForm::PositionRevision_Cut,
     [](CSettingData& r) -> float& { return r.PositionRevision_Cut; }},
    {&Ui::MainForm::PositionRevision_Detachment,
     [](CSettingData& r) -> float& { return r.PositionRevision_Detachment; }},
    {&Ui::MainForm::PositionRevision_Stop,
     [](CSettingData& r) -> float& { return r.PositionRevision_Stop; }},
    {&Ui::MainForm::PositionRevision_PaperFeedStop,
     [](CSettingData& r) -> float& { return r.PositionRevision_PaperFeedStop; }},
};
const IntBinding kConcentration[] = {
    {&Ui::MainForm::PrintConcentration_Head1,
     [](CSettingData& r) -> int16_t& { return r.PrintConcentration[0]; }},
    {&Ui::MainForm::PrintConcentration_Head2,
     [](CSettingData& r) -> int16_t& { return r.PrintConcentration[1]; }},
};
const CheckBinding kRibbonSaving[] = {
    {&Ui::MainForm::RibbonSaving_Head1,
     [](CSettingData& r) -> uint8_t& { return r.RibbonSaving[0]; }},
    {&Ui::MainForm::RibbonSaving_Head2,
     [](CSettingData& r) -> uint8_t& { return r.RibbonSaving[1]; }},
};
const IntBinding kRibbonBack[] = {
    {&Ui::MainForm::RibbonBack_Head1, [](CSettingData& r) -> int16_t& { return r.RibbonBack[0]; }},
    {&Ui::MainForm::RibbonBack_Head2, [](CSettingData& r) -> int16_t& { return r.RibbonBack[1]; }},
};
const FloatBinding kThresholds[] = {
    {&Ui::MainForm::Threshold_Gap, [](CSettingData& r) -> float& { return r.Threshold_Gap; }},
    {&Ui::MainForm::Threshold_Reflection,
     [](CSettingData& r) -> float& { return r.Threshold_Reflection; }},
    {&Ui::MainForm::Threshold_Penetration,
     [](CSettingData& r) -> float& { return r.Threshold_Penetration; }},
};
// A table of one row, so that the array overloads of Take and Show serve it too.
const IntBinding kCutNumber[] = {
    {&Ui::MainForm::CutNumber, [](CSettingData& r) -> int16_t& { return r.CutNumber; }},
};
// Kept as a single row because GetValue takes it between the sensor and the print direction, apart
// from the other check boxes; it goes to the overloads that accept one CheckBinding.
const CheckBinding kLabelStepOver{&Ui::MainForm::LabelStepOver,
                                  [](CSettingData& r) -> uint8_t& { return r.LabelStepOver; }};
const CheckBinding kJobCut{&Ui::MainForm::JobCut,
                           [](CSettingData& r) -> uint8_t& { return r.JobCut; }};

// N is deduced from the array and the element type selects the overload, so a row added to a table
// is both read and shown with no count or second list to update.
template <std::size_t N>
void Take(const Ui::MainForm& form, const FloatBinding (&rows)[N], CSettingData& val) {
  for (const auto& row : rows) row.field(val) = (form.*row.box)->FloatValue();
}
template <std::size_t N>
void Take(const Ui::MainForm& form, const IntBinding (&rows)[N], CSettingData& val) {
  // The cast narrows without a check, so the box's range has to stay within -32768 to 32767;
  // 40000, for example, would be stored as -25536.
  for (const auto& row : rows) row.field(val) = static_cast<int16_t>((form.*row.box)->IntValue());
}
void Take(const Ui::MainForm& form, const CheckBinding& row, CSettingData& val) {
  row.field(val) = (form.*row.box)->isChecked() ? 1 : 0;
}
template <std::size_t N>
void Take(const Ui::MainForm& form, const CheckBinding (&rows)[N], CSettingData& val) {
  for (const auto& row : rows) Take(form, row, val);
}

// SetValue reads a copy of the record through the same accessors.
template <std::size_t N>
void Show(Ui::MainForm& form, const FloatBinding (&rows)[N], CSettingData& val) {
  for (const auto& row : rows) {
    (form.*row.box)->SetFloatValue(row.field(val));
  }
}
template <std::size_t N>
void Show(Ui::MainForm& form, const IntBinding (&rows)[N], CSettingData& val) {
  for (const auto& row : rows) {
    (form.*row.box)->SetIntValue(row.field(val));
  }
}
// The comparison is with 1, not with "non-zero": a field holding 2 shows as unchecked, and the
// next GetValue then writes it back as 0.
void Show(Ui::MainForm& form, const CheckBinding& row, CSettingData& val) {
  (form.*row.box)->setChecked(row.field(val) == 1);
}
template <std::size_t N>
void Show(Ui::MainForm& form, const CheckBinding (&rows)[N], CSettingData& val) {
  for (const auto& row : rows) Show(form, row, val);
}

}  // namespace

// Overwrites only the fields bound in this function and leaves the rest of val as it was, limits
// and printer name included. Callers therefore pass a record that is already filled, such as the
// window's own before a save, not a blank one.
void MainForm::GetValue(CSettingData& val) const {
  const Ui::MainForm& form = *ui_;
  // Reflection is not asked: it is the result when neither of the other two is checked. The
  // numbers have to match the cases in SetValue, where 1 is Penetration and 2 is GapIgnore.
  val.SensorSelect = form.SensorSelect_GapIgnore->isChecked()     ? 2
                     : form.SensorSelect_Penetration->isChecked() ? 1
                                                                  : 0;
  Take(form, kLabelStepOver, val);
  val.PrintDirection = form.PrintDirection_Review->isChecked() ? 1 : 0;
  Take(form, kFloats, val);
  Take(form, kConcentration, val);
  Take(form, kRibbonSaving, val);
  Take(form, kRibbonBack, val);
  Take(form, kThresholds, val);
  Take(form, kCutNumber, val);
  Take(form, kJobCut, val);
}

// Sets values only; the ranges and the enabled state of the boxes come from SetLimitRange.
void MainForm::SetValue(const CSettingData& shown) {
  Ui::MainForm& form = *ui_;
  // The accessors take a non-const record so that GetValue can write through them, hence a copy
  // here rather than a cast on the caller's const one.
  CSettingData val = shown;
  // Checking the wanted radio button is enough, since Qt clears the others of an exclusive group.
  // A value outside 1 and 2 falls to Reflection, so a record holding 7 comes back from GetValue as
  // 0.
  switch (val.SensorSelect) {
    case 1:
      form.SensorSelect_Penetration->setChecked(true);
      break;
    case 2:
      form.SensorSelect_GapIgnore->setChecked(true);
      break;
    default:
      form.SensorSelect_Reflection->setChecked(true);
      break;
  }
  Show(form, kLabelStepOver, val);
  // As with the sensor, anything but 1 shows the fallback choice, Cue, and is read back as 0.
  if (val.PrintDirection == 1) {
    form.PrintDirection_Review->setChecked(true);
  } else {
    form.PrintDirection_Cue->setChecked(true);
  }
  Show(form, kFloats, val);
  Show(form, kConcentration, val);
  Show(form, kRibbonSaving, val);
  Show(form, kRibbonBack, val);
  Show(form, kThresholds, val);
  Show(form, kCutNumber, val);
  Show(form, kJobCut, val);
}

// The record holds one limit per head for each of the two settings. The concentration is a signed
// offset, so its limit spans both sides of zero, while the ribbon back distance starts at zero.
// With limits 10 and 5 the boxes accept -10 to 10 and 0 to 5. Limits are expected to be zero or
// more, as a negative one would turn the range around.
void MainForm::SetLimitRange(const CSettingData& val) {
  for (std::size_t block = 0; block < 2; ++block) {
    NumberBox* concentration =
        block == 0 ? ui_->PrintConcentration_Head1 : ui_->PrintConcentration_Head2;
    const int density = val.LimitRange_PrintConcentration[block];
    concentration->setRange(-density, density);
    // A limit of 0 leaves 0 as the sole value, so the box is disabled; a later non-zero limit
    // enables it again.
    concentration->setEnabled(density != 0);
    NumberBox* back = block == 0 ? ui_->RibbonBack_Head1 : ui_->RibbonBack_Head2;
    const int ribbon_back = val.LimitRange_RibbonBack[block];
    back->setRange(0, ribbon_back);
    back->setEnabled(ribbon_back != 0);
  }
}

}  // namespace ui
