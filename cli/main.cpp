#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/reference.h"
#include "platform/language.h"
#include "platform/version.h"

#include <CLI/CLI.hpp>

namespace {
// Declared ahead of its definition because Describe below already needs it.
std::map<const CLI::App*, std::string>& Details();
}  // namespace

namespace cli {

// The list is built on the first call, so code that runs before main() can already add commands,
// whatever order the source files are initialized in.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

// The key is the address of the command, so it must be the same object the help formatter is
// handed later. A second text for a command replaces the first.
void Describe(CLI::App& command, std::string text) { Details()[&command] = std::move(text); }

std::string DescriptionOf(const CLI::App& command) {
  auto details = Details().find(&command);
  return details != Details().end() ? details->second : command.get_description();
}

// Returns `code` unchanged, so a caller can print and return in one statement. An empty name
// stands for the program itself: "tessera-cli: MESSAGE" instead of "tessera-cli diff: MESSAGE".
int Fail(const std::string& name, const std::string& message, int code) {
  std::fprintf(stderr, "tessera-cli%s%s: %s\n", name.empty() ? "" : " ", name.c_str(),
               message.c_str());
  return code;
}

}  // namespace cli

namespace {

constexpr char kExitStatus[] =
    "Exit status:\n"
    "  0  done\n"
    "  1  input refused, an NG or damaged result, or output that could not be written\n"
    "  2  wrong arguments\n"
    "  3  printer or spooler unreachable: no such print queue, no spooler, no device,\n"
    "     link failure\n"
    "  4  the printer did not answer in time\n"
    "  5  the settings compared differ (diff, receive --diff)\n";

// The longer text of a command's help; its CLI11 description stays the
// one-line summary of the overview.
std::map<const CLI::App*, std::string>& Details() {
  // Built on first use, for the same reason as the command list.
  static std::map<const CLI::App*, std::string> details;
  return details;
}

// Lines end at column 79 at the latest unless a single word is longer; text starts after column
// 26, which leaves it 53 columns.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kLeftColumn = 26;

// "  LEFT   TEXT" with TEXT wrapped at word boundaries into the right column.
std::string Columns(const std::string& left, const std::string& text) {
  // Widths are counted in bytes, so a character outside ASCII takes up more than one column here.
  std::string out = "  " + left;
  std::size_t column = out.size();
  auto indent = [&] {
    // A left part that reaches the right column gets a line to itself: 24 characters plus the two
    // leading spaces make 26, so the text starts on the next line, while 23 still leave one space
    // between.
    if (column >= kLeftColumn) out += "\n", column = 0;
    out.append(kLeftColumn - column, ' ');
    column = kLeftColumn;
  };
  indent();
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // The 1 is the space before the word: at column 70 a word of 8 ends at 79 and stays, a word of
    // 9 wraps. The first word of a line is exempt, so an overlong word sticks out instead of
    // leaving an empty line before it.
    if (!first && column + 1 + word.size() > kHelpWidth) {
      out += "\n";
      column = 0;
      indent();
      // The word now opens a line, so no space goes before it.
      first = true;
    }
    if (!first) out += ' ', ++column;
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

// Help in the layout of GNU tools: the usage line first, then what the
// command does, then its arguments and options with their placeholders.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() {
    label("Usage", "usage");
    label("OPTIONS", "OPTION...");
    label("SUBCOMMAND", "COMMAND");
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode /*mode*/) const override {
    std::string out = make_usage(app, name);
    out += "\n" + cli::DescriptionOf(*app) + "\n";
    auto positionals = app->get_options([](const CLI::Option* o) { return o->get_positional(); });
    if (!positionals.empty()) {
      out += "\nArguments:\n";
      for (const CLI::Option* option : positionals) {
        out += Columns(option->get_name(true, false), option->get_description());
      }
    }
    auto options = app->get_options([](const CLI::Option* o) { return o->nonpositional(); });
    // Options of the program that may follow the command (-v).
    for (const CLI::App* parent = app->get_parent(); parent != nullptr;
         parent = parent->get_parent()) {
      for (const CLI::Option* option : parent->get_options([parent](const CLI::Option* o) {
             return o->nonpositional() && o != parent->get_help_ptr() &&
                    o->get_name() != "--version";
           })) {
        options.push_back(option);
      }
    }
    if (!options.empty()) {
      out += "\nOptions:\n";
      for (const CLI::Option* option : options) {
        out += Columns(make_option_name(option, false) + make_option_opts(option),
                       option->get_description());
      }
    }
    auto commands = app->get_subcommands([](const CLI::App*) { return true; });
    if (!commands.empty()) {
      out += "\nCommands:\n";
      for (const CLI::App* command : commands) {
        out += Columns(command->get_name(), command->get_description());
      }
    }
    if (!app->get_footer().empty()) out += "\n" + app->get_footer() + "\n";
    // The top command's manual page tells the whole of it.
    const CLI::App* top = app;
    while (top->get_parent() != nullptr && top->get_parent()->get_parent() != nullptr) {
      top = top->get_parent();
    }
    if (top->get_parent() != nullptr) {
      out += "\nManual page: " + cli::ManualPage(*top) + "(1)\n";
    }
    return out;
  }

  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    if (positional) return option->get_name(true, false);
    std::string names = option->get_name(false, true);
    // Stepping by 2 passes the ", " just inserted; otherwise the same comma would be found again
    // without end. "-o,--output" becomes "-o, --output".
    for (std::size_t at = 0; (at = names.find(',', at)) != std::string::npos; at += 2) {
      names.replace(at, 1, ", ");
    }
    return names;
  }

  // "--table=FILE", "-o, --output=FILE"; flags show no placeholder.
  std::string make_option_opts(const CLI::Option* option) const override {
    // CLI11 appends its validators' descriptions after a colon.
    const std::string type = option->get_type_name().substr(0, option->get_type_name().find(':'));
    if (type.empty() || option->get_expected_max() == 0) return {};
    // A long name takes its value after "=", an option with short names only after a space.
    return (option->get_lnames().empty() ? " " : "=") + type;
  }
};

