// Prompts for window tests: records every box the window would show, and
// answers questions, file and folder choices and the print dialog from
// queues the test fills beforehand. An unexpected question or dialog (an
// empty queue) is answered "no" / cancelled and recorded, so that a test
// sees it in `asked` instead of hanging on a real box.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

#include "ui/common/prompts.h"

namespace ui_test {

class ScriptedPrompts : public ui::Prompts {
 public:
  void Show(const ui::Message& message, QWidget* owner) override;
  bool Ask(const ui::Message& question, QWidget* owner, bool default_yes) override;
  QString SaveFileName(const ui::FileDialogSpec& spec, QWidget* owner) override;
  QString OpenFileName(const ui::FileDialogSpec& spec, QWidget* owner) override;
  QString ExistingFolder(const QString& title, const QString& start, QWidget* owner) override;
  bool Print(QPrinter& printer, QWidget* owner) override;

  // What was shown and asked, in order.
  std::vector<ui::Message> shown;
  std::vector<ui::Message> asked;
  std::vector<ui::FileDialogSpec> file_dialogs;
  QStringList folder_dialogs;
  int print_dialogs = 0;
  std::vector<QWidget*> owners;  // owner of each shown message

  // Answers, taken front first.
  std::deque<bool> answers;
  std::deque<QString> files;
  std::deque<QString> folders;
  std::deque<bool> print_answers;

  // Called from Show (after recording), e.g. to check the window's state
  // while a box would be open.
  std::function<void(const ui::Message&)> on_show;

  void Clear();
};

}  // namespace ui_test
