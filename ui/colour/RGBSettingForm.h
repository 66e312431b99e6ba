// RGBSettingForm, "抽出カラー設定": edits the colour windows of both print
// blocks and saves them in the condition file that the converter library
// reads, with a separation preview of a sample image beside them.
//
// The preview runs a private copy of the real libTCX_x64.so with the
// window's unsaved values and redraws after every change (coalesced: a
// burst of changes costs one conversion). The saved file changes only on
// "保存", as one atomic replace.
//
// Window thread only; modal over the window that opens it. All boxes go
// through `prompts`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include <QDialog>
#include <QString>
#include <QTimer>

#include "ui/colour/conditions.h"
#include "ui/common/texts.h"

namespace Ui {
class RGBSettingForm;
}

namespace colour {
class PdfPages;
class Separation;
}  // namespace colour

namespace ui {

class Prompts;

class RGBSettingForm : public QDialog {
  Q_OBJECT

 public:
  // `condition_file`: the converter's PrintingCondition.dat (the program
  // folder's); `converter_library`: the libTCX_x64.so whose copy the preview
  // runs. Reads the file at once (RGBSettingForm_Load).
  RGBSettingForm(Prompts& prompts, std::filesystem::path condition_file,
                 std::filesystem::path converter_library, QWidget* parent = nullptr);
  // The program folder's condition file and library.
  explicit RGBSettingForm(Prompts& prompts, QWidget* parent = nullptr);
  ~RGBSettingForm() override;

  // Opens a sample image (PNG, JPEG, ... or page `page` of a PDF) for the
  // preview, as "見本画像を開く…" does after its file dialog. A PDF renders
  // in the background; SampleReady follows either way when it is shown.
  void OpenSample(const QString& file, int page = 1);

  // The window's values as they stand in the boxes.
  colour::Conditions CurrentConditions() const;
  // The preview's engine; null when the converter library could not be loaded.
  const colour::Separation* separation() const { return separation_.get(); }

 signals:
  // A sample was shown (or failed: `ok` false).
  void SampleReady(bool ok);
  // The preview was redrawn for the current values.
  void PreviewRefreshed();

 protected:
  // Esc, the title bar and "閉じる" all end here.
  void reject() override;

 private:
  void RGBSettingForm_Load();
  void ValueChanged();
  void CheckedChanged();
  void Button_Save_Click();
  void Button_Cancel_Click();
  void Button_OpenSample_Click();

  bool Unsaved() const;
  void UpdateSaveButton();
  void ShowConditions(const colour::Conditions& conditions);
  colour::Conditions Members() const;
  void SetMembers(const colour::Conditions& conditions);
  // Shows `image` as the sample named `name`; false (and a message) when
  // it cannot be previewed, the shown sample staying.
  bool TakeSample(const QImage& image, const QString& name);
  void RefreshPreview();
  void ShowCounts();
  void ShowZoom(double zoom);

  Prompts& prompts_;
  std::unique_ptr<Ui::RGBSettingForm> ui_;
  std::filesystem::path converter_library_;
  std::unique_ptr<colour::Separation> separation_;
  colour::PdfPages* pdf_ = nullptr;
  QString sample_file_;  // the shown sample
  QString sample_name_ = ui::Tr("RGBSettingForm", "見本画像が開かれていません");
  bool sample_is_pdf_ = false;
  QString pending_file_;  // the sample being opened
  QTimer refresh_;

  // The values read or last saved, one member per key of the file.
  int32_t m_Head1_R_Min = 0, m_Head1_R_Max = 0, m_Head1_G_Min = 0, m_Head1_G_Max = 0,
          m_Head1_B_Min = 0, m_Head1_B_Max = 0;
  int32_t m_Head2_R_Min = 0, m_Head2_R_Max = 0, m_Head2_G_Min = 0, m_Head2_G_Max = 0,
          m_Head2_B_Min = 0, m_Head2_B_Max = 0;
  bool m_Thinning = true;
  bool m_Swap = false;
  // The condition file's full path.
  std::filesystem::path PrintingConditionFileName;
};

}  // namespace ui
