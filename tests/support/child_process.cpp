/*
 * Starts a program with posix_spawnp, feeds its standard input, collects its outputs through pipes
 * and turns the way it ended into one status number. RunChild prepares pipes, arguments and
 * environment, then serves the three pipes from one poll loop and reaps the child only after that
 * loop. RunShell is the same path with /bin/sh in front.
 */
#include "support/child_process.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <spawn.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace testing_support {
namespace {

// The parent's environment with `changes` applied.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  // The map keeps one value per name, so a change replaces the inherited entry and the last change
  // to a name wins.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const std::string& change : changes) {
    const std::size_t equals = change.find('=');
    if (equals == std::string::npos) {
      variables.erase(change);
    } else {
      variables[change.substr(0, equals)] = change.substr(equals + 1);
    }
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : variables) list.push_back(name + "=" + value);
  return list;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until the spawn. The null at the end marks where the list stops.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildResult result;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's ends out of the child; holding the write end of its own
  // stdin, it would never see end of file. The dup2 copies lose the flag and stay open.
  if (pipe2(in, O_CLOEXEC) != 0) return result;
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  if (options.stdout_file) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The actions run in order, so a relative stdout_file was already opened from the test's own
  // folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<std::string> args = argv;
  std::vector<std::string> env = Environment(options.env);
  std::vector<char*> arg_pointers = Pointers(args);
  std::vector<char*> env_pointers = Pointers(env);
  pid_t child = -1;
  // posix_spawnp looks PATH up in the parent's environment, which is what
  // a test means.
  const int spawned = posix_spawnp(&child, arg_pointers[0], &actions, nullptr, arg_pointers.data(),
                                   env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends, or its own open write ends would keep the reads below
  // from ever reaching end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The error is the return value, not errno; status keeps its -1.
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    result.err = std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned);
    return result;
  }

  // Feed stdin and drain both outputs together, so that no pipe fills up.
  std::size_t fed = 0;
  if (options.input.empty()) close(in[1]), in[1] = -1;
  // A blocking write of a large input could stall here while the child waits for its output to be
  // read.
  if (in[1] >= 0) fcntl(in[1], F_SETFL, O_NONBLOCK);
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // The loop lasts until both outputs reach end of file. poll skips entries whose descriptor is
  // -1.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(fds[2].fd, options.input.data() + fed, options.input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n < 0 || fed == options.input.size()) {
        // Closing this end is what tells the child its input is over.
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  // A child may close its outputs with input still unread; this end must close before the wait, or
  // a child reading to end of file would never exit.
  if (fds[2].fd >= 0) close(fds[2].fd);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by signal 9 gives 137, as a shell would report it.
  result.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                  : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                        : -1;
  return result;
}

// A command that is not found gives the shell's 127 here, not -1.
ChildResult RunShell(const std::string& command, const ChildOptions& options) {
  return RunChild({"/bin/sh", "-c", command}, options);
}

}  // namespace testing_support
