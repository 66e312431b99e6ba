#include "ui/detail/DetailForm.h"

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "protocol/fields.h"
#include "ui/colour/RGBSettingForm.h"
#include "ui/common/field_binding.h"
#include "ui/common/number_box.h"
#include "ui/common/prompts.h"
#include "ui/common/texts.h"
#include "ui/detail/energy_choice.h"
#include "ui_DetailForm.h"

namespace ui {

using protocol::CSettingData;

namespace {

// The speed pair and the energy choice follow the window's own rules.
constexpr OwnControl kOwnControls[] = {
    {"PrintType_High", "PrintSpeed"},
    {"PrintType_Middle", "PrintSpeed"},
    {"PrintType_Low", "PrintSpeed"},
    {"PrintEnergy_Label", "PrintEnergySelect"},
    {"PrintEnergy_Ribbon_1", "RibbonType_Head1"},
    {"PrintEnergy_Ribbon_2", "RibbonType_Head2"},
};

}  // namespace

DetailForm::DetailForm(CSettingData& record, const energy::CPrintEnergyTable& table,
                       Prompts& prompts, DetailTools tools, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::DetailForm>()),
      cSettingData(record),
      cPrintEnergyTable(table),
      prompts_(prompts),
      tools_(std::move(tools)) {
  ui_->setupUi(this);
  binding_ = std::make_unique<FieldBinding>(*this, protocol::Window::kDetail, kOwnControls);
  binding_->RequireWhole();
  // Laid out with the default limits, so that the window's size does not
  // follow Limit.ini; opening shows the record with its limits.
  const CSettingData defaults;
  SetLimitRange(defaults);
  ShowValues(defaults);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);

  const std::pair<QPushButton*, DetailTools::Tool DetailTools::*> doors[] = {
      {ui_->Button_Maintenance, &DetailTools::counters},
      {ui_->Button_GetLog, &DetailTools::log},
      {ui_->Button_Update, &DetailTools::firmware},
  };
  for (const auto& [button, tool] : doors) {
    connect(button, &QPushButton::clicked, this,
            [this, tool = tool] { (tools_.*tool)(cSettingData, this); });
  }
  connect(ui_->Button_RGB, &QPushButton::clicked, this, &DetailForm::Button_RGB_Click);
  connect(ui_->Button_OK, &QPushButton::clicked, this, &DetailForm::Button_OK_Click);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &DetailForm::Button_Cancel_Click);
  ui_->Button_OK->setEnabled(false);
  setFixedSize(sizeHint());
}

DetailForm::~DetailForm() = default;

void DetailForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  DetailForm_Load();
}

void DetailForm::mousePressEvent(QMouseEvent* event) {
  // A click on the background leaves (and so validates) a box being edited.
  setFocus(Qt::MouseFocusReason);
  QDialog::mousePressEvent(event);
}

// --- Opening -----------------------------------------------------------------

void DetailForm::DetailForm_Load() {
  // Show events come again when the window is hidden and shown once more. Without this guard the
  // second one would overwrite edits and connect the change signals twice.
  if (loaded_) return;
  loaded_ = true;
  loading_ = true;
  // Bounds go before values, because a spin box clamps what setValue gives it: a value set under
  // the old range could be cut.
  SetLimitRange(cSettingData);
  ShowValues(cSettingData);
  SelectEnergy();
  loading_ = false;
  ConnectChanges();
  // SelectEnergy may have left pending_ true, so the button can start enabled although the
  // operator has changed nothing.
  UpdateOkButton();
}

void DetailForm::SetLimitRange(const CSettingData& val) { binding_->SetBounds(val); }

void DetailForm::ShowValues(const CSettingData& val) {
  binding_->Show(val);
  // The speed pair: one button for the two fields.
  switch (protocol::SpeedOf(val)) {
    case protocol::Speed::kHigh:
      ui_->PrintType_High->setChecked(true);
      break;
    case protocol::Speed::kMedium:
      ui_->PrintType_Middle->setChecked(true);
      break;
    case protocol::Speed::kLow:
      ui_->PrintType_Low->setChecked(true);
      break;
  }
}

void DetailForm::SelectEnergy() {
  const EnergyChoice choice = ChooseEnergy(cSettingData, cPrintEnergyTable);
  QComboBox* papers = ui_->PrintEnergy_Label;
  QComboBox* lists[2] = {ui_->PrintEnergy_Ribbon_1, ui_->PrintEnergy_Ribbon_2};
  {
    const QSignalBlocker quiet(papers);
    papers->clear();
    papers->addItems(choice.papers);
  }
  for (QComboBox* list : lists) list->clear();
  const bool any = !choice.papers.isEmpty();
  for (QComboBox* list : {papers, lists[0], lists[1]}) list->setEnabled(any);
  if (!any) return;

  if (choice.paper >= 0) FillRibbons(choice.paper);
  for (int block = 0; block < 2; ++block) {
    const QSignalBlocker quiet(lists[block]);
    lists[block]->setCurrentIndex(choice.ribbon[block]);
  }
  {
    const QSignalBlocker quiet(papers);
    papers->setCurrentIndex(choice.paper);
  }
  for (const Message& message : EnergyMessages(choice)) prompts_.Show(message, this);
  // A corrected selection waits to be taken over.
  pending_ = !choice.problems.empty();
}

