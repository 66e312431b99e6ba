// queue add: makes the CUPS print queue of a plugged-in PLM730K, as
// installing its driver would, with lpadmin. CUPS itself decides who may:
// root and the members of its SystemGroup (lpadmin on Debian), known by
// their peer credentials on the local socket. Where it refuses (another
// user, a spooler that cannot be reached), the command to give an
// administrator is printed instead.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/command.h"
#include "cli/printer.h"
#include "platform/container_id.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "wirelet/probe.h"

#include <CLI/CLI.hpp>
#include <spawn.h>

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that the child
// gets this process's environment.
extern char** environ;

namespace {

constexpr char kName[] = "queue add";
constexpr char kDefaultQueue[] = "PLM730K";
constexpr char kPpdFile[] = "norv-plm730k.ppd";
constexpr char kDescription[] = "NORV PLM730K";
// By its Debian path: an ordinary user's PATH has no /usr/sbin.
constexpr char kLpadmin[] = "/usr/sbin/lpadmin";

struct AddArgs {
  std::optional<std::string> name;
  std::optional<std::string> serial;
  bool all = false;
  bool print = false;
};

// The identification texts the transport accepts (its wirelet.ini).
std::vector<std::string> AcceptedTexts() {
  const std::filesystem::path ini = platform::ProgramFolder() / "wirelet.ini";
  std::vector<std::string> texts;
  // Looks up device001 to device010. A gap in the numbering is skipped and does not end the
  // search.
  for (unsigned i = 1; i <= 10; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "device%03u", i);
    std::string text = platform::GetProfileString(ini, "DEVICE", key, "", 254);
    // A missing key and an empty one both read as "". Neither may enter the list, or a printer
    // that reports an empty identification would match it.
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return texts;
}

// Queue names as lpadmin takes them: at most 127 bytes, no blanks, control
// characters, "/", "\", "?", "#", quotes.
bool ValidQueueName(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  for (char letter : name) {
    // Without the cast, the bytes of a UTF-8 name could be negative and would be refused as if
    // they were control characters. The length limit above counts bytes too, so such a name may
    // hold fewer than 127 characters.
    const auto c = static_cast<unsigned char>(letter);
    if (c <= ' ' || c == 0x7F || std::strchr("/\\?#'\"", c) != nullptr) return false;
  }
  return true;
}

std::string ShellQuoted(const std::string& word) {
  // An empty word starts out as not plain and comes back as '', since unquoted it would vanish
  // from the command line.
  bool plain = !word.empty();
  for (char letter : word) {
    const auto c = static_cast<unsigned char>(letter);
    if (std::isalnum(c) == 0 && std::strchr("-_./:=@%+,", c) == nullptr) plain = false;
  }
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Makes text for a person to paste into a shell. RunQuietly takes the separate words instead, so
// quoting plays no part when the command is run from here.
std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) line += (line.empty() ? "" : " ") + ShellQuoted(word);
  return line;
}

struct Run {
  int status = -1;  // exit status; -1 when it could not be started
  std::string errors;
};

// Runs argv (argv[0] a path) without a shell and without a terminal (its own
// session), so that lpadmin cannot stop to ask for a password; its stderr
// is kept.
Run RunQuietly(const std::vector<std::string>& argv) {
  Run run;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  pid_t child = -1;
  const int rc = posix_spawn(&child, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    run.errors = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
    return run;
  }
  char buffer[512];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.errors.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  while (!run.errors.empty() && (run.errors.back() == '\n' || run.errors.back() == ' ')) {
    run.errors.pop_back();
  }
  return run;
}

// `serial` as a part of a queue name: each byte a queue name may not hold
// (nor "@", which names a destination on another host) becomes "_".
std::string SafeSerial(std::string serial) {
  for (char& letter : serial) {
    const auto c = static_cast<unsigned char>(letter);
    if (c <= ' ' || c == 0x7F || std::strchr("/\\?#'\"@", c) != nullptr) letter = '_';
  }
  return serial;
}

// The queues of the spooler, and the names this run has given, by which
// a new queue is named and a printer with a queue is known.
struct Spooler {
  std::vector<platform::PrintQueue> queues;
  std::vector<std::string> made;

