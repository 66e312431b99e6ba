// The log retrieval: the printer's log copied into a new file on the desktop
// on a worker, while the small wait window "ログ取得中・・・" shows (it blocks
// nothing). Its "キャンセル" (or Escape) stops the retrieval after the chunk
// under way, leaving no file. When the worker ends the wait window closes
// and a failure is reported; success and a cancel are silent. The owner (the detail window) hands
// the controls that would start other printer work: they stay disabled while the retrieval runs,
// and closing the owner waits for it (Wait()).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QList>
#include <QObject>

#include "link/link.h"
#include "link/service.h"

namespace Ui {
class GetLogWaitForm;
}

namespace ui {

class Prompts;
class WorkerRunner;

class GetLogWaitForm : public QDialog {
  Q_OBJECT

 public:
  explicit GetLogWaitForm(QWidget* parent);
  ~GetLogWaitForm() override;

  // "キャンセル" was pressed: the button waits disabled for the end.
  bool cancelling() const { return cancelling_; }

 signals:
  void cancelRequested();

 protected:
  // Escape cancels; the window itself goes only at the end of the retrieval.
  void reject() override;

 private:
  bool cancelling_ = false;
  std::unique_ptr<Ui::GetLogWaitForm> ui_;
};

class LogRetrieval : public QObject {
  Q_OBJECT

 public:
  // `owner`: the window the wait window is centred over and the messages
  // belong to.
  LogRetrieval(printer_link::Link& link, Prompts& prompts, QWidget* owner);
  ~LogRetrieval() override;  // waits for a running retrieval

  // Disabled while a retrieval runs ("ログ取得", "カウンタ", "ファームウェア更新").
  void SetControls(QList<QWidget*> controls);
  // Where the file goes (default: the desktop folder).
  void SetFolder(std::filesystem::path folder) { folder_ = std::move(folder); }
  void SetOptions(printer_link::LogOptions options) { options_ = std::move(options); }

  // Button_GetLog_Click: starts the retrieval for `printer`; false when
  // another printer workflow runs (nothing started, its message shown).
  bool Start(const std::string& printer);
  bool busy() const;
  // Stops the running retrieval after the chunk under way (the wait
  // window's "キャンセル").
  void Cancel();
  void Wait();
  GetLogWaitForm* Glwf() const { return Glwf_; }
  // The last retrieval's outcome.
  const std::optional<printer_link::LogOutcome>& outcome() const { return outcome_; }

 signals:
  void finished();

 private:
  void GetLog_RunWorkerCompleted(printer_link::LogOutcome outcome);

  printer_link::Link& link_;
  Prompts& prompts_;
  QWidget* owner_;
  WorkerRunner* runner_;
  GetLogWaitForm* Glwf_ = nullptr;
  std::filesystem::path folder_;
  printer_link::LogOptions options_;
  std::optional<printer_link::LogOutcome> outcome_;
  std::shared_ptr<std::atomic<bool>> cancel_;  // of the running retrieval
};

}  // namespace ui
