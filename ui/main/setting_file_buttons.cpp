// The main window's file and paper buttons: save and load of setting files
// (through link/'s setting-file workflows) and the test print.
#include <filesystem>
#include <system_error>

#include <QFileInfo>
#include <QPrinter>
#include <QPushButton>

#include "link/setting_files.h"
#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/spooler.h"
#include "protocol/tool_settings.h"
#include "ui/common/prompts.h"
#include "ui/common/texts.h"
#include "ui/common/worker_runner.h"
#include "ui/detail/energy_choice.h"
#include "ui/detail/load_diff_dialog.h"
#include "ui/detail/test_print.h"
#include "ui/main/MainForm.h"
#include "ui_MainForm.h"

namespace ui {

using protocol::CSettingData;

namespace {

FileDialogSpec Spec(const char* title, const QString& start) {
  return {Tr("MainForm", title), Tr("MainForm", "iniファイル (*.ini)"), QStringLiteral("ini"),
          start};
}

std::filesystem::path Path(const QString& file) { return std::filesystem::path(S(file)); }

}  // namespace

// The remembered folder (made when missing, as ever); without one the
// layout's default. An installation's default lies among the user's own
// documents, so it is made only once a dialog needs it.
std::filesystem::path MainForm::StartDataFolder() const {
  const std::filesystem::path fallback = platform::DefaultDataFolder(services_.config_folder);
  if (fallback == services_.config_folder / "Data") {
    return protocol::LoadDataFolder(services_.config_folder);
  }
  auto profile = platform::Profile::Load(ToolIniFileName_);
  const std::string* stored = profile ? profile->Find("Folder", "Data") : nullptr;
  if (stored != nullptr && !stored->empty())
    return protocol::LoadDataFolder(services_.config_folder);
  return fallback;
}

QString MainForm::FileDialogStart() {
  if (!setting_file_.isEmpty()) return setting_file_;
  std::error_code ec;
  if (!std::filesystem::is_directory(data_folder_, ec)) {
    std::filesystem::create_directories(data_folder_, ec);
    if (ec) platform::Debug("cannot create '" + data_folder_.string() + "': " + ec.message());
  }
  return Q(data_folder_.string());
}

// A save or load completed: the title names the file and the next dialogs
// start beside it.
void MainForm::UseSettingFile(const QString& path) {
  setting_file_ = path;
  setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - ") +
                 MainTitle(cPrintEnergyTable.Get_Revision(), cSettingData.LimitRange_Name));
  auto saved = protocol::SaveDataFolder(services_.config_folder, Path(path));
  if (!saved) platform::Debug("cannot remember the folder: " + saved.error().detail);
  data_folder_ = Path(path).parent_path();
}

void MainForm::Button_Save_Click() {
  if (busy()) return;
  const QString file = services_.prompts->SaveFileName(
      Spec(QT_TRANSLATE_NOOP("MainForm", "設定保存"), FileDialogStart()), this);
  if (file.isEmpty()) return;
  GetValue(cSettingData);
  // Only a file that was written becomes the window's file.
  const printer_link::SaveOutcome outcome =
      printer_link::SaveSettingFile(Path(file), cSettingData, cPrintEnergyTable, std::nullopt);
  if (!outcome.saved) {
    services_.prompts->ShowAll(outcome.messages, this);
    return;
  }
  UseSettingFile(file);
  MarkSaved();
}

void MainForm::Button_Load_Click() {
  if (busy()) return;
  const QString file = services_.prompts->OpenFileName(
      Spec(QT_TRANSLATE_NOOP("MainForm", "設定読込"), FileDialogStart()), this);
  if (file.isEmpty()) return;
  auto profile = printer_link::ReadSettingProfile(Path(file));
  if (!profile) {
    // Nothing read: the window keeps its settings.
    platform::Debug("setting file: " + profile.error().detail);
    services_.prompts->Show(
        {TrS("MainForm", "エラー"),
         TrS("MainForm", "設定ファイルの読込に失敗しました。\n") + S(file), Icon::kError},
        this);
    return;
  }
  GetValue(cSettingData);
  printer_link::LoadOutcome outcome =
      printer_link::LoadSettingFile(*profile, cSettingData, cPrintEnergyTable);
  if (!outcome.whole) {
    services_.prompts->ShowAll(outcome.messages, this);
    if (!services_.prompts->Ask(
            {TrS("MainForm", "確認"),
             TrS("MainForm", "壊れた設定ファイルの値で、現在の設定を置き換えますか？"),
             Icon::kWarning},
            this, false)) {
      return;
    }
  }
  const std::vector<protocol::SettingDiff> rows =
      protocol::DiffSettings(cSettingData, outcome.record);
  const bool take = services_.confirm_load ? services_.confirm_load(rows, file, this)
                                           : (rows.empty() || ConfirmLoad(rows, file, this));
  if (!take) return;
  cSettingData = std::move(outcome.record);
  SetValue(cSettingData);
  UseSettingFile(file);
  MarkSaved();
  if (outcome.whole) services_.prompts->ShowAll(outcome.messages, this);
}

void MainForm::Button_Test_Click() {
  if (busy()) return;
  // The printer's settings go into a record of their own: edits not yet
  // sent stay in the window.
  runner_->Run<printer_link::ReceiveOutcome>(
      Tr("MainForm", "データを受信しています…"),
      [&link = *services_.link, current = cSettingData, &table = cPrintEnergyTable] {
        return printer_link::Recv_Proc(link, current, table);
      },
      [this, opened = cSettingData.PrinterName](printer_link::ReceiveOutcome outcome) {
        if (outcome.opened) SelectedPrinterName_ = opened;
        services_.prompts->ShowAll(outcome.messages, this);
        if (outcome.result == 1 && outcome.record) PrintReceived(*outcome.record);
        ui_->Button_Test->setFocus();
      });
}

void MainForm::PrintReceived(const CSettingData& received) {
  CSettingData record = received;
  QPrinter printer(QPrinter::HighResolution);
  printer.setPrinterName(Q(record.PrinterName));
  printer.setDocName(Tr("MainForm", "テスト印字"));  // the job's name in the queue
  UseDefaultPage(printer);
  if (!services_.prompts->Print(printer, this)) return;
  SetUpTestPage(printer);
  // The paper and ribbons as the detail window would offer them, with what
  // it would say about them at opening.
  const EnergyChoice energy = ChooseEnergy(record, cPrintEnergyTable);
  services_.prompts->ShowAll(EnergyMessages(energy), this);
  const QStringList lines = TestPrintLines(record, ChosenNames(energy));
  // The queue the print dialog chose; its newest job before ours.
  const bool spooled = printer.outputFormat() == QPrinter::NativeFormat;
  const std::string queue = printer.printerName().toStdString();
  const platform::Result<int> before =
      spooled ? platform::LastJobId(queue) : platform::Result<int>(0);
  const TestPrintOutcome printed = PrintTestPage(printer, lines);
  if (printed.message) {
    services_.prompts->Show(*printed.message, this);
    return;
  }
  if (!spooled) return;
  if (!before) {
    platform::Debug("test print: " + before.error().detail);
    return;
  }
  // The spooler may still refuse the job: say so when it does.
  auto* watch = new TestJobWatch(this);
  connect(watch, &TestJobWatch::finished, this, [this, watch] {
    if (watch->message()) services_.prompts->Show(*watch->message(), this);
    watch->deleteLater();
  });
  watch->Start(queue, *before);
}

}  // namespace ui
