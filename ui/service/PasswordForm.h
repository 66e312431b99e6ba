// The access code entry dialog. Shown modally; ends with Accepted only when
// the entered text is exactly the current code of its gate (every character
// counted), and with Rejected for a wrong code, "CANCEL", Escape or the
// close box. There is no second try: the caller treats Rejected as a
// refusal. After wrong codes (in any process of the user) the dialog shows
// how long the next check must wait and counts it down; a code entered
// meanwhile is checked when the wait is over, and CANCEL or Escape end the
// wait.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QDialog>

namespace Ui {
class PasswordForm;
}

class QThread;
class QTimer;

namespace ui {

class AccessGate;

// Asks for the code of `gate` over `owner`; true when it was entered right.
// Windows take one of these (tests answer it), EnterCode by default.
using CodeEntry = std::function<bool(AccessGate& gate, QWidget* owner)>;

// The real dialog, PasswordForm, shown modally.
bool EnterCode(AccessGate& gate, QWidget* owner);

class PasswordForm : public QDialog {
  Q_OBJECT

 public:
  PasswordForm(AccessGate& gate, QWidget* parent);
  ~PasswordForm() override;

  void Button_OK_Click();

  void reject() override;  // refused while a check runs

 private:
  void StartCheck();
  void Finished(int outcome, std::chrono::milliseconds wait, const std::string& detail);
  void StartWait(std::chrono::milliseconds wait);
  void Tick();
  void SetInputEnabled(bool enabled);

  std::unique_ptr<Ui::PasswordForm> ui_;
  AccessGate& gate_;
  QThread* check_ = nullptr;
  QTimer* countdown_ = nullptr;
  std::chrono::steady_clock::time_point wait_until_{};
  bool check_after_wait_ = false;
  std::string entered_;
};

}  // namespace ui
