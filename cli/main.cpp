#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"

#include <CLI/CLI.hpp>

namespace {
std::map<const CLI::App*, std::string>& Details();
}  // namespace

namespace cli {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

void Describe(CLI::App& command, std::string text) { Details()[&command] = std::move(text); }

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
  static std::map<const CLI::App*, std::string> details;
  return details;
}

constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kLeftColumn = 26;

// "  LEFT   TEXT" with TEXT wrapped at word boundaries into the right column.
std::string Columns(const std::string& left, const std::string& text) {
  std::string out = "  " + left;
  std::size_t column = out.size();
  auto indent = [&] {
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
    if (!first && column + 1 + word.size() > kHelpWidth) {
      out += "\n";
      column = 0;
      indent();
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
    auto details = Details().find(app);
    out += "\n" + (details != Details().end() ? details->second : app->get_description()) + "\n";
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
    return out;
  }

  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    if (positional) return option->get_name(true, false);
    std::string names = option->get_name(false, true);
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
    return (option->get_lnames().empty() ? " " : "=") + type;
  }
};

// The subcommand the line reached last ("energy import" within "energy").
CLI::App* Innermost(CLI::App& app) {
  CLI::App* current = &app;
  for (;;) {
    auto chosen = current->get_subcommands();
    if (chosen.empty()) return current;
    current = chosen.front();
  }
}

std::string FullName(const CLI::App* app) {
  std::string name;
  for (; app != nullptr && app->get_parent() != nullptr; app = app->get_parent()) {
    name = app->get_name() + (name.empty() ? "" : " ") + name;
  }
  return name;
}

int UsageFailure(const CLI::App* app, const std::string& message) {
  const std::string name = FullName(app);
  const std::string prefix = name.empty() ? "tessera-cli" : "tessera-cli " + name;
  std::fprintf(stderr, "%s: %s\n", prefix.c_str(), message.c_str());
  const std::string usage = HelpFormatter().make_usage(app, prefix);
  std::fprintf(stderr, "%sTry '%s --help'.\n", usage.c_str(), prefix.c_str());
  return cli::kExitUsage;
}

// Everything written to standard output must have arrived.
int CheckOutput(const CLI::App* app, int code) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return code;
  const int error = errno;
  std::string message = "cannot write to standard output";
  if (error != 0) message += std::string(": ") + std::strerror(error);
  cli::Fail(FullName(app), message, cli::kExitRefused);
  // A difference is a result too: lost, it is no longer one.
  return code == cli::kExitOk || code == cli::kExitDiffers ? cli::kExitRefused : code;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Service tool for the PLM730K printer: setting files, printer replies,\n"
      "the print energy table, the printer link and the plane converter.",
      "tessera-cli");
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", std::string("tessera-cli ") + TESSERA_VERSION,
                       "show the version and exit");
  bool verbose = false;
  app.add_flag("-v,--verbose", verbose,
               "write diagnostic lines to stderr (as TESSERA_DEBUG=1 does)");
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
             kExitStatus);

  // "tessera-cli help [COMMAND]" as a spelling of --help.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "help") {
    args.erase(args.begin());
    args.emplace_back("--help");
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first

  CLI::App* chosen = &app;
  try {
    app.parse(args);
    chosen = Innermost(app);
    if (verbose) setenv("TESSERA_DEBUG", "1", 1);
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
