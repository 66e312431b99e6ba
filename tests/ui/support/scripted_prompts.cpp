/*
 * Answers prompts without a user: a call is recorded first, then a question or dialog takes the
 * front of its answer queue, so answers must be queued in the order the window will ask.
 */
#include "support/scripted_prompts.h"

namespace ui_test {

void ScriptedPrompts::Show(const ui::Message& message, QWidget* owner) {
  shown.push_back(message);
  owners.push_back(owner);
  if (on_show) on_show(message);
}

bool ScriptedPrompts::Ask(const ui::Message& question, QWidget* /*owner*/, bool /*default_yes*/) {
  asked.push_back(question);
  if (answers.empty()) return false;
  bool answer = answers.front();
  answers.pop_front();
  return answer;
}

namespace {
QString Take(std::deque<QString>& queue) {
  if (queue.empty()) return {};
  QString front = queue.front();
  queue.pop_front();
  return front;
}
}  // namespace

// Save and open dialogs draw on the one files queue, so a test that meets both must queue their
// names in call order.
QString ScriptedPrompts::SaveFileName(const ui::FileDialogSpec& spec, QWidget* /*owner*/) {
  file_dialogs.push_back(spec);
  return Take(files);
}

QString ScriptedPrompts::OpenFileName(const ui::FileDialogSpec& spec, QWidget* /*owner*/) {
  file_dialogs.push_back(spec);
  return Take(files);
}

QString ScriptedPrompts::ExistingFolder(const QString& title, const QString& /*start*/,
                                        QWidget* /*owner*/) {
  folder_dialogs.append(title);
  return Take(folders);
}

bool ScriptedPrompts::Print(QPrinter& /*printer*/, QWidget* /*owner*/) {
  ++print_dialogs;
  if (print_answers.empty()) return false;
  bool answer = print_answers.front();
  print_answers.pop_front();
  return answer;
}

// Empties the records only: unused answers and on_show stay in force for whatever follows.
void ScriptedPrompts::Clear() {
  shown.clear();
  asked.clear();
  file_dialogs.clear();
  folder_dialogs.clear();
  print_dialogs = 0;
  owners.clear();
}

}  // namespace ui_test
