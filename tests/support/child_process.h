// Running a program as a test's child: its exit status and what it wrote to
// stdout and stderr, each kept apart.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ChildOptions {
  // Changes to the environment the child inherits: "NAME=VALUE" sets,
  // "NAME" alone removes.
  std::vector<std::string> env;
  std::string input;                       // standard input (empty: nothing, end of file at once)
  std::filesystem::path cwd;               // empty: the test's own
  std::optional<std::string> stdout_file;  // write stdout there instead (e.g. /dev/full)
};

struct ChildResult {
  // Exit status; 128 + the signal when a signal ended it; -1 when it could
  // not be started.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up in PATH when it has no slash) with argv and waits
// for it to end.
ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Runs `command` with /bin/sh -c.
ChildResult RunShell(const std::string& command, const ChildOptions& options = {});

}  // namespace testing_support
