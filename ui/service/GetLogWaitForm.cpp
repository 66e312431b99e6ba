#include "ui/service/GetLogWaitForm.h"

#include <algorithm>

#include <QDir>
#include <QFont>
#include <QPushButton>
#include <QStandardPaths>

#include "ui/common/prompts.h"
#include "ui/common/texts.h"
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
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &GetLogWaitForm::reject);
  // As wide as ever; high enough for the button below the text.
  setFixedSize(224, std::max(70, sizeHint().height()));
}

GetLogWaitForm::~GetLogWaitForm() = default;

void GetLogWaitForm::reject() {
  if (cancelling_) return;
  cancelling_ = true;
  ui_->Button_Cancel->setEnabled(false);
  ui_->Label_Wait->setText(Tr("GetLogWaitForm", "ログ取得を中止しています。"));
  ui_->Label_Wait->setAccessibleName(ui_->Label_Wait->text());
  emit cancelRequested();
}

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

void LogRetrieval::Cancel() {
  if (busy() && cancel_) *cancel_ = true;
}

void LogRetrieval::Wait() { runner_->Wait(); }

bool LogRetrieval::Start(const std::string& printer) {
  if (busy()) return false;
  printer_link::Link* link = &link_;
  const std::filesystem::path folder = folder_;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  printer_link::LogOptions options = options_;
  options.cancelled = [cancel, also = options_.cancelled] { return *cancel || also(); };
  const bool started = runner_->Run<printer_link::LogOutcome>(
      Tr("GetLogWaitForm", "ログを取得しています…"),
      [link, printer, folder, options] {
        return printer_link::GetLog(*link, printer, folder, options);
      },
      [this](printer_link::LogOutcome outcome) { GetLog_RunWorkerCompleted(std::move(outcome)); });
  if (!started) {
    prompts_.Show(
        Message{TrS("GetLogWaitForm", "エラー"),
                TrS("GetLogWaitForm",
                    "他の処理がプリンターと通信中です。\n終了してから再度実行してください。"),
                Icon::kError},
        owner_);
    return false;
  }
  cancel_ = cancel;
  Glwf_ = new GetLogWaitForm(owner_);
  connect(Glwf_, &GetLogWaitForm::cancelRequested, this, &LogRetrieval::Cancel);
  if (owner_ != nullptr) {
    const QRect frame = owner_->frameGeometry();
    Glwf_->move(frame.left() + (frame.width() - Glwf_->width()) / 2,
                frame.top() + (frame.height() - Glwf_->height()) / 2);
  }
  Glwf_->show();
  // Keyboard first: Enter, Space or Escape cancels.
  Glwf_->activateWindow();
  Glwf_->findChild<QPushButton*>(QStringLiteral("Button_Cancel"))->setFocus();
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