// The subcommand the line reached last ("energy import" within "energy").
CLI::App* Innermost(CLI::App& app) {
  // Called without a filter, get_subcommands() gives those parsed so far, so this also works after
  // a parse that failed halfway. With none parsed the result is the program itself.
  CLI::App* current = &app;
  for (;;) {
    auto chosen = current->get_subcommands();
    if (chosen.empty()) return current;
    current = chosen.front();
  }
}

// Puts each parent's name in front while climbing and stops before the program, so "import" under
// "energy" gives "energy import". The program itself gives an empty name, which Fail and
// UsageFailure understand.
std::string FullName(const CLI::App* app) {
  std::string name;
  for (; app != nullptr && app->get_parent() != nullptr; app = app->get_parent()) {
    name = app->get_name() + (name.empty() ? "" : " ") + name;
  }
  return name;
}

// Prints the message, the usage line of the command that failed and a pointer to its help, all on
// stderr, so stdout stays free for results.
int UsageFailure(const CLI::App* app, const std::string& message) {
  const std::string name = FullName(app);
  const std::string prefix = name.empty() ? "tessera-cli" : "tessera-cli " + name;
  std::fprintf(stderr, "%s: %s\n", prefix.c_str(), message.c_str());
  const std::string usage = HelpFormatter().make_usage(app, prefix);
  std::fprintf(stderr, "%sTry '%s --help'.\n", usage.c_str(), prefix.c_str());
  return cli::kExitUsage;
}

const CLI::Option* FindOption(const CLI::App* app, const std::string& name) {
  for (; app != nullptr; app = app->get_parent()) {
    for (const CLI::Option* option : app->get_options()) {
      if (option->nonpositional() && option->check_name(name)) return option;
    }
  }
  return nullptr;
}

// Optimal string alignment distance: a swap of two neighbours ("recieve")
// counts as one edit.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The command a mistyped word most likely meant: the one that starts with
// it, else the nearest within a third of its length.
std::string Nearest(const CLI::App* app, const std::string& word) {
  std::string best;
  std::size_t best_distance = std::max<std::size_t>(1, word.size() / 3) + 1;
  for (const CLI::App* command : app->get_subcommands([](const CLI::App*) { return true; })) {
    const std::string& name = command->get_name();
    const std::size_t distance = name.rfind(word, 0) == 0 ? 0 : Distance(word, name);
    if (distance < best_distance) best = name, best_distance = distance;
  }
  return best;
}

// What CLI11 would take silently or word badly: an unknown command (named,
// with the command it most likely meant), a value given to an option that
// takes none (--json=1), --version with anything else ("--version -- X"
// included: it is no file to version).
std::optional<std::pair<const CLI::App*, std::string>> LineFault(
    const CLI::App& app, const std::vector<std::string>& args) {
  const auto end = std::find(args.begin(), args.end(), "--");
  if (std::find(args.begin(), end, "--version") != end && args.size() > 1) {
    const auto other = std::find_if(args.begin(), args.end(),
                                    [](const std::string& arg) { return arg != "--version"; });
    return std::pair{&app, "unexpected argument '" + *other + "' with --version"};
  }
  const CLI::App* current = &app;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const CLI::Option* option = FindOption(current, name);
      if (option == nullptr) continue;
      if (option->get_expected_max() == 0 && equals != std::string::npos) {
        return std::pair{current, "option '" + name + "' doesn't allow an argument"};
      }
      if (option->get_expected_max() > 0 && equals == std::string::npos) ++i;
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      // A cluster of short options; one that takes a value takes the rest
      // of the word, or the next word.
      for (std::size_t at = 1; at < arg.size(); ++at) {
        const CLI::Option* option = FindOption(current, std::string("-") + arg[at]);
        if (option == nullptr) break;
        if (option->get_expected_max() > 0) {
          if (at + 1 == arg.size()) ++i;
          break;
        }
      }
      continue;
    }
    auto commands = current->get_subcommands([](const CLI::App*) { return true; });
    if (commands.empty()) continue;
    const CLI::App* chosen = nullptr;
    for (const CLI::App* command : commands) {
      if (command->get_name() == arg) chosen = command;
    }
    if (chosen == nullptr) {
      std::string message = "unknown command '" + arg + "'";
      const std::string nearest = Nearest(current, arg);
      if (!nearest.empty()) message += "; did you mean '" + nearest + "'?";
      return std::pair{current, message};
    }
    current = chosen;
  }
  return std::nullopt;
}

