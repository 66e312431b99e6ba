// tessera: the settings tool for the PLM730K printer.
#include <QApplication>

#include "ui/common/prompts.h"
#include "ui/main/startup.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessera"));
  QApplication::setDesktopFileName(QStringLiteral("tessera"));
  ui::SetUpLanguage();
  ui::QtPrompts prompts;
  return ui::RunTessera(prompts);
}
