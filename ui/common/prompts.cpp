/*
 * Turns the program's messages and questions into modal Qt boxes and hands the operator's answer
 * back as a plain value. Message boxes take their icon through BoxIcon, and the open and save
 * choices share RunFileDialog, where a cancelled dialog comes back as an empty string. PromptSink
 * forwards the printer link's messages to the same interface.
 */
#include "ui/common/prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace ui {

void Prompts::ShowAll(const std::vector<Message>& messages, QWidget* owner) {
  for (const Message& message : messages) Show(message, owner);
}

namespace {

QMessageBox::Icon BoxIcon(Icon icon) {
  switch (icon) {
    case Icon::kError:
      return QMessageBox::Critical;
    case Icon::kWarning:
      return QMessageBox::Warning;
    case Icon::kInformation:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

void QtPrompts::Show(const Message& message, QWidget* owner) {
  QMessageBox box(BoxIcon(message.icon), Q(message.title), Q(message.text), QMessageBox::Ok, owner);
  box.exec();
}

bool QtPrompts::Ask(const Message& question, QWidget* owner, bool default_yes) {
  QMessageBox box(BoxIcon(question.icon), Q(question.title), Q(question.text),
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(default_yes ? QMessageBox::Yes : QMessageBox::No);
  // Esc and the close button count as No, so true means that Yes itself was chosen.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

namespace {

QString RunFileDialog(const FileDialogSpec& spec, QWidget* owner, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(owner, spec.title, spec.start, spec.filter);
  dialog.setAcceptMode(mode);
  // AnyFile accepts a name that does not exist yet, which saving needs; ExistingFile holds the
  // operator to files that are there.
  dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                     : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(spec.default_suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace

QString QtPrompts::SaveFileName(const FileDialogSpec& spec, QWidget* owner) {
  return RunFileDialog(spec, owner, QFileDialog::AcceptSave);
}

QString QtPrompts::OpenFileName(const FileDialogSpec& spec, QWidget* owner) {
  return RunFileDialog(spec, owner, QFileDialog::AcceptOpen);
}

QString QtPrompts::ExistingFolder(const QString& title, const QString& start, QWidget* owner) {
  return QFileDialog::getExistingDirectory(owner, title, start);
}

bool QtPrompts::Print(QPrinter& printer, QWidget* owner) {
  QPrintDialog dialog(&printer, owner);
  return dialog.exec() == QDialog::Accepted;
}

// The owner that comes with the message is ignored; the window given to the constructor is used in
// its place.
void PromptSink::Show(const Message& message, const void* /*owner*/) {
  prompts_.Show(message, owner_);
}

}  // namespace ui
