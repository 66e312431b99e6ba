// tessera: the settings tool for the PLM730K printer.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <QApplication>
#include <QIcon>

#include "platform/language.h"
#include "platform/version.h"
#include "ui/common/prompts.h"
#include "ui/main/startup.h"

namespace {

constexpr char kHelp[] =
    "Usage: tessera [--lang ja|en] [QT-OPTION]...\n"
    "\n"
    "The settings and service tool for the PLM730K label printer: one window per\n"
    "login session (starting it again brings that window to the front), which\n"
    "reads, fences and writes the printer's settings over USB and opens the\n"
    "service functions. The printer is chosen by its CUPS print queue.\n"
    "\n"
    "Options:\n"
    "  --lang ja|en   the language of the windows and messages; without it\n"
    "                 TESSERA_LANG, else the locale (LANGUAGE, LC_ALL,\n"
    "                 LC_MESSAGES, LANG): Japanese for ja* and for none or C,\n"
    "                 English for every other\n"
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

// Takes --lang VALUE and --lang=VALUE out of argv (Qt need not see them).
// False, with the message printed, for a --lang without its value.
bool TakeLanguageOption(int& argc, char** argv, std::optional<std::string>& value) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lang") == 0) {
      if (i + 1 == argc) {
        std::fprintf(stderr, "tessera: option '--lang' needs ja or en\nTry 'tessera --help'.\n");
        return false;
      }
      value = argv[++i];
    } else if (std::strncmp(argv[i], "--lang=", 7) == 0) {
      value = argv[i] + 7;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> lang;
  if (!TakeLanguageOption(argc, argv, lang)) return 2;
  if (const int code = AnswerWithoutWindow(argc, argv); code >= 0) return code;
  if (lang && (lang->size() != 2 || !platform::ParseLanguage(*lang))) {
    std::fprintf(stderr, "tessera: unknown language '%s' (ja or en)\nTry 'tessera --help'.\n",
                 lang->c_str());
    return 2;
  }
  // Before any thread that shows text starts. A missing catalogue of the
  // messages leaves them Japanese; the windows still follow the choice.
  platform::Language language = platform::Language::kEnglish;
  if (auto chosen = platform::ChooseLanguage(lang)) {
    language = *chosen;
  } else {
    std::fprintf(stderr, "tessera: %s\n", chosen.error().detail.c_str());
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessera"));
  // The installed desktop entry and icon (data/desktop/) carry this name.
  QApplication::setDesktopFileName(QStringLiteral("jp.norv.Tessera"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("jp.norv.Tessera")));
  if (std::string why; !ui::SetUpLanguage(language, &why)) {
    std::fprintf(stderr, "tessera: no English windows, showing Japanese: %s\n", why.c_str());
  }
  ui::QtPrompts prompts;
  return ui::RunTessera(prompts);
}
