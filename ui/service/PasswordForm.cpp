/*
 * Carries the typed code from the dialog to the gate on a worker thread and brings the verdict
 * back to the window thread, where it becomes the dialog's result. A non-null check_ marks a
 * running check: it turns away a second click and reject(), and it is cleared after the thread has
 * been joined.
 */
#include "ui/service/PasswordForm.h"

#include <string>

#include <QApplication>
#include <QPushButton>
#include <QThread>

#include "protocol/access_codes.h"
#include "ui/service/access_gate.h"
#include "ui_PasswordForm.h"

namespace ui {

PasswordForm::PasswordForm(AccessGate& gate, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::PasswordForm>()), gate_(gate) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  ui_->TextBox_Password->setMaxLength(static_cast<int>(protocol::kAccessCodeMaxLength));
  ui_->Button_OK->setDefault(true);
  connect(ui_->Button_OK, &QPushButton::clicked, this, &PasswordForm::Button_OK_Click);
  connect(ui_->Button_CANCEL, &QPushButton::clicked, this, &PasswordForm::reject);
  setFixedSize(sizeHint());
}

PasswordForm::~PasswordForm() {
  // The worker reaches gate_ through `this`, so destruction blocks until it has ended.
  if (check_ != nullptr) {
    check_->wait();
    delete check_;
  }
}

void PasswordForm::Button_OK_Click() {
  if (check_ != nullptr) return;
  // The hash check is slow on purpose (and may first wait out the delay
  // after wrong codes), so it runs off the window thread.
  ui_->Button_OK->setEnabled(false);
  ui_->Button_CANCEL->setEnabled(false);
  ui_->TextBox_Password->setEnabled(false);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  auto matched = std::make_shared<bool>(false);
  // Copied here because widgets may be touched on the window thread only.
  const std::string entered = ui_->TextBox_Password->text().toStdString();
  // The worker writes `matched` before it ends and the handler reads it after wait(), so no lock
  // is needed.
  check_ = QThread::create([this, matched, entered] { *matched = gate_.Check(entered); });
  connect(
      check_, &QThread::finished, this,
      [this, matched] {
        check_->wait();
        delete check_;
        check_ = nullptr;
        QApplication::restoreOverrideCursor();
        Finish(*matched);
      },
      Qt::QueuedConnection);
  check_->start();
}

void PasswordForm::Finish(bool matched) {
  if (matched) {
    accept();
  } else {
    QDialog::reject();
  }
}

void PasswordForm::reject() {
  if (check_ == nullptr) QDialog::reject();
}

}  // namespace ui
