// The batch send: the window's settings to several printers at once. A
// modal dialog lists the target printers with a check box each (the
// window's printer checked at first); 送信 asks what the main window's 送信
// asks, then sends to every checked printer in parallel, each over a link
// of its own on a worker of its own, and reads each back. Every row shows
// its state (待機中, 送信中, 完了; 未反映: sent, but the printer holds
// other values; 失敗: not sent, or not read back) and the message; the
// check box carries both as its accessible description.
//
// While it sends the dialog cannot be closed (閉じる, Esc and the close box
// are refused) and no other window starts printer work; it stays
// responsive and shows the progress.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "energy/print_energy_table.h"
#include "link/link.h"
#include "link/workflows.h"
#include "platform/result.h"
#include "protocol/setting_data.h"

class QCheckBox;
class QLabel;

namespace Ui {
class BatchSendDialog;
}

namespace ui {

class WorkerRunner;

// Why the printer of `queue` cannot be used as the spooler and udev tell it
// (no device opened); empty when they know nothing against it.
std::string SpoolerReason(const std::string& queue);

struct BatchSendServices {
  const energy::CPrintEnergyTable* table = nullptr;  // required
  // A link of its own for one printer, made on its worker (required).
  using LinkMaker = std::function<platform::Result<std::shared_ptr<printer_link::Link>>()>;
  LinkMaker make_link;
  // What tells printers apart (two queues of one device share it); called
  // on the window thread. None: the queue name.
  std::function<std::string(const std::string& queue)> printer_key;
  // Reads the window into the record and asks the send's questions; the
  // record to send, or nothing when the operator declined.
  std::function<std::optional<protocol::CSettingData>(QWidget* owner)> prepare;  // required
  // Why the printer of a queue cannot be used, as the line after a failed
  // open's message; empty when nothing is known. Called on a worker while
  // other printers of the batch are open, so it asks the spooler and udev
  // only (probing the devices would take theirs).
  std::function<std::string(const std::string& queue)> why_unusable = SpoolerReason;
  // After a batch: the record as sent (Version, energies) and whether some
  // printer took it.
  std::function<void(const protocol::CSettingData&, bool taken)> sent;
};

// A row's state, from what the send found.
enum class BatchState { kIdle, kWaiting, kSending, kDone, kNotTaken, kFailed };
BatchState StateOf(const printer_link::SendOutcome& outcome);
// A link of its own on the process's transport library (the batch's links).
platform::Result<std::shared_ptr<printer_link::Link>> OwnWireletLink();
QString StateText(BatchState state);
// The messages of a send as one line (the row's), and whole (its tool tip).
QString RowMessage(const std::vector<printer_link::Message>& messages);

class BatchSendDialog : public QDialog {
  Q_OBJECT

 public:
  // `printers`: the target printers in the printer list's order; `own`:
  // the window's printer (checked at first).
  BatchSendDialog(std::vector<std::string> printers, const std::string& own,
                  BatchSendServices services, QWidget* parent = nullptr);
  ~BatchSendDialog() override;

  bool busy() const;
  // Starts the send to the checked printers (the 送信 button).
  void Send();
  // The rows' states, in list order (for the window's tests).
  std::vector<BatchState> States() const;
  // Esc and 閉じる: refused while it sends.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Row {
    std::string queue;
    QCheckBox* check = nullptr;
    QLabel* state = nullptr;
    QLabel* message = nullptr;
    BatchState shown = BatchState::kIdle;
  };
  void ShowState(Row& row, BatchState state, const QString& message, const QString& whole);
  void UpdateSendButton();

  std::unique_ptr<Ui::BatchSendDialog> ui_;
  BatchSendServices services_;
  std::vector<Row> rows_;
  WorkerRunner* runner_;
};

}  // namespace ui
