#include "ui/detail/DetailForm.h"

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "energy/choice.h"
#include "platform/text.h"
#include "protocol/fields.h"
#include "ui/colour/RGBSettingForm.h"
#include "ui/common/number_box.h"
#include "ui/common/prompts.h"
#include "ui_DetailForm.h"

namespace ui {

using protocol::Control;
using protocol::CSettingData;
using protocol::Field;

namespace {

constexpr char kSecondLine[] = "\n使用ラベルと使用リボンを設定してください。";

const char* ProblemText(energy::ChoiceProblem problem) {
  switch (problem) {
    case energy::ChoiceProblem::kNotSet:
      return "使用ラベル／リボンが未設定です。";
    case energy::ChoiceProblem::kNoRecord:
      return "一致する使用ラベル／リボンがありません。";
    case energy::ChoiceProblem::kNoRibbon:
      return "一致するリボンがありません。";
    case energy::ChoiceProblem::kNoLabel:
      break;
  }
  return "一致する使用ラベルがありません。";
}

QString Trimmed(const std::string& text) { return Q(std::string(platform::TrimWhiteSpace(text))); }

bool IsDetail(const Field& field) { return field.view.window == protocol::Window::kDetail; }

// "有効" / "無効" for a check box in a print line.
QString OnOff(const QCheckBox* box) {
  return box->isChecked() ? QStringLiteral("有効") : QStringLiteral("無効");
}
QString Number(const QDoubleSpinBox* box) {
  const double value = box->value();
  return QString::number(value == 0.0 ? 0.0 : value, 'f', box->decimals());  // never "-0.0"
}
QString Pair(const QString& block1, const QString& block2) {
  return block1 + QLatin1Char('/') + block2;
}
QString Line(const QString& label, const QString& value) {
  return label + QStringLiteral(": ") + value;
}
QString Checked(std::initializer_list<const QRadioButton*> radios) {
  for (const QRadioButton* radio : radios) {
    if (radio->isChecked()) return radio->text();
  }
  return {};
}
QString FullWidth(int number) {
  QString digits = QString::number(number);
  for (QChar& c : digits) c = QChar(c.unicode() - u'0' + u'０');
  return digits;
}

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
  if (loaded_) return;
  loaded_ = true;
  loading_ = true;
  SetLimitRange(cSettingData);
  ShowValues(cSettingData);
  SelectEnergy();
  loading_ = false;
  ConnectChanges();
  UpdateOkButton();
}

void DetailForm::SetLimitRange(const CSettingData& val) {
  for (const Field& field : protocol::Fields()) {
    if (!IsDetail(field) || field.view.control != Control::kNumber || field.limit.key == nullptr)
      continue;
    auto* box = findChild<NumberBox*>(QLatin1String(field.view.name));
    const protocol::ShownBounds bounds = protocol::BoundsOf(field, val);
    box->setRange(bounds.min, bounds.max);
    box->setEnabled(bounds.enabled);
  }
}

void DetailForm::ShowValues(const CSettingData& val) {
  for (const Field& field : protocol::Fields()) {
    if (!IsDetail(field)) continue;
    const QLatin1String name(field.view.name ? field.view.name : "");
    switch (field.view.control) {
      case Control::kNumber:
        findChild<NumberBox*>(name)->setValue(protocol::ShownValue(field, val));
        break;
      case Control::kCheck:
        findChild<QCheckBox*>(name)->setChecked(field.get(val) == 1);
        break;
      case Control::kRadio: {
        const int64_t value = field.get(val);
        const std::size_t index =
            value > 0 && static_cast<std::size_t>(value) < field.view.choices.size()
                ? static_cast<std::size_t>(value)
                : 0;
        findChild<QRadioButton*>(QLatin1String(field.view.choices[index]))->setChecked(true);
        break;
      }
      case Control::kNone:
        break;
    }
  }
  // The speed pair: (0, 1) low, (1, 0) high, anything else medium.
  if (val.PrintSpeed == 0 && val.PrintData == 1) {
    ui_->PrintType_Low->setChecked(true);
  } else if (val.PrintSpeed == 1 && val.PrintData == 0) {
    ui_->PrintType_High->setChecked(true);
  } else {
    ui_->PrintType_Middle->setChecked(true);
  }
}

void DetailForm::SelectEnergy() {
  QComboBox* papers = ui_->PrintEnergy_Label;
  {
    const QSignalBlocker quiet(papers);
    papers->clear();
    for (int i = 0; i < cPrintEnergyTable.GetPaperNameListCount(); ++i) {
      papers->addItem(Trimmed(cPrintEnergyTable.GetPaperName(i).value_or("")));
    }
  }
  ui_->PrintEnergy_Ribbon_1->clear();
  ui_->PrintEnergy_Ribbon_2->clear();
  const bool any = papers->count() > 0;
  for (QComboBox* list : {papers, ui_->PrintEnergy_Ribbon_1, ui_->PrintEnergy_Ribbon_2}) {
    list->setEnabled(any);
  }
  if (!any) return;

  const energy::EnergyChoice choice = energy::ChooseEnergy(
      cPrintEnergyTable, {cSettingData.RibbonType_Head1, cSettingData.RibbonType_Head2});
  if (choice.paper >= 0) FillRibbons(choice.paper);
  if (choice.ribbons_found) {
    ui_->PrintEnergy_Ribbon_1->setCurrentIndex(choice.ribbons[0]);
    ui_->PrintEnergy_Ribbon_2->setCurrentIndex(choice.ribbons[1]);
  } else {
    DefaultRibbons();
  }
  {
    const QSignalBlocker quiet(papers);
    papers->setCurrentIndex(choice.paper);
  }

  for (const energy::ChoiceProblem problem : choice.problems) {
    prompts_.Show({"エラー", std::string(ProblemText(problem)) + kSecondLine, Icon::kError}, this);
  }
  // A corrected selection waits to be taken over.
  pending_ = !choice.problems.empty();
}

void DetailForm::FillRibbons(int paper_index) {
  QComboBox* lists[2] = {ui_->PrintEnergy_Ribbon_1, ui_->PrintEnergy_Ribbon_2};
  const energy::PrintEnergyDataListPtr records = cPrintEnergyTable.Get(paper_index);
  for (QComboBox* list : lists) {
    const QSignalBlocker quiet(list);
    list->clear();
    for (std::size_t i = 0; records && i < records->size(); ++i) {
      list->addItem(Trimmed((*records)[i]->RibbonName));
    }
  }
}

void DetailForm::DefaultRibbons() {
  QComboBox* first = ui_->PrintEnergy_Ribbon_1;
  QComboBox* second = ui_->PrintEnergy_Ribbon_2;
  const QSignalBlocker quiet1(first);
  const QSignalBlocker quiet2(second);
  first->setCurrentIndex(first->count() > 0 ? 0 : -1);
  second->setCurrentIndex(second->count() >= 2 ? 1 : first->currentIndex());
}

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

void DetailForm::UpdateOkButton() { ui_->Button_OK->setEnabled(pending_ && SelectionComplete()); }

void DetailForm::InputValueGet(CSettingData& val) const {
  for (const Field& field : protocol::Fields()) {
    if (!IsDetail(field)) continue;
    const QLatin1String name(field.view.name ? field.view.name : "");
    switch (field.view.control) {
      case Control::kNumber:
        protocol::SetShownValue(field, val, findChild<NumberBox*>(name)->value());
        break;
      case Control::kCheck:
        field.set(val, findChild<QCheckBox*>(name)->isChecked() ? 1 : 0);
        break;
      case Control::kRadio: {
        int32_t value = 0;
        for (std::size_t i = 0; i < field.view.choices.size(); ++i) {
          if (findChild<QRadioButton*>(QLatin1String(field.view.choices[i]))->isChecked()) {
            value = static_cast<int32_t>(i);
          }
        }
        field.set(val, value);
        break;
      }
      case Control::kNone:
        break;
    }
  }
  if (ui_->PrintType_Low->isChecked()) {
    val.PrintSpeed = 0;
    val.PrintData = 1;
  } else if (ui_->PrintType_High->isChecked()) {
    val.PrintSpeed = 1;
    val.PrintData = 0;
  } else {
    val.PrintSpeed = 1;
    val.PrintData = 1;
  }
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
  if (edited_ && !prompts_.Ask({"確認",
                                "変更した設定は更新されていません。\n"
                                "閉じてもよろしいですか？",
                                Icon::kWarning},
                               this, false)) {
    return;
  }
  QDialog::reject();
}

void DetailForm::Button_RGB_Click() {
  if (tools_.colour) {
    tools_.colour(this);
    return;
  }
  RGBSettingForm form(prompts_, this);
  form.exec();
}

// --- Test print lines --------------------------------------------------------

QStringList DetailForm::CreatePrintData() const {
  const Ui::DetailForm& f = *ui_;
  const QString labeler = f.groupBox15->title();
  const QString tension = labeler + QLatin1Char(' ') + f.groupBox4->title();
  const QString torque = f.groupBox9->title();
  auto in = [](const QString& first, const QString& second) {
    return first + QLatin1Char('(') + second + QLatin1Char(')');
  };
  QStringList lines;
  lines << Line(f.groupBox2->title(), Checked({f.PrintMode_Continuous, f.PrintMode_Cut,
                                               f.PrintMode_Separation, f.PrintMode_Tearoff}))
        << Line(f.groupBox1->title(),
                Checked({f.PrintType_High, f.PrintType_Middle, f.PrintType_Low}))
        << Line(f.groupBox8->title(), Checked({f.Ribbon_167, f.Ribbon_100}))
        << Line(labeler + f.groupBox3->title(),
                Checked({f.Labeler_1, f.Labeler_2, f.Labeler_3, f.Labeler_4}))
        << Line(in(tension, f.label_Tension_Winding->text()), Number(f.Tension_Winding))
        << Line(in(tension, f.label_Tension_Back->text()), Number(f.Tension_Back))
        << Line(f.SuspectedLabeler->text(), OnOff(f.SuspectedLabeler))
        << Line(f.label_LabelWidth->text(), Number(f.LabelWidth))
        << Line(f.groupBox17->title() + QLatin1Char(' ') + f.groupBox13->title(),
                Checked({f.LabelMode_In, f.LabelMode_Out, f.LabelMode_Ori}))
        << Line(f.label_BackFeed->text(), Number(f.BackFeed))
        << Line(f.groupBox7->title(), f.PrintEnergy_Label->currentText())
        << Line(f.groupBox12->title(),
                Pair(f.PrintEnergy_Ribbon_1->currentText(), f.PrintEnergy_Ribbon_2->currentText()))
        << Line(in(torque, f.label_Ribbon_Rewinding->text()),
                Pair(Number(f.Ribbon_Head1_Rewinding), Number(f.Ribbon_Head2_Rewinding)))
        << Line(in(torque, f.label_Ribbon_Winding->text()),
                Pair(Number(f.Ribbon_Head1_Winding), Number(f.Ribbon_Head2_Winding)))
        << Line(f.SeparationLabelSensor->text(), OnOff(f.SeparationLabelSensor))
        << Line(f.groupBox16->title() + QLatin1Char(' ') + f.label_SeparationWaitTime->text(),
                Number(f.SeparationWaitTime))
        << Line(f.MountRewindSensor->text(), OnOff(f.MountRewindSensor))
        << Line(f.groupBox14->title() + QLatin1Char(' ') + f.label_MountRewindTorque->text(),
                Number(f.MountRewindTorque))
        << Line(f.label_CarrierSpeed->text(), Number(f.CarrierSpeed));
  for (int label = 1; label <= 5; ++label) {
    const QString suffix = QStringLiteral("_%1").arg(label);
    const auto* head1 = findChild<NumberBox*>(QStringLiteral("Continuous_Head1") + suffix);
    const auto* head2 = findChild<NumberBox*>(QStringLiteral("Continuous_Head2") + suffix);
    lines << Line(in(f.groupBox5->title(), FullWidth(label) + QStringLiteral("枚目")),
                  Pair(Number(head1), Number(head2)));
  }
  for (int reserve = 1; reserve <= 16; ++reserve) {
    const auto* box = findChild<NumberBox*>(QStringLiteral("Reserve_%1").arg(reserve));
    lines << Line(f.groupBox6->title() + QLatin1Char(' ') + FullWidth(reserve), Number(box));
  }
  return lines;
}

}  // namespace ui
