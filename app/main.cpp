// tessera: the settings tool for the PLM730K printer.
#include <QApplication>
#include <QIcon>

#include "ui/common/prompts.h"
#include "ui/main/startup.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessera"));
  // The installed desktop entry and icon (data/desktop/) carry this name.
  QApplication::setDesktopFileName(QStringLiteral("jp.norv.Tessera"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("jp.norv.Tessera")));
  ui::SetUpLanguage();
  ui::QtPrompts prompts;
  return ui::RunTessera(prompts);
}
