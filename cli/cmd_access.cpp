// tessera-cli access-code: changes the access codes that guard the detail
// window and the counter reset. The codes are kept only as salted slow
// hashes in the access code store (an installation's is root's, in
// /etc/tessera); the current code must be given first, and wrong ones make
// every later try of the user wait.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "cli/command.h"
#include "platform/paths.h"
#include "protocol/access_codes.h"

#include <termios.h>

namespace {

using protocol::AccessCodeKind;

// The option parser writes into this after SetupAccessCode has returned, and Set reads it only
// when the action runs.
struct SetArgs {
  std::string which;  // "detail" or "counter"
};

// One line from standard input; from a terminal without echo.
std::optional<std::string> ReadCode(const char* prompt) {
  // Piped input gets neither a prompt nor any terminal call; the lines are simply read in turn.
  const bool terminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    // The saved settings are kept whole for the restore below. Only ECHO is cleared in the copy,
    // so line editing such as backspace still works while the code is typed.
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  // False only when the input ends before a character is read. An empty line counts as an answer
  // and comes back as an empty string, not as nullopt.
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    // Restored before the return for a failed read too, or the shell would be left without echo.
    // The newline stands in for the Enter key, which was not echoed either.
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!got) return std::nullopt;
  // Lines piped from a file with CR LF ends keep the CR after getline: "1234\r" becomes "1234".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int Set(const SetArgs& args) {
  const char* name = "access-code set";
  const AccessCodeKind kind =
      args.which == "detail" ? AccessCodeKind::kDetail : AccessCodeKind::kCounter;
  const protocol::AccessCodes codes = protocol::AccessCodes::ForThisProgram();
  // One store for every user: only root changes an installation's.
  if (platform::IsInstalledLayout() && geteuid() != 0) {
    return cli::Fail(name,
                     "the access codes of this installation are kept for every user in " +
                         platform::AccessCodeStore().string() +
                         "; only root may change them (sudo tessera-cli access-code set " +
                         args.which + ")",
                     cli::kExitRefused);
  }

  const auto current = ReadCode("current access code: ");
  if (!current) return cli::Fail(name, "no current code given", cli::kExitRefused);
  for (;;) {
    const protocol::AccessTry tried = codes.Try(kind, *current);
    if (tried.outcome == protocol::AccessTry::Outcome::kWait) {
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(tried.wait).count();
      std::fprintf(stderr, "%s: waiting %lld s after wrong codes\n", name,
                   static_cast<long long>(seconds));
      std::this_thread::sleep_for(tried.wait);
      continue;
    }
    if (tried.outcome == protocol::AccessTry::Outcome::kNotRecorded) {
      return cli::Fail(name, "the tries cannot be recorded: " + tried.detail, cli::kExitRefused);
    }
    if (tried.outcome == protocol::AccessTry::Outcome::kWrong) {
      return cli::Fail(name, "the current code does not match", cli::kExitRefused);
    }
    break;
  }
  const auto code = ReadCode("new access code (1 to 20 characters): ");
  const auto again = ReadCode("the new code again: ");
  if (!code || !again) return cli::Fail(name, "no new code given", cli::kExitRefused);
  if (*code != *again) return cli::Fail(name, "the two new codes differ", cli::kExitRefused);
  if (auto stored = codes.Set(kind, *code); !stored) {
    return cli::Fail(name, stored.error().detail, cli::kExitRefused);
  }
  std::printf("the %s access code was changed (%s)\n", args.which.c_str(),
              codes.file().string().c_str());
  return cli::kExitOk;
}

cli::Action SetupAccessCode(CLI::App& command) {
  cli::Describe(command,
                "The access codes of the detail window and of the counter reset. They are\n"
                "kept only as salted slow hashes in AccessCode.dat, one store for every user:\n"
                "in an installation /etc/tessera/AccessCode.dat, which only root may change\n"
                "(sudo tessera-cli access-code set ...). After a wrong code every later try\n"
                "of the user waits: 1 s, then twice as long each time, up to 60 s.");
  command.require_subcommand(1);
  command.footer(
      "Exit status: 0 changed, 1 wrong current code or new code refused,\n"
      "2 wrong arguments.");
  auto set = std::make_shared<SetArgs>();
  CLI::App* set_command = command.add_subcommand("set", "change one access code");
  cli::Describe(*set_command,
                "Asks for the current code, then twice for the new one (1 to 20 characters),\n"
                "on the terminal without echo, or one a line from standard input.");
  set_command->add_option("WHICH", set->which, "detail or counter")
      ->required()
      ->check(CLI::IsMember({"detail", "counter"}));
  return [=] { return Set(*set); };
}

}  // namespace

TESSERA_CLI_COMMAND("access-code", "change the access codes of the detail window and counter reset",
                    SetupAccessCode);
