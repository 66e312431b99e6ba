/*
 * Fetches the printer's log in one worker job and keeps a modeless wait window up meanwhile. Start
 * hands the job copies of the folder and options, so changes made during a retrieval count only
 * for the next one. The wait window appears only once the runner has accepted the job, and
 * GetLog_RunWorkerCompleted removes it, reports the messages, stores the outcome and emits
 * finished, in that order.
 */
#include "ui/service/GetLogWaitForm.h"

#include <QDir>
#include <QFont>
#include <QStandardPaths>

#include "ui/common/prompts.h"
#include "ui/common/worker_runner.h"
#include "ui_GetLogWaitForm.h"

namespace ui {

GetLogWaitForm::GetLogWaitForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::GetLogWaitForm>()) {
  ui_->setupUi(this);
  setModal(false);
  // A fixed border without control box; not in the task bar (a tool window).
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QFont font(QStringLiteral("MS UI Gothic"), 12);
  font.setStyleHint(QFont::SansSerif);
  ui_->Label_Wait->setFont(font);
  ui_->Label_Wait->setAccessibleName(ui_->Label_Wait->text());
  setFixedSize(224, 70);
}

GetLogWaitForm::~GetLogWaitForm() = default;

LogRetrieval::LogRetrieval(printer_link::Link& link, Prompts& prompts, QWidget* owner)
    : QObject(owner),
      link_(link),
      prompts_(prompts),
      owner_(owner),
      runner_(new WorkerRunner(owner)) {
  QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // Creates the desktop folder if it is missing, so the default target exists.
  QDir().mkpath(desktop);
  folder_ = desktop.toStdString();
  runner_->SetStatusLine([](const QString&) {});
}

LogRetrieval::~LogRetrieval() = default;  // the runner (a child of the owner) waits

void LogRetrieval::SetControls(QList<QWidget*> controls) { runner_->SetControls(controls); }

bool LogRetrieval::busy() const { return runner_->busy(); }

void LogRetrieval::Wait() { runner_->Wait(); }

bool LogRetrieval::Start(const std::string& printer) {
  // A second start during this retrieval is turned away without a message; a refusal by the runner
  // below gets one.
  if (busy()) return false;
  printer_link::Link* link = &link_;
  const std::filesystem::path folder = folder_;
  const printer_link::LogOptions options = options_;
  const bool started = runner_->Run<printer_link::LogOutcome>(
      QString(),
      [link, printer, folder, options] {
        return printer_link::GetLog(*link, printer, folder, options);
      },
      [this](printer_link::LogOutcome outcome) { GetLog_RunWorkerCompleted(std::move(outcome)); });
  if (!started) {
    prompts_.Show(
        Message{"エラー", "他の処理がプリンターと通信中です。\n終了してから再度実行してください。",
                Icon::kError},
        owner_);
    return false;
  }
  Glwf_ = new GetLogWaitForm(owner_);
  if (owner_ != nullptr) {
    // Centres on the owner's frame, title bar included: a frame at left 100 and 800 wide puts the
    // 224 wide window at 100 + 576 / 2 = 388.
    const QRect frame = owner_->frameGeometry();
    Glwf_->move(frame.left() + (frame.width() - Glwf_->width()) / 2,
                frame.top() + (frame.height() - Glwf_->height()) / 2);
  }
  Glwf_->show();
  return true;
}

void LogRetrieval::GetLog_RunWorkerCompleted(printer_link::LogOutcome outcome) {
  if (Glwf_ != nullptr) {
    // Not close(): the wait window refuses that, so the operator cannot
    // take it away while the log comes in.
    Glwf_->hide();
    Glwf_->deleteLater();
    Glwf_ = nullptr;
  }
  prompts_.ShowAll(outcome.messages, owner_);
  // Stored before finished() so that a slot calling outcome() gets this retrieval's result, and
  // after ShowAll because the move empties the local one.
  outcome_ = std::move(outcome);
  emit finished();
}

}  // namespace ui
