// The access code entry dialog. Shown modally; ends with Accepted only when
// the entered text is exactly the current code of its gate (every character
// counted), and with Rejected for a wrong code, "CANCEL", Escape or the
// close box. There is no second try and no message: the caller treats
// Rejected as a refusal. After wrong codes the next check first waits out
// the gate's growing delay (the dialog shows it is busy meanwhile).
#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class PasswordForm;
}

class QThread;

namespace ui {

class AccessGate;

class PasswordForm : public QDialog {
  Q_OBJECT

 public:
  PasswordForm(AccessGate& gate, QWidget* parent);
  ~PasswordForm() override;

  void Button_OK_Click();

  void reject() override;  // refused while a check runs

 private:
  void Finish(bool matched);

  std::unique_ptr<Ui::PasswordForm> ui_;
  AccessGate& gate_;
  QThread* check_ = nullptr;
};

}  // namespace ui
