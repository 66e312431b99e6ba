// What a window asks of the operator through modal boxes: messages, a yes/no
// question, file and folder choices, the print dialog. Windows take a
// Prompts& in their constructor and never open these boxes themselves, so
// that tests answer them (tests/ui/support/scripted_prompts.h) and the
// program shows the real ones (QtPrompts).
//
// Every call is made on the window thread and blocks until answered.
#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "link/messages.h"

class QPrinter;
class QWidget;

namespace ui {

using printer_link::Icon;
using printer_link::Message;

// A file dialog: title ("設定保存"), filter in Qt's form ("iniファイル (*.ini)"),
// default suffix without the dot ("ini"), the folder or file it starts at.
struct FileDialogSpec {
  QString title;
  QString filter;
  QString default_suffix;
  QString start;
};

class Prompts {
 public:
  virtual ~Prompts() = default;

  // A message box with one OK button, the message's title and icon, owned
  // by `owner` (null: no owner).
  virtual void Show(const Message& message, QWidget* owner) = 0;
  // A question with "はい" and "いいえ" (the answer to Enter is `default_yes`);
  // true for yes. Used where the tool must not drop or send something
  // without asking.
  virtual bool Ask(const Message& question, QWidget* owner, bool default_yes) = 0;
  // A file to save into / to open; empty when cancelled.
  virtual QString SaveFileName(const FileDialogSpec& spec, QWidget* owner) = 0;
  virtual QString OpenFileName(const FileDialogSpec& spec, QWidget* owner) = 0;
  // An existing folder; empty when cancelled.
  virtual QString ExistingFolder(const QString& title, const QString& start, QWidget* owner) = 0;
  // The print dialog on `printer`; true when the operator chose to print.
  virtual bool Print(QPrinter& printer, QWidget* owner) = 0;

  // Shows each message in order.
  void ShowAll(const std::vector<Message>& messages, QWidget* owner);
};

// The real boxes (QMessageBox, QFileDialog, QPrintDialog).
class QtPrompts : public Prompts {
 public:
  void Show(const Message& message, QWidget* owner) override;
  bool Ask(const Message& question, QWidget* owner, bool default_yes) override;
  QString SaveFileName(const FileDialogSpec& spec, QWidget* owner) override;
  QString OpenFileName(const FileDialogSpec& spec, QWidget* owner) override;
  QString ExistingFolder(const QString& title, const QString& start, QWidget* owner) override;
  bool Print(QPrinter& printer, QWidget* owner) override;
};

// Hands link/'s messages (the loader's, OpenUSB's) to prompts, owned by one
// window. Only for messages raised on the window thread.
class PromptSink : public printer_link::MessageSink {
 public:
  PromptSink(Prompts& prompts, QWidget* owner) : prompts_(prompts), owner_(owner) {}
  void Show(const Message& message, const void* owner) override;

 private:
  Prompts& prompts_;
  QWidget* owner_;
};

// UTF-8 record text to and from Qt.
inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace ui
