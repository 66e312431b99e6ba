// The main window: the everyday settings of the printer, the target printer
// list, send and receive, and the doors to the other windows. It owns the
// one setting record for the life of the program (handed in by start-up,
// replaced after a receive) and reads the print energy table only.
//
// Everything it uses comes in through the constructor: the prompts, the
// printer link, the access codes, the folders and the printer list. Printer work runs on a worker
// (ui::WorkerRunner); the printer list refresh after a device change on a quiet one
// (ui::PrinterListWatcher). All members are called on the window thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "energy/print_energy_table.h"
#include "link/link.h"
#include "link/printers.h"
#include "link/selection.h"
#include "link/workflows.h"
#include "protocol/setting_data.h"
#include "protocol/setting_diff.h"
#include "ui/main/printer_refresh.h"
#include "ui/service/PasswordForm.h"

namespace Ui {
class MainForm;
}
namespace platform {
class DeviceMonitor;
}
namespace protocol {
class AccessCodes;
}
class QSocketNotifier;

namespace ui {

class AccessGate;
class FieldBinding;
class PrinterListWatcher;
class Prompts;
class WorkerRunner;
class MainForm;

struct MainFormServices {
  Prompts* prompts = nullptr;                                   // required
  printer_link::Link* link = nullptr;                           // required; used on the worker
  const protocol::AccessCodes* access_codes = nullptr;          // required
  std::filesystem::path program_folder;                         // Limit.ini
  std::filesystem::path config_folder;                          // SettingTool.dat (the data folder)
  PrinterLister list_printers = printer_link::Get_PrinterList;  // called on any thread
  bool watch_devices = true;                                    // follow USB devices (libudev)
  RefreshWatch refresh_watch;                                   // pacing of the refresh
  // Why the printer of a queue cannot be used, as the line under a failed
  // open's message; empty when nothing is known. Called on the worker.
  std::function<std::string(const std::string&)> why_unusable = [](const std::string& queue) {
    return printer_link::FaultText(printer_link::DiagnoseQueue(queue).fault);
  };
  // The detail access code, asked before the detail window opens (unless
  // Limit.ini skips it).
  CodeEntry ask_code = EnterCode;
  // Opens the detail window on the window's record (required).
  std::function<void(MainForm&)> open_detail;
  // Before a loaded file replaces the settings: the rows that differ; true
  // takes the file's values. None: ui::ConfirmLoad (the real dialog).
  std::function<bool(const std::vector<protocol::SettingDiff>&, const QString& file, QWidget*)>
      confirm_load;
  // The batch send (一括送信…): a link of its own for each printer, made on
  // its worker. None: the button is not shown.
  std::function<platform::Result<std::shared_ptr<printer_link::Link>>()> make_link;
  // What tells the printers of two queues apart (their device's container
  // identifier); called on the window thread.
  std::function<std::string(const std::string&)> printer_key = [](const std::string& queue) {
    return printer_link::GetContainerID(queue).value_or(queue);
  };
};

class MainForm : public QMainWindow {
  Q_OBJECT

 public:
  MainForm(const energy::CPrintEnergyTable& cPrintEnergyTable, protocol::CSettingData& cSettingData,
           MainFormServices services, QWidget* parent = nullptr);
  ~MainForm() override;

  // Window <-> record, for the fields this window shows.
  void GetValue(protocol::CSettingData& val) const;
  void SetValue(const protocol::CSettingData& val);
  // Bounds, decimals and enabled state of the boxes from the field table
  // and val's limits.
  void SetLimitRange(const protocol::CSettingData& val);

  // The window opening (runs once, when first shown).
  void MainForm_Load();
  // A USB device came or went: refresh the printer list on a worker. A
  // notice during a refresh runs one more refresh after it.
  void DeviceChanged();

  void PrinterSelect_SelectedIndexChanged(int index);
  void Button_Send_Click();
  void Button_Recv_Click();
  // The batch send dialog over the target printers (modal).
  void Button_Batch_Click();
  // Starts a receive unless one runs; `then` gets Recv_Proc's result (1:
  // taken over with both energy records identified) on the window thread.
  // False when nothing was started.
  bool Recv_Proc_Wrap(std::function<void(std::int32_t)> then = {});
  // The setting files (setting_file_buttons.cpp) and the test print.
  void Button_Save_Click();
  void Button_Load_Click();
  void Button_Test_Click();
  // The folder and name of the setting file last saved or loaded (empty at first).
  const QString& SettingFile() const { return setting_file_; }
  void Button_Maintenance_Click();
  void Button_Detail_Click();
  void button5_Click();

  protocol::CSettingData& record() { return cSettingData; }
  const std::string& SelectedPrinterName() const { return SelectedPrinterName_; }
  const std::filesystem::path& ToolIniFileName() const { return ToolIniFileName_; }
  // Printer work or a printer list refresh under way.
  bool busy() const;
  bool refreshing() const;
  // The settings differ from those of the last receive, send, save or load.
  bool HasUnsavedChanges() const;
  // Marks the window's settings as those the printer or a file holds.
  void MarkSaved();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BindFields();
  // Rebuilds PrinterSelect from a list (an error or no name: "***未登録***").
  void ShowPrinters(const platform::Result<PrinterNames>& names);
  void RefreshDone(const platform::Result<PrinterNames>& names);
  PrinterNames ShownPrinters() const;
  // Reads the window into the record and asks what a send asks first
  // (the energy records); false when the operator declined.
  bool AskBeforeSend(QWidget* owner);
  bool AskSendWithoutEnergy(QWidget* owner);
  std::filesystem::path StartDataFolder() const;
  QString FileDialogStart();
  void UseSettingFile(const QString& path);
  void PrintReceived(const protocol::CSettingData& received);

  std::unique_ptr<Ui::MainForm> ui_;
  std::unique_ptr<FieldBinding> binding_;
  const energy::CPrintEnergyTable& cPrintEnergyTable;
  protocol::CSettingData& cSettingData;
  MainFormServices services_;
  std::string SelectedPrinterName_;
  std::filesystem::path ToolIniFileName_;
  std::filesystem::path data_folder_;
  WorkerRunner* runner_;
  std::unique_ptr<PrinterListWatcher> printers_;
  std::unique_ptr<AccessGate> detail_gate_;
  std::unique_ptr<platform::DeviceMonitor> monitor_;
  QSocketNotifier* notifier_ = nullptr;
  bool loaded_ = false;
  bool close_after_work_ = false;
  protocol::CSettingData baseline_;
  QString setting_file_;
};

// "PLM730Kプリンタ設定ツール Ver1.7.<revision><limit name>".
QString MainTitle(std::uint32_t revision, const std::string& limit_name);

}  // namespace ui