  const platform::PrintQueue* Serving(const std::string& uri) const {
    const auto wanted = platform::ContainerIdFromDeviceUri(uri);
    for (const platform::PrintQueue& queue : queues) {
      if (queue.make_and_model == kDescription &&
          platform::ContainerIdFromDeviceUri(queue.device_uri) == wanted) {
        return &queue;
      }
    }
    return nullptr;
  }
  // The queue, or a name of this run, that takes `name` (CUPS's names
  // match without regard to case): its name and device URI; nothing when
  // `name` is free.
  std::optional<std::pair<std::string, std::string>> Holder(const std::string& name) const {
    for (const platform::PrintQueue& queue : queues) {
      if (platform::EqualsIgnoringCase(queue.name, name)) {
        return std::make_pair(queue.name, queue.device_uri);
      }
    }
    for (const std::string& taken : made) {
      if (platform::EqualsIgnoringCase(taken, name))
        return std::make_pair(taken, "given to another printer just now");
    }
    return std::nullopt;
  }
};

// Makes (or prints the command of) the queue of one printer; its line on
// stdout, or why not on stderr. `advised`: the administrator's note was
// given already.
int AddOne(const AddArgs& a, const wirelet::PresentPrinter& printer, Spooler& spooler,
           bool& advised) {
  // The URI as CUPS's usb backend writes it, or the queue never finds its
  // printer when it prints.
  const std::string uri = platform::CupsUsbUri(printer.make, printer.model, printer.serial);
  // A queue that already leads to this printer is kept; a name that is
  // taken by another queue is not overwritten.
  if (const platform::PrintQueue* queue = spooler.Serving(uri)) {
    std::printf("print queue '%s' already serves the PLM730K %s\n", queue->name.c_str(),
                uri.c_str());
    return cli::kExitOk;
  }
  std::string name = a.name.value_or(kDefaultQueue);
  if (!a.name && spooler.Holder(name) && !printer.serial.empty()) {
    name = (std::string(kDefaultQueue) + "-" + SafeSerial(printer.serial)).substr(0, 127);
  }
  if (const auto holder = spooler.Holder(name)) {
    const std::string taken =
        "a print queue named '" + holder->first + "' exists already (" + holder->second + ")";
    if (a.all) {
      return cli::Fail(kName, "no queue made for the PLM730K " + uri + ": " + taken,
                       cli::kExitRefused);
    }
    return cli::Fail(kName, taken + "; choose another name with --name", cli::kExitRefused);
  }
  spooler.made.push_back(name);

  const std::filesystem::path ppd = platform::ProgramFolder() / kPpdFile;
  const std::vector<std::string> command = {kLpadmin, "-p", name,         "-E", "-v",
                                            uri,      "-P", ppd.string(), "-D", kDescription};
  if (a.print) {
    std::printf("%s\n", CommandLine(command).c_str());
    return cli::kExitOk;
  }
  const Run run = RunQuietly(command);
  if (run.status != 0) {
    std::fprintf(stderr, "tessera-cli %s: lpadmin could not make the print queue '%s'%s%s\n", kName,
                 name.c_str(), run.errors.empty() ? "" : ": ", run.errors.c_str());
    if (!advised) std::fprintf(stderr, "As root or a member of the group lpadmin, run:\n");
    advised = true;
    std::fflush(stderr);
    std::printf("%s\n", CommandLine(command).c_str());
    std::fflush(stdout);
    return cli::kExitRefused;
  }
  std::printf("print queue '%s' made for the PLM730K %s\n", name.c_str(), uri.c_str());
  return cli::kExitOk;
}

