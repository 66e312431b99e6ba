#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

int Fail(const std::string& name, const std::string& message, int code) {
  std::fprintf(stderr, "tessera-cli %s: %s\n", name.c_str(), message.c_str());
  return code;
}

}  // namespace cli

namespace {

void PrintOverview(std::FILE* out) {
  std::fprintf(out,
               "usage: tessera-cli COMMAND [ARGS...]\n"
               "       tessera-cli COMMAND --help\n\n"
               "Service tool for the PLM730K printer: setting files, printer replies,\n"
               "the print energy table, the printer link and the plane converter.\n\n"
               "commands:\n");
  auto commands = cli::Commands();
  std::sort(commands.begin(), commands.end(), [](const cli::Command& a, const cli::Command& b) {
    return std::string(a.name) < std::string(b.name);
  });
  for (const cli::Command& command : commands) {
    std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintOverview(stderr);
    return cli::kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintOverview(stdout);
    return cli::kExitOk;
  }
  for (const cli::Command& command : cli::Commands()) {
    if (args[0] == command.name) {
      try {
        return command.run(args);
      } catch (const std::exception& e) {
        return cli::Fail(args[0], e.what(), cli::kExitRefused);
      }
    }
  }
  std::fprintf(stderr, "tessera-cli: unknown command '%s' (see tessera-cli --help)\n",
               args[0].c_str());
  return cli::kExitUsage;
}
