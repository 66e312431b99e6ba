// tessera: the settings tool for the PLM730K printer.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QIcon>

#include "platform/version.h"
#include "ui/common/prompts.h"
#include "ui/main/startup.h"

namespace {

constexpr char kHelp[] =
    "Usage: tessera [QT-OPTION]...\n"
    "\n"
    "The settings and service tool for the PLM730K label printer: one window per\n"
    "login session (starting it again brings that window to the front), which\n"
    "reads, fences and writes the printer's settings over USB and opens the\n"
    "service functions. The printer is chosen by its CUPS print queue.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "Qt's own options (-platform NAME, -display DISPLAY, ...) are taken as well.\n"
    "\n"
    "Manual page: tessera(1); the command-line tool: tessera-cli(1).\n"
    "The README, the JSON documents and the changelog: ";

bool IsHelp(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// --help and --version answer before Qt is started, so that they need no
// display and open no window. -1: neither was asked for.
int AnswerWithoutWindow(int argc, char** argv) {
  int asked = 0;
  for (int i = 1; i < argc; ++i) {
    if (IsHelp(argv[i]) || std::strcmp(argv[i], "--version") == 0) asked = i;
  }
  if (asked == 0) return -1;
  if (argc > 2) {
    const int other = asked == 1 ? 2 : 1;
    std::fprintf(stderr, "tessera: unexpected argument '%s' with %s\nTry 'tessera --help'.\n",
                 argv[other], argv[asked]);
    return 2;
  }
  if (IsHelp(argv[1])) {
    std::printf("%s%s\n", kHelp, platform::kDocumentationDir);
  } else {
    std::printf("tessera (tessera) %s\n%s\n", TESSERA_VERSION, platform::kToolVersion);
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = AnswerWithoutWindow(argc, argv); code >= 0) return code;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessera"));
  // The installed desktop entry and icon (data/desktop/) carry this name.
  QApplication::setDesktopFileName(QStringLiteral("jp.norv.Tessera"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("jp.norv.Tessera")));
  ui::SetUpLanguage();
  ui::QtPrompts prompts;
  return ui::RunTessera(prompts);
}
