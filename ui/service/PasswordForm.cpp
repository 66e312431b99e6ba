#include "ui/service/PasswordForm.h"

#include <string>

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "protocol/access_codes.h"
#include "ui/common/texts.h"
#include "ui/service/access_gate.h"
#include "ui_PasswordForm.h"

namespace ui {

using Outcome = protocol::AccessTry::Outcome;

bool EnterCode(AccessGate& gate, QWidget* owner) {
  PasswordForm form(gate, owner);
  return form.exec() == QDialog::Accepted;
}

PasswordForm::PasswordForm(AccessGate& gate, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::PasswordForm>()),
      gate_(gate),
      countdown_(new QTimer(this)) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  ui_->TextBox_Password->setMaxLength(static_cast<int>(protocol::kAccessCodeMaxLength));
  ui_->Button_OK->setDefault(true);
  ui_->Label_Wait->hide();
  connect(ui_->Button_OK, &QPushButton::clicked, this, &PasswordForm::Button_OK_Click);
  connect(ui_->Button_CANCEL, &QPushButton::clicked, this, &PasswordForm::reject);
  countdown_->setInterval(200);
  connect(countdown_, &QTimer::timeout, this, &PasswordForm::Tick);
  // The wait of wrong codes tried before, here or in another program.
  if (const auto wait = gate_.RemainingDelay(); wait.count() > 0) StartWait(wait);
  // Fixed, and growing by the wait's line when it shows.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

PasswordForm::~PasswordForm() {
  // The worker reaches gate_ through `this`, so destruction blocks until it has ended.
  if (check_ != nullptr) {
    check_->wait();
    delete check_;
  }
}

void PasswordForm::SetInputEnabled(bool enabled) {
  ui_->Button_OK->setEnabled(enabled);
  ui_->TextBox_Password->setEnabled(enabled);
}

void PasswordForm::Button_OK_Click() {
  if (check_ != nullptr || check_after_wait_) return;
  entered_ = ui_->TextBox_Password->text().toStdString();
  SetInputEnabled(false);
  if (countdown_->isActive()) {
    check_after_wait_ = true;  // Tick starts it; CANCEL stays usable
    return;
  }
  StartCheck();
}

void PasswordForm::StartCheck() {
  // The hash check is slow on purpose, so it runs off the window thread.
  check_after_wait_ = false;
  ui_->Button_CANCEL->setEnabled(false);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  auto result = std::make_shared<protocol::AccessTry>();
  check_ = QThread::create([this, result, entered = entered_] { *result = gate_.Try(entered); });
  connect(
      check_, &QThread::finished, this,
      [this, result] {
        check_->wait();
        delete check_;
        check_ = nullptr;
        QApplication::restoreOverrideCursor();
        Finished(static_cast<int>(result->outcome), result->wait, result->detail);
      },
      Qt::QueuedConnection);
  check_->start();
}

void PasswordForm::Finished(int outcome, std::chrono::milliseconds wait,
                            const std::string& detail) {
  ui_->Button_CANCEL->setEnabled(true);
  switch (static_cast<Outcome>(outcome)) {
    case Outcome::kMatched:
      accept();
      return;
    case Outcome::kWrong:
      QDialog::reject();
      return;
    case Outcome::kWait:
      // Another program tried a code meanwhile: wait again, then check.
      check_after_wait_ = true;
      StartWait(wait);
      return;
    case Outcome::kNotRecorded:
      (void)detail;  // in the debug output
      ui_->Label_Wait->setText(
          Tr("PasswordForm", "入力の記録ができないため、パスワードを確認できません。"));
      ui_->Label_Wait->show();
      ui_->Button_CANCEL->setFocus();
      return;
  }
}

void PasswordForm::StartWait(std::chrono::milliseconds wait) {
  wait_until_ = std::chrono::steady_clock::now() + wait;
  ui_->Label_Wait->show();
  Tick();
  countdown_->start();
}

void PasswordForm::Tick() {
  const auto left =
      std::chrono::ceil<std::chrono::seconds>(wait_until_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    countdown_->stop();
    ui_->Label_Wait->hide();
    if (check_after_wait_) {
      StartCheck();
    } else {
      SetInputEnabled(true);
    }
    return;
  }
  ui_->Label_Wait->setText(
      Tr("PasswordForm", "パスワードの誤りが続いたため、あと%1秒お待ちください。")
          .arg(left.count()));
  if (check_after_wait_) ui_->Button_CANCEL->setFocus();
}

void PasswordForm::reject() {
  // A running check cannot be taken back; a wait can.
  if (check_ != nullptr) return;
  countdown_->stop();
  check_after_wait_ = false;
  QDialog::reject();
}

}  // namespace ui
