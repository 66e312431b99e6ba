// tessera-cli subcommands. Each cmd_*.cpp registers its commands with
// TESSERA_CLI_COMMAND; main() builds one CLI11 parser from them, so every
// subcommand shares the same syntax (GNU style: --name=VALUE, -- ends the
// options), help layout, -v/--verbose and exit statuses.
//
// A command's setup declares its arguments on its CLI11 subcommand, binding
// them to storage the returned action owns, and returns the action; main()
// runs the action of the subcommand given once the whole line is parsed,
// then checks that standard output took everything written to it.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace cli {

// Exit statuses by class, the same for every subcommand.
inline constexpr int kExitOk = 0;           // the command did what it was asked
inline constexpr int kExitRefused = 1;      // input refused, an NG or damaged result, output lost
inline constexpr int kExitUsage = 2;        // wrong arguments
inline constexpr int kExitUnreachable = 3;  // no such queue, no spooler, no device, link failure
inline constexpr int kExitNoAnswer = 4;     // the printer did not answer in time
// Settings compared and found to differ (diff, receive --diff), as diff(1)
// tells a difference from trouble; 1 stays "refused" for every command.
inline constexpr int kExitDiffers = 5;

// Runs the parsed command; returns its exit status.
using Action = std::function<int()>;

struct Command {
  const char* name;     // the subcommand, e.g. "encode"
  const char* summary;  // one line for the overview
  // Declares the subcommand's arguments on `command` and returns its action.
  Action (*setup)(CLI::App& command);
};

std::vector<Command>& Commands();

// Sets what `command`'s own --help says about it; the overview keeps
// showing its one-line summary (its CLI11 description).
void Describe(CLI::App& command, std::string text);

struct Registrar {
  explicit Registrar(Command command) { Commands().push_back(command); }
};

// Prints "tessera-cli NAME: MESSAGE" to stderr and returns `code`.
int Fail(const std::string& name, const std::string& message, int code);

// Thrown by an action for a usage error the parser cannot see (two options
// that belong together, a value of the wrong form): main() prints it with
// the subcommand's usage line and exits with kExitUsage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace cli

#define TESSERA_CLI_CONCAT_(a, b) a##b
#define TESSERA_CLI_CONCAT(a, b) TESSERA_CLI_CONCAT_(a, b)
#define TESSERA_CLI_COMMAND(name, summary, setup)                          \
  static const ::cli::Registrar TESSERA_CLI_CONCAT(registrar_, __LINE__) { \
    ::cli::Command { name, summary, setup }                                \
  }
