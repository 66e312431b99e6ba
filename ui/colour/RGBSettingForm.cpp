#include "ui/colour/RGBSettingForm.h"

#include <array>
#include <cmath>

#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QShortcut>

#include "cli/image_file.h"
#include "platform/paths.h"
#include "ui/colour/pdf_pages.h"
#include "ui/colour/separation.h"
#include "ui/common/number_box.h"
#include "ui/common/prompts.h"
#include "ui/common/texts.h"
#include "ui_RGBSettingForm.h"

namespace {

namespace fs = std::filesystem;

constexpr char kWarning[] = QT_TRANSLATE_NOOP("RGBSettingForm", "警告");
constexpr char kError[] = QT_TRANSLATE_NOOP("RGBSettingForm", "エラー");
constexpr char kConfirm[] = QT_TRANSLATE_NOOP("RGBSettingForm", "確認");

const char* const kBlockNames[] = {QT_TRANSLATE_NOOP("RGBSettingForm", "印字ブロック１"),
                                   QT_TRANSLATE_NOOP("RGBSettingForm", "印字ブロック２")};
const char* const kChannelNames[] = {"R", "G", "B"};

QString Folder(const fs::path& folder) { return QString::fromStdString(folder.string()); }

// "12,345 画素（12.3%）"
QString CountText(uint64_t count, uint64_t total) {
  const QLocale locale(QLocale::Japanese, QLocale::Japan);
  const double share = total == 0 ? 0.0 : 100.0 * double(count) / double(total);
  return ui::Tr("RGBSettingForm", "%1 画素（%2%）")
      .arg(locale.toString(qulonglong(count)), QString::number(share, 'f', 1));
}

void Paint(QLabel* swatch, QRgb colour) {
  // Without this the label would not fill itself with the Window colour set below.
  swatch->setAutoFillBackground(true);
  swatch->setFrameShape(QFrame::Box);
  QPalette palette = swatch->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(colour));
  swatch->setPalette(palette);
}

// The twelve boxes in the file's order: HEAD1 R_MIN to B_MAX, then HEAD2.
std::array<ui::NumberBox*, 12> Boxes(const Ui::RGBSettingForm& form) {
  // Each channel is a minimum followed by its maximum, so channel c of a block sits at 2c and 2c +
  // 1. The index arithmetic in CurrentConditions and ShowConditions depends on this order.
  return {form.Head1_R_Min, form.Head1_R_Max, form.Head1_G_Min, form.Head1_G_Max,
          form.Head1_B_Min, form.Head1_B_Max, form.Head2_R_Min, form.Head2_R_Max,
          form.Head2_G_Min, form.Head2_G_Max, form.Head2_B_Min, form.Head2_B_Max};
}

void MarkAsWarning(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0xB0, 0x30, 0x00));
  label->setPalette(palette);
}

}  // namespace