// Everything written to standard output must have arrived.
int CheckOutput(const CLI::App* app, int code) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return code;
  const int error = cli::StandardOutputError() != 0 ? cli::StandardOutputError() : errno;
  std::string message = "cannot write to standard output";
  if (error != 0) message += std::string(": ") + std::strerror(error);
  cli::Fail(FullName(app), message, cli::kExitRefused);
  // A difference is a result too: lost, it is no longer one.
  return code == cli::kExitOk || code == cli::kExitDiffers ? cli::kExitRefused : code;
}

}  // namespace

int main(int argc, char** argv) {
  cli::WatchStandardOutput();
  CLI::App app(
      "Service tool for the PLM730K printer: setting files, printer replies,\n"
      "the print energy table, the printer link and the plane converter.",
      "tessera-cli");
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag(
      "--version",
      std::string("tessera-cli (tessera) ") + TESSERA_VERSION + "\n" + platform::kToolVersion,
      "show the version and exit");
  bool verbose = false;
  app.add_flag("-v,--verbose", verbose,
               "write diagnostic lines to stderr (as TESSERA_DEBUG=1 does)");
  std::optional<std::string> language;
  app.add_option("--lang", language,
                 "the language of the printer's messages, results and labels (default: "
                 "$TESSERA_LANG, else the locale: ja for ja_*, C or none, en for any other)")
      ->type_name("ja|en")
      ->check(CLI::IsMember({"ja", "en"}));
  app.require_subcommand(1);
  // -v may also follow the subcommand.
  app.fallthrough();
  // Commands that say nothing of their own exit statuses inherit the table.
  app.footer(kExitStatus);

  auto commands = cli::Commands();
  std::sort(commands.begin(), commands.end(), [](const cli::Command& a, const cli::Command& b) {
    return std::string(a.name) < std::string(b.name);
  });
  std::vector<std::pair<CLI::App*, cli::Action>> actions;
  for (const cli::Command& command : commands) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    actions.emplace_back(sub, command.setup(*sub));
  }
  app.footer(std::string("Run 'tessera-cli COMMAND --help' for the arguments of a command.\n"
                         "The print queue of printer commands defaults to lp(1)'s: $LPDEST,\n"
                         "$PRINTER, lpoptions -d, then the spooler's default destination.\n\n") +
             kExitStatus +
             "\nManual pages: tessera-cli(1) and one a command (tessera-cli-receive(1), ...).\n"
             "The README, the JSON documents and the changelog: " +
             platform::kDocumentationDir);

  // The manual pages and the bash completion, made from these definitions
  // by the build: --write-reference DIR README SECTIONS DATE (not for users).
  if (argc == 6 && std::string(argv[1]) == "--write-reference") {
    const cli::ReferenceSources sources{argv[3], argv[4], kExitStatus, argv[5], TESSERA_VERSION};
    return cli::WriteReference(app, argv[2], sources) ? cli::kExitOk : cli::kExitRefused;
  }

  // "tessera-cli help [COMMAND]" as a spelling of --help.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "help") {
    args.erase(args.begin());
    args.emplace_back("--help");
  }
  if (auto fault = LineFault(app, args)) return UsageFailure(fault->first, fault->second);
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first

  CLI::App* chosen = &app;
  try {
    app.parse(args);
    chosen = Innermost(app);
    if (verbose) setenv("TESSERA_DEBUG", "1", 1);
    // Before any command makes a text. A missing catalogue is no reason to
    // stop: the texts are then Japanese, and stderr says why.
    if (auto chosen_language = platform::ChooseLanguage(language); !chosen_language) {
      cli::Fail("", chosen_language.error().detail, cli::kExitOk);
    }
    for (auto& [sub, action] : actions) {
      if (!sub->parsed()) continue;
      int code = action();
      return CheckOutput(chosen, code);
    }
    return UsageFailure(&app, "no command given");
  } catch (const CLI::CallForHelp&) {
    chosen = Innermost(app);
    std::fputs(app.help().c_str(), stdout);
    return CheckOutput(chosen, cli::kExitOk);
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return CheckOutput(&app, cli::kExitOk);
  } catch (const CLI::ParseError& e) {
    CLI::App* failed = Innermost(app);
    const bool no_command = failed->get_require_subcommand_min() > 0 &&
                            failed->get_subcommands().empty() &&
                            std::string(e.what()).find("ubcommand") != std::string::npos;
    std::string message = no_command ? "no command given" : e.what();
    const std::string extra = "The following argument was not expected: ";
    if (message.rfind(extra, 0) == 0) message = "unknown argument " + message.substr(extra.size());
    return UsageFailure(failed, message);
  } catch (const cli::UsageError& e) {
    return UsageFailure(chosen, e.what());
  } catch (const std::exception& e) {
    return cli::Fail(FullName(chosen), e.what(), cli::kExitRefused);
  }
}