void DetailForm::FillRibbons(int paper_index) {
  const QStringList ribbons = RibbonsOf(cPrintEnergyTable, paper_index);
  for (QComboBox* list : {ui_->PrintEnergy_Ribbon_1, ui_->PrintEnergy_Ribbon_2}) {
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(ribbons);
  }
}

void DetailForm::DefaultRibbons() {
  QComboBox* lists[2] = {ui_->PrintEnergy_Ribbon_1, ui_->PrintEnergy_Ribbon_2};
  for (int block = 0; block < 2; ++block) {
    const QSignalBlocker quiet(lists[block]);
    lists[block]->setCurrentIndex(DefaultRibbon(block, lists[block]->count()));
  }
}

// The old ribbon rows mean other records under the new paper, so the choice starts again from the
// defaults. Both helpers block the ribbon lists' signals, which is why Changed is called here.
void DetailForm::PrintEnergy_Label_SelectedIndexChanged(int index) {
  FillRibbons(index);
  DefaultRibbons();
  Changed();
}

// --- Changes and "更新" ---------------------------------------------------------

void DetailForm::ConnectChanges() {
  for (NumberBox* box : findChildren<NumberBox*>()) {
    connect(box, &QDoubleSpinBox::valueChanged, this, &DetailForm::Changed);
  }
  // Switching within a group fires toggled twice, for the button going off and the one going on.
  // That does no harm, as Changed only sets a flag and refreshes the button.
  for (QRadioButton* radio : findChildren<QRadioButton*>()) {
    connect(radio, &QRadioButton::toggled, this, &DetailForm::Changed);
  }
  for (QCheckBox* box : findChildren<QCheckBox*>()) {
    connect(box, &QCheckBox::toggled, this, &DetailForm::Changed);
  }
  connect(ui_->PrintEnergy_Label, &QComboBox::currentIndexChanged, this,
          &DetailForm::PrintEnergy_Label_SelectedIndexChanged);
  connect(ui_->PrintEnergy_Ribbon_1, &QComboBox::currentIndexChanged, this, &DetailForm::Changed);
  connect(ui_->PrintEnergy_Ribbon_2, &QComboBox::currentIndexChanged, this, &DetailForm::Changed);
}

void DetailForm::Changed() {
  if (loading_) return;
  pending_ = true;
  edited_ = true;
  UpdateOkButton();
}

bool DetailForm::SelectionComplete() const {
  if (!ui_->PrintEnergy_Label->isEnabled()) return true;  // no papers: the choice stays
  return ui_->PrintEnergy_Label->currentIndex() >= 0 &&
         ui_->PrintEnergy_Ribbon_1->currentIndex() >= 0 &&
         ui_->PrintEnergy_Ribbon_2->currentIndex() >= 0;
}

// Nothing watches pending_, so code that changes it has to call this afterwards.
void DetailForm::UpdateOkButton() { ui_->Button_OK->setEnabled(pending_ && SelectionComplete()); }

void DetailForm::InputValueGet(CSettingData& val) const {
  binding_->Take(val);
  protocol::SetSpeed(val, ui_->PrintType_Low->isChecked()    ? protocol::Speed::kLow
                          : ui_->PrintType_High->isChecked() ? protocol::Speed::kHigh
                                                             : protocol::Speed::kMedium);
  // Serial numbers come only from entries that are there.
  if (ui_->PrintEnergy_Label->isEnabled() && SelectionComplete()) {
    const int paper = ui_->PrintEnergy_Label->currentIndex();
    const energy::PrintEnergyDataListPtr records = cPrintEnergyTable.Get(paper);
    const int first = ui_->PrintEnergy_Ribbon_1->currentIndex();
    const int second = ui_->PrintEnergy_Ribbon_2->currentIndex();
    if (records && first < static_cast<int>(records->size()) &&
        second < static_cast<int>(records->size())) {
      val.PrintEnergySelect = S(ui_->PrintEnergy_Label->currentText().trimmed());
      val.RibbonType_Head1 = (*records)[static_cast<std::size_t>(first)]->SerialNumber;
      val.RibbonType_Head2 = (*records)[static_cast<std::size_t>(second)]->SerialNumber;
    }
  }
}

void DetailForm::Button_OK_Click() {
  InputValueGet(cSettingData);
  pending_ = false;
  edited_ = false;
  UpdateOkButton();
}

void DetailForm::Button_Cancel_Click() { reject(); }

void DetailForm::reject() {
  // The selection the window corrected itself at opening is no change of
  // the operator's: it waits for "更新" without a question on closing.
  if (edited_ && !prompts_.Ask({TrS("DetailForm", "確認"),
                                TrS("DetailForm",
                                    "変更した設定は更新されていません。\n"
                                    "閉じてもよろしいですか？"),
                                Icon::kWarning},
                               this, false)) {
    return;
  }
  QDialog::reject();
}

void DetailForm::Button_RGB_Click() {
  // A colour tool handed in by the caller takes the place of the built-in window.
  if (tools_.colour) {
    tools_.colour(this);
    return;
  }
  RGBSettingForm form(prompts_, this);
  // exec returns only when the form has closed, so the form can live on the stack.
  form.exec();
}

}  // namespace ui
