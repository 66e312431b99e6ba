// The manual pages and the bash completion of tessera-cli, made from the
// same CLI11 definitions that parse its command line, so that neither can
// miss a command or an option.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace cli {

// The manual page of a command: "tessera-cli-receive" for receive,
// "tessera-cli" for the program itself.
std::string ManualPage(const CLI::App& command);

// What a command's own --help says about it (see Describe), else its
// one-line summary.
std::string DescriptionOf(const CLI::App& command);

struct ReferenceSources {
  std::string readme;      // path of cli/README.md: each page quotes its command's JSON documents
  std::string sections;    // path of the hand-written sections of tessera-cli(1), "[name]" + roff
  std::string exit_table;  // the exit statuses of commands that name none of their own
  std::string date;        // the pages' date, e.g. "December 2026"
  std::string version;     // the package version
};

// Writes DIR/man1/tessera-cli.1, DIR/man1/tessera-cli-COMMAND.1 for every
// command and DIR/completion/tessera-cli; reports to stderr and returns
// false when a file cannot be read or written.
bool WriteReference(const CLI::App& app, const std::string& dir, const ReferenceSources& sources);

}  // namespace cli
