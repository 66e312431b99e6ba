// The counter window: the printer's six lifetime counters, read when the
// window opens, each with a reset guarded by the counter access code. The
// code is asked before the printer is contacted; the reset itself is
// printer_link::ResetCounter (read, reset, read again, recorded in the audit
// file of the user's state folder, which "リセット履歴" shows). A counter that
// does not read 0 is reported; a reset whose read fails is reported as done,
// its box left empty. Printer work runs on a worker; meanwhile the buttons
// are disabled and the window cannot be closed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <QDialog>

#include "link/link.h"
#include "link/service.h"
#include "protocol/access_codes.h"
#include "protocol/setting_data.h"
#include "ui/service/access_gate.h"

namespace Ui {
class Maintenance2;
}

class QLineEdit;
class QPushButton;

namespace ui {

class Prompts;
class WorkerRunner;

class Maintenance2 : public QDialog {
  Q_OBJECT

 public:
  // `record` is the detail window's; only its PrinterName is read.
  Maintenance2(printer_link::Link& link, Prompts& prompts, const protocol::AccessCodes& codes,
               const protocol::CSettingData& record, QWidget* parent);
  ~Maintenance2() override;

  void Maintenance2_Load();
  void Reset_Click(QPushButton* button);
  void Transaction(QPushButton* button);
  void Button_History_Click();
  void Button_Close_Click();

  bool busy() const;
  AccessGate& gate() { return gate_; }
  // Where the resets are recorded (default: the user's state folder).
  void SetAuditFolder(std::filesystem::path folder) { audit_folder_ = std::move(folder); }
  // Replaces the access code dialog (tests); returns whether the code was right.
  std::function<bool(AccessGate&, QWidget*)> ask_code;

 signals:
  void transactionDone();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Finish(QPushButton* button, const printer_link::CounterResetOutcome& reset);

  std::unique_ptr<Ui::Maintenance2> ui_;
  printer_link::Link& link_;
  Prompts& prompts_;
  const protocol::CSettingData& record_;
  AccessGate gate_;
  WorkerRunner* runner_;
  QLineEdit* boxes_[printer_link::kCounters] = {};
  QPushButton* resets_[printer_link::kCounters] = {};
  bool loaded_ = false;
  std::filesystem::path audit_folder_;
};

}  // namespace ui
