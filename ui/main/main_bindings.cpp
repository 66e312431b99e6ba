// The main window's value binding: the field table's rows of the main
// window, through ui::FieldBinding.
#include "ui/common/field_binding.h"
#include "ui/main/MainForm.h"

namespace ui {
namespace {

using protocol::CSettingData;

// The target printer is the window's choice, not a setting of the record.
constexpr OwnControl kOwnControls[] = {{"PrinterSelect", nullptr}};

}  // namespace

void MainForm::BindFields() {
  binding_ = std::make_unique<FieldBinding>(*this, protocol::Window::kMain, kOwnControls);
  binding_->RequireWhole();
  // Laid out with the default limits, so that the window's size does not
  // follow Limit.ini; opening shows the record with its limits.
  const CSettingData defaults;
  SetLimitRange(defaults);
  SetValue(defaults);
}

void MainForm::GetValue(CSettingData& val) const { binding_->Take(val); }

void MainForm::SetValue(const CSettingData& val) { binding_->Show(val); }

void MainForm::SetLimitRange(const CSettingData& val) { binding_->SetBounds(val); }

}  // namespace ui