int Add(const AddArgs& a) {
  if (a.name && !ValidQueueName(*a.name)) {
    throw cli::UsageError("'" + *a.name +
                          "' cannot name a print queue (no blanks, control characters, "
                          "/ \\ ? # or quotes; at most 127 bytes)");
  }
  auto present = wirelet::ListPresentPrinters();
  if (!present) return cli::Fail(kName, present.error().detail, cli::kExitUnreachable);
  const std::vector<std::string> accepted = AcceptedTexts();
  std::vector<const wirelet::PresentPrinter*> found;
  std::vector<const wirelet::PresentPrinter*> denied;
  for (const wirelet::PresentPrinter& printer : present.value()) {
    if (printer.denied) denied.push_back(&printer);
    if (printer.device_uri.empty()) continue;
    bool listed = false;
    for (const std::string& text : accepted) listed = listed || text == printer.identification;
    if (!listed || (a.serial && printer.serial != *a.serial)) continue;
    found.push_back(&printer);
  }
  if (found.empty()) {
    if (!denied.empty()) {
      return cli::Fail(kName,
                       "a USB printer is plugged in (" + denied.front()->name +
                           "), but this user may not open it (permission denied). " +
                           cli::kNoAccessAdvice,
                       cli::kExitUnreachable);
    }
    return cli::Fail(kName,
                     a.serial ? "no PLM730K with serial number '" + *a.serial + "' is plugged in"
                              : std::string("no PLM730K is plugged in"),
                     cli::kExitUnreachable);
  }
  if (found.size() > 1 && !a.all) {
    std::string serials;
    for (const auto* printer : found) serials += " " + printer->serial;
    throw cli::UsageError(std::to_string(found.size()) + " PLM730K are plugged in (serial numbers" +
                          serials + "); choose one with --serial, or take all with --all");
  }
  // By serial number, so that the same printers get the same names.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto* x, const auto* y) { return x->serial < y->serial; });

  const std::filesystem::path ppd = platform::ProgramFolder() / kPpdFile;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ppd, ec)) {
    return cli::Fail(kName, "the driver file " + ppd.string() + " is missing", cli::kExitRefused);
  }
  // Without the spooler's list lpadmin still tries, and says why it cannot.
  Spooler spooler;
  if (auto queues = platform::ListPrintQueues()) spooler.queues = std::move(queues).value();
  int status = cli::kExitOk;
  bool advised = false;
  for (const wirelet::PresentPrinter* printer : found) {
    status = std::max(status, AddOne(a, *printer, spooler, advised));
  }
  return status;
}

cli::Action SetupQueue(CLI::App& command) {
  cli::Describe(command, "Print queues for the PLM730K.");
  command.require_subcommand(1);
  auto add = std::make_shared<AddArgs>();
  CLI::App* add_command =
      command.add_subcommand("add", "make the print queue of a plugged-in PLM730K");
  cli::Describe(*add_command,
                "Finds the PLM730K plugged in over USB and makes its CUPS print queue with\n"
                "lpadmin: its USB device URI, the driver \"NORV PLM730K\" (the PPD of the\n"
                "program folder), enabled. A queue that already leads to the printer is kept.\n"
                "The queue is named PLM730K, or PLM730K-SERIAL when that name is taken.\n"
                "With --all, the same for every PLM730K plugged in, one line each.\n"
                "Root and the members of the group lpadmin may; for anyone else, or when\n"
                "lpadmin fails, the command to give an administrator is printed on standard\n"
                "output.");
  CLI::Option* name =
      add_command
          ->add_option("--name", add->name,
                       "the queue's name (default PLM730K, or PLM730K-SERIAL when taken)")
          ->type_name("NAME");
  CLI::Option* serial = add_command
                            ->add_option("--serial", add->serial,
                                         "the printer's serial number, when several are plugged in")
                            ->type_name("SERIAL");
  add_command
      ->add_flag("--all", add->all,
                 "a queue for every PLM730K plugged in that has none, named as above")
      ->excludes(name)
      ->excludes(serial);
  add_command->add_flag("--print", add->print, "print the lpadmin command instead of running it");
  add_command->footer(
      "Exit status: 0 made, or kept where it was there already (--print: printed), 1 a queue\n"
      "not made (its lpadmin command printed), 2 wrong arguments, 3 no PLM730K plugged in\n"
      "or the USB devices cannot be listed.");
  return [=] { return Add(*add); };
}

}  // namespace

TESSERA_CLI_COMMAND("queue", "print queues: add the queue of a plugged-in PLM730K", SetupQueue);