namespace ui {

RGBSettingForm::RGBSettingForm(ui::Prompts& prompts, fs::path condition_file,
                               fs::path converter_library, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      prompts_(prompts),
      ui_(std::make_unique<Ui::RGBSettingForm>()),
      converter_library_(std::move(converter_library)),
      PrintingConditionFileName(std::move(condition_file)) {
  ui_->setupUi(this);
  for (ui::NumberBox* box : Boxes(*ui_)) {
    box->SetFormat(0, 255, 1, 0);
    connect(box, &QDoubleSpinBox::valueChanged, this, &RGBSettingForm::ValueChanged);
  }
  connect(ui_->NoTThinning, &QCheckBox::toggled, this, &RGBSettingForm::CheckedChanged);
  connect(ui_->Button_Save, &QPushButton::clicked, this, &RGBSettingForm::Button_Save_Click);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &RGBSettingForm::Button_Cancel_Click);
  ui_->Button_Save->setAutoDefault(false);
  ui_->Button_Cancel->setAutoDefault(false);

  // The preview: one refresh per burst of changes, after the events queued
  // with the change (the boxes' own repaint) have run.
  refresh_.setSingleShot(true);
  refresh_.setInterval(0);
  connect(&refresh_, &QTimer::timeout, this, &RGBSettingForm::RefreshPreview);
  Paint(ui_->Swatch_Block1, colour::kBlock1Colour);
  Paint(ui_->Swatch_Block2, colour::kBlock2Colour);
  Paint(ui_->Swatch_Both, colour::kBothColour);
  Paint(ui_->Swatch_Neither, colour::kPaperColour);
  ui_->Label_Page->setEnabled(false);
  ui_->Sample_Page->setEnabled(false);
  ui_->Sample_Page->setMaximumWidth(90);
  ui_->Label_SampleName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  ui_->grid_Counts->setColumnStretch(3, 1);
  ui_->grid_Counts->setColumnMinimumWidth(2, 180);
  MarkAsWarning(ui_->Label_Lost);
  MarkAsWarning(ui_->Label_NotWritable);
  ui_->Button_ZoomIn->setShortcut(QKeySequence::ZoomIn);
  ui_->Button_ZoomOut->setShortcut(QKeySequence::ZoomOut);
  ui_->Button_ZoomFit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  for (QPushButton* button :
       {ui_->Button_OpenSample, ui_->Button_ZoomIn, ui_->Button_ZoomOut, ui_->Button_ZoomFit}) {
    button->setAutoDefault(false);
  }
  connect(ui_->Button_OpenSample, &QPushButton::clicked, this,
          &RGBSettingForm::Button_OpenSample_Click);
  connect(ui_->Button_ZoomIn, &QPushButton::clicked, ui_->Preview_Canvas,
          &colour::PreviewCanvas::ZoomIn);
  connect(ui_->Button_ZoomOut, &QPushButton::clicked, ui_->Preview_Canvas,
          &colour::PreviewCanvas::ZoomOut);
  connect(ui_->Button_ZoomFit, &QPushButton::clicked, ui_->Preview_Canvas,
          &colour::PreviewCanvas::ZoomToFit);
  connect(ui_->Preview_Canvas, &colour::PreviewCanvas::ZoomChanged, this,
          &RGBSettingForm::ShowZoom);
  connect(ui_->Check_ShowLost, &QCheckBox::toggled, this, [this](bool show) {
    if (separation_) separation_->SetShowLost(show);
    refresh_.start();
  });
  connect(ui_->Sample_Page, &QSpinBox::valueChanged, this, [this](int page) {
    if (sample_is_pdf_ && !sample_file_.isEmpty()) OpenSample(sample_file_, page);
  });

  pdf_ = new colour::PdfPages(this);
  connect(pdf_, &colour::PdfPages::Rendered, this,
          [this](const QImage& image, int page, int pages) {
            if (!TakeSample(
                    image, QFileInfo(pending_file_).fileName() +
                               ui::Tr("RGBSettingForm", "（%1/%2 ページ）").arg(page).arg(pages))) {
              return;
            }
            sample_is_pdf_ = true;
            const QSignalBlocker block(ui_->Sample_Page);
            ui_->Sample_Page->setMaximum(pages);
            ui_->Sample_Page->setValue(page);
            ui_->Label_Page->setEnabled(pages > 1);
            ui_->Sample_Page->setEnabled(pages > 1);
          });
  connect(pdf_, &colour::PdfPages::Failed, this, [this](const QString& detail) {
    ui_->Button_OpenSample->setEnabled(true);
    ui_->Label_SampleName->setText(sample_name_);
    prompts_.Show(
        ui::Message{ui::TrS("RGBSettingForm", kError),
                    ui::TrS("RGBSettingForm", "PDF のページを画像にできませんでした。\n") +
                        pending_file_.toStdString() + "\n" + detail.toStdString(),
                    ui::Icon::kError},
        this);
    emit SampleReady(false);
  });

  auto separation = colour::Separation::Create(converter_library_);
  if (separation) {
    separation_ = std::move(*separation);
    ui_->Preview_Canvas->SetPlaceholder(
        ui::Tr("RGBSettingForm",
               "見本画像を開くと、各画素がどの印字ブロックで印字されるかをここに表示します。"));
  } else {
    ui_->Button_OpenSample->setEnabled(false);
    ui_->Preview_Canvas->SetPlaceholder(
        ui::Tr("RGBSettingForm",
               "変換ライブラリを読み込めないため、プレビューを表示できません。\n") +
        QString::fromStdString(separation.error().detail));
  }
  ShowZoom(ui_->Preview_Canvas->zoom());
  RGBSettingForm_Load();
}

RGBSettingForm::RGBSettingForm(ui::Prompts& prompts, QWidget* parent)
    : RGBSettingForm(prompts, platform::ProgramFolder() / colour::kConditionFileName,
                     platform::ProgramFolder() / "libTCX_x64.so", parent) {}

// Defined here because unique_ptr needs the complete Ui::RGBSettingForm to delete it, and
// ui_RGBSettingForm.h provides that type.
RGBSettingForm::~RGBSettingForm() = default;

void RGBSettingForm::RGBSettingForm_Load() {
  // Defaults, then every key of the file that reads within its range.
  SetMembers(colour::LoadConditions(PrintingConditionFileName));
  ShowConditions(Members());
  const fs::path folder = colour::SaveFolder(PrintingConditionFileName);
  if (!colour::FolderWritable(folder)) {
    ui_->Label_NotWritable->setText(
        ui::Tr("RGBSettingForm", "このフォルダには書き込めないため、保存できません：\n") +
        Folder(folder));
    ui_->Label_NotWritable->setVisible(true);
  }
  // Showing the values went through the change handlers.
  ui_->Button_Save->setEnabled(false);
}

colour::Conditions RGBSettingForm::CurrentConditions() const {
  colour::Conditions c;
  const auto boxes = Boxes(*ui_);
  // Boxes 0 to 5 belong to the first block and 6 to 11 to the second. Box 9, Head2_G_Max, goes to
  // windows[1][3].
  for (size_t i = 0; i < boxes.size(); ++i) c.windows[i / 6][i % 6] = boxes[i]->IntValue();
  c.thinning = ui_->NoTThinning->isChecked();
  c.swap = ui_->Swap->isChecked();
  return c;
}

// Each box that changes restarts the preview timer, but the timer can fire only once control is
// back in the event loop, so a full load costs one refresh.
void RGBSettingForm::ShowConditions(const colour::Conditions& c) {
  const auto boxes = Boxes(*ui_);
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->SetIntValue(c.windows[i / 6][i % 6]);
  ui_->NoTThinning->setChecked(c.thinning);
  ui_->Swap->setChecked(c.swap);
}

colour::Conditions RGBSettingForm::Members() const {
  colour::Conditions c;
  // Must list the members in the order SetMembers uses; two names exchanged here alone would show
  // their values in each other's boxes.
  c.windows = {
      {{m_Head1_R_Min, m_Head1_R_Max, m_Head1_G_Min, m_Head1_G_Max, m_Head1_B_Min, m_Head1_B_Max},
       {m_Head2_R_Min, m_Head2_R_Max, m_Head2_G_Min, m_Head2_G_Max, m_Head2_B_Min, m_Head2_B_Max}}};
  c.thinning = m_Thinning;
  c.swap = m_Swap;
  return c;
}

void RGBSettingForm::SetMembers(const colour::Conditions& c) {
  int32_t* members[] = {&m_Head1_R_Min, &m_Head1_R_Max, &m_Head1_G_Min, &m_Head1_G_Max,
                        &m_Head1_B_Min, &m_Head1_B_Max, &m_Head2_R_Min, &m_Head2_R_Max,
                        &m_Head2_G_Min, &m_Head2_G_Max, &m_Head2_B_Min, &m_Head2_B_Max};
  for (size_t i = 0; i < 12; ++i) *members[i] = c.windows[i / 6][i % 6];
  m_Thinning = c.thinning;
  m_Swap = c.swap;
}

// Compares values, not edits: a box moved from 0 to 10 and back to 0 leaves nothing unsaved.
bool RGBSettingForm::Unsaved() const { return CurrentConditions() != Members(); }

void RGBSettingForm::UpdateSaveButton() { ui_->Button_Save->setEnabled(Unsaved()); }

void RGBSettingForm::ValueChanged() {
  // "保存" is enabled exactly while the boxes differ from what was read or
  // last saved.
  UpdateSaveButton();
  refresh_.start();
}

void RGBSettingForm::CheckedChanged() { UpdateSaveButton(); }

void RGBSettingForm::Button_Save_Click() {
  const colour::Conditions values = CurrentConditions();

  // A window whose minimum lies above its maximum matches no pixel: that
  // print block would print nothing. Saved only when the operator says so.
  const std::vector<colour::EmptyWindow> empty = colour::FindEmptyWindows(values);
  if (!empty.empty()) {
    std::string text;
    for (const colour::EmptyWindow& e : empty) {
      const auto& window = values.windows[size_t(e.head)];
      text += ui::S(ui::Tr("RGBSettingForm", "%1の %2 の最小値 %3 が最大値 %4 を上回っています。\n")
                        .arg(ui::Tr("RGBSettingForm", kBlockNames[e.head]),
                             QString::fromLatin1(kChannelNames[e.channel]),
                             QString::number(window[size_t(2 * e.channel)]),
                             QString::number(window[size_t(2 * e.channel + 1)])));
    }
    text +=
        ui::TrS("RGBSettingForm",
                "最小値が最大値を上回る印字ブロックは何も印字しません。\nこのまま保存しますか？");
    if (!prompts_.Ask(ui::Message{ui::TrS("RGBSettingForm", kWarning), text, ui::Icon::kWarning},
                      this, false))
      return;
  }

  // One atomic replace of the whole file; a failure keeps "保存" enabled.
  if (auto saved = colour::SaveConditions(PrintingConditionFileName, values); !saved) {
    const fs::path folder = colour::SaveFolder(PrintingConditionFileName);
    std::string text =
        colour::FolderWritable(folder)
            ? ui::TrS("RGBSettingForm", "抽出カラー設定を保存できませんでした。\n") +
                  colour::SaveTarget(PrintingConditionFileName).string() + "\n" +
                  saved.error().detail
            : ui::TrS("RGBSettingForm",
                      "フォルダに書き込めないため、抽出カラー設定を保存できませんでした。\n") +
                  folder.string();
    prompts_.Show(ui::Message{ui::TrS("RGBSettingForm", kError), text, ui::Icon::kError}, this);
    UpdateSaveButton();
    return;
  }
  SetMembers(values);
  ui_->Button_Save->setEnabled(false);
}

void RGBSettingForm::Button_Cancel_Click() { reject(); }

void RGBSettingForm::reject() {
  // Unsaved windows are not dropped without a question.
  if (Unsaved() &&
      !prompts_.Ask(ui::Message{ui::TrS("RGBSettingForm", kConfirm),
                                ui::TrS("RGBSettingForm",
                                        "変更した抽出カラー設定が保存されていません。\n"
                                        "保存せずに閉じますか？"),
                                ui::Icon::kWarning},
                    this, false)) {
    return;
  }
  QDialog::reject();
}

void RGBSettingForm::Button_OpenSample_Click() {
  const QString start = sample_file_.isEmpty() ? QString() : QFileInfo(sample_file_).absolutePath();
  const QString file = prompts_.OpenFileName(
      ui::FileDialogSpec{
          ui::Tr("RGBSettingForm", "見本画像を開く"),
          ui::Tr("RGBSettingForm",
                 "見本画像 (*.png *.jpg *.jpeg *.tif *.tiff *.pdf);;すべてのファイル (*)"),
          QString(), start},
      this);
  if (!file.isEmpty()) OpenSample(file);
}

void RGBSettingForm::OpenSample(const QString& file, int page) {
  if (!separation_) return;
  // The shown sample stays until the new one is in.
  pending_file_ = file;
  if (file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
    ui_->Label_SampleName->setText(ui::Tr("RGBSettingForm", "読み込み中…"));
    ui_->Button_OpenSample->setEnabled(false);
    pdf_->Render(file, page);
    return;
  }
  QImageReader reader(file);
  reader.setAutoTransform(true);  // a photo's orientation, as a viewer shows it
  const QImage image = cli::ReadEightBitImage(reader);
  if (image.isNull()) {
    prompts_.Show(ui::Message{ui::TrS("RGBSettingForm", kError),
                              ui::TrS("RGBSettingForm", "見本画像を開けませんでした。\n") +
                                  file.toStdString() + "\n" + reader.errorString().toStdString(),
                              ui::Icon::kError},
                  this);
    emit SampleReady(false);
    return;
  }
  if (!TakeSample(image, QFileInfo(file).fileName())) return;
  sample_is_pdf_ = false;
  const QSignalBlocker block(ui_->Sample_Page);
  ui_->Sample_Page->setValue(1);
  ui_->Label_Page->setEnabled(false);
  ui_->Sample_Page->setEnabled(false);
}

bool RGBSettingForm::TakeSample(const QImage& image, const QString& name) {
  ui_->Button_OpenSample->setEnabled(true);
  if (auto taken = separation_->SetImage(image); !taken) {
    ui_->Label_SampleName->setText(sample_name_);
    prompts_.Show(ui::Message{ui::TrS("RGBSettingForm", kError),
                              ui::TrS("RGBSettingForm",
                                      "見本画像が大きすぎるため、プレビューできません。\n") +
                                  pending_file_.toStdString(),
                              ui::Icon::kError},
                  this);
    emit SampleReady(false);
    return false;
  }
  sample_file_ = pending_file_;
  sample_name_ =
      name + ui::Tr("RGBSettingForm", "（%1 × %2）").arg(image.width()).arg(image.height());
  ui_->Label_SampleName->setText(sample_name_);
  ui_->Label_SampleName->setToolTip(sample_file_);
  RefreshPreview();
  ui_->Preview_Canvas->SetImage(&separation_->preview());
  ui_->Preview_Canvas->ZoomToFit();
  emit SampleReady(true);
  return true;
}

void RGBSettingForm::RefreshPreview() {
  refresh_.stop();
  if (!separation_ || !separation_->has_image()) return;
  if (auto updated = separation_->Update(CurrentConditions()); !updated) {
    ui_->Label_Lost->setText(ui::Tr("RGBSettingForm", "プレビューを更新できませんでした：") +
                             QString::fromStdString(updated.error().detail));
    ui_->Label_Lost->setVisible(true);
    return;
  }
  ui_->Preview_Canvas->update();
  ShowCounts();
  emit PreviewRefreshed();
}

void RGBSettingForm::ShowCounts() {
  const converter::SeparationCounts& c = separation_->counts();
  ui_->Count_Block1->setText(CountText(c.only_block1, c.total));
  ui_->Count_Block2->setText(CountText(c.only_block2, c.total));
  ui_->Count_Both->setText(CountText(c.both, c.total));
  ui_->Count_Neither->setText(CountText(c.neither, c.total));
  if (c.lost > 0) {
    ui_->Label_Lost->setText(
        ui::Tr("RGBSettingForm",
               "白以外の画素のうち %1は、どちらの印字ブロックにも入らないため印字されません。")
            .arg(CountText(c.lost, c.total)));
  }
  ui_->Label_Lost->setVisible(c.lost > 0);
}

void RGBSettingForm::ShowZoom(double zoom) {
  // Rounds to a whole percent: a zoom of 0.667 shows as 67%.
  ui_->Label_Zoom->setText(QStringLiteral("%1%").arg(std::lround(zoom * 100)));
}

}  // namespace ui
