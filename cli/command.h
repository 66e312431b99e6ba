// tessera-cli subcommands. Each cmd_*.cpp registers its commands with
// TESSERA_CLI_COMMAND; main() dispatches on the first argument.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Exit codes every subcommand keeps to.
inline constexpr int kExitOk = 0;       // the command did what it was asked
inline constexpr int kExitRefused = 1;  // input refused (bad file, NG reply, damaged file)
inline constexpr int kExitUsage = 2;    // wrong arguments

struct Command {
  const char* name;     // first argument, e.g. "encode"
  const char* summary;  // one line for the overview
  // args[0] is the command name; returns an exit code.
  int (*run)(const std::vector<std::string>& args);
};

std::vector<Command>& Commands();

struct Registrar {
  explicit Registrar(Command command) { Commands().push_back(command); }
};

// Prints "tessera-cli NAME: MESSAGE" to stderr and returns `code`.
int Fail(const std::string& name, const std::string& message, int code);

}  // namespace cli

#define TESSERA_CLI_CONCAT_(a, b) a##b
#define TESSERA_CLI_CONCAT(a, b) TESSERA_CLI_CONCAT_(a, b)
#define TESSERA_CLI_COMMAND(name, summary, run)                            \
  static const ::cli::Registrar TESSERA_CLI_CONCAT(registrar_, __LINE__) { \
    ::cli::Command { name, summary, run }                                  \
  }
