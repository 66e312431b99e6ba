// plm730k-emulator: makes virtual PLM730Ks present on a fake USB bus and
// runs a command that sees them as real USB printers.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "emulator/control.h"
#include "emulator/state_file.h"
#include "emulator/usb_printer.h"
#include "platform/version.h"

#include <CLI/CLI.hpp>
#include <signal.h>

namespace {

// The name Reexec puts at the front of LD_PRELOAD. Preloaded looks for a shorter part of it, so
// the two have to be changed together.
constexpr const char* kPreload = "libumockdev-preload.so.0";
// Set just before the program runs itself again and removed in the forked child, so the command
// does not inherit it.
constexpr const char* kReexecMark = "PLM730K_EMULATOR_REEXEC";
// How long the command's group has to end after a signal before it is killed.
constexpr int kGraceSeconds = 3;

constexpr const char* kDescription =
    R"(Makes a virtual PLM730K label printer present as a USB printer (through
umockdev) and runs COMMAND with it; exits with COMMAND's status. Every
libusb program that COMMAND starts sees the printer as real hardware.
With --printers N or a repeated --serial there are several printers on
the one bus, each with its own settings, counters, sensors, log, faults
and state file; a claim of a printer's interface is exclusive, so a
second program that opens a printer in use finds it busy.
SIGINT, SIGTERM and SIGHUP go on to COMMAND's process group; whatever of it
is still running 3 s later (a program waiting in a USB call, or one that
ignores the signal) is killed, and the emulator ends.
Without COMMAND it runs until SIGINT, SIGTERM or the control command "quit",
and prints UMOCKDEV_DIR=... for programs started under umockdev-wrapper.)";

constexpr const char* kFooter =
    R"(Fault SPEC: NAME[=VALUE][,on=REQUEST[+REQUEST...]][,at=N][,times=N][,printer=S]
  requests: settings write sensor counter reset log start program
  at=N: the first N-1 matching requests pass, the fault applies from the Nth
  times=N: it applies to N requests, then it is gone (default: for good)
  silent            answer nothing           late=T        answer after T ms
  cut=K             only K bytes of a reply  split=N       reply in N reads
  split-at=K        reply in two reads, the second from byte K (from 0)
  split-boundary    settings reply in two reads, split where the extension
                    command starts
  unplug[=K]        vanish after K bytes     header        wrong header
  length            wrong length digits      range[=F]     field F out of range
  surplus, missing  a field too many / few   surplus-item, missing-item
  status-size       2-byte status reply      version=V     settings Version V
  no-extension      no extension block       clamp         values to clamp
  start-status=N    firmware start answered with status N (default 0), not
                    65 or 66; no program data is taken after it
  program-status=N  program data answered with status N (default 1); the
                    image is taken only when N is 0
  empty-log         log: the empty chunk at once, as with no log
  chunk=N           log: chunks of at most N data bytes (1..999, default 100)
  endless           log: never the empty chunk (always one more)
  stall[=K]         take K bytes (default 4096) of a program data command,
                    then no more: its write stays pending until cancelled,
                    unplugged or the fault is cleared (no on=, at=, times=)
  ignore-writes     take setting commands and keep the old values
  hold-writes[=K]   take K more bytes, then no more data: writes stay pending
                    until cancelled, unplugged or the fault is cleared (no
                    on=, at= or times=)
  printer=S         aim the fault at the printer with serial S (default:
                    every printer)
  e.g. --fault silent,on=log,times=2   --fault late=2500,on=settings
       --fault hold-writes=64   --fault header,on=log,at=3,times=1
       --fault split=2,on=log,at=2,times=1   --fault split-at=100,on=settings
       --printers 4 --fault ignore-writes,printer=NV730K0002

Control commands (one a line, each answered by one line "ok ..." or
"error: ..."):
  fault SPEC | faults [S] | clear [S] | sensor N VALUE|auto [S] |
  drift on|off | counter N VALUE [S] | status-width 1|4 | log TEXT |
  unplug [S] | plug [S] |
  received [hex] [S] (the last 16 commands: request:size, or with hex their
  first 64 bytes in hex, the terminating zero bytes included) |
  state [S] (JSON) | save | quit | help
S is a printer's serial number. Without one, a command that changes
things (fault, clear, sensor, counter, unplug, plug) applies to every
printer; one that reads (faults, received, state) answers "error: name a
printer: SERIAL..." when there are several. drift, status-width, log and
save are for every printer.

State file (with several printers, --state names a folder that holds
SERIAL.json for each; it is made when missing):
  {"format":"plm730k-emulator-state","version":1,
   "settings":{"main":"F0493;...","extension":"G0201;..."},
   "counters":[6 numbers],
   "firmware":{"active":"A","A":{"size":N,"crc32":"hex"},"B":{...}}}

Exit status: COMMAND's; 2 wrong arguments; 1 a state file or control socket
that cannot be used.

Manual page: plm730k-emulator(1). The README and the changelog: )";

// Help in the layout of GNU tools, with the command after "--".
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
    return "Usage: " + name + " [OPTION]... [-- COMMAND [ARG]...]\n";
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode /*mode*/) const override {
    std::string out = make_usage(app, name) + "\n" + app->get_description() + "\n\nOptions:\n";
    for (const CLI::Option* option : app->get_options()) {
      std::string left = "  " + option->get_name(false, true);
      for (std::size_t at = 0; (at = left.find(',', at)) != std::string::npos; at += 2) {
        left.replace(at, 1, ", ");
      }
      const std::string type = option->get_type_name();
      if (option->get_expected_max() > 0) left += " " + type.substr(0, type.find(':'));
      out += Wrapped(left, option->get_description());
    }
    return out + "\n" + app->get_footer() + "\n";
  }

 private:
  // LEFT, then TEXT wrapped at word boundaries in the column from 22 on.
  static std::string Wrapped(std::string left, const std::string& text) {
    constexpr std::size_t kColumn = 22;
    constexpr std::size_t kWidth = 79;
    std::string out;
    std::string line = std::move(left);
    if (line.size() + 1 >= kColumn) out = line + "\n", line.clear();
    line.append(kColumn - line.size(), ' ');
    std::istringstream words(text);
    std::string word;
    bool first = true;
    while (words >> word) {
      if (!first && line.size() + 1 + word.size() > kWidth) {
        out += line + "\n";
        line.assign(kColumn, ' ');
        first = true;
      }
      line += (first ? "" : " ") + word;
      first = false;
    }
    return out + line + "\n";
  }
};

constexpr int kMostPrinters = 32;

struct Args {
  emulator::UsbOptions usb;
  std::vector<std::string> serials;  // one a printer
  std::vector<emulator::AimedFault> faults;
  std::string state;
  std::string control;
  int status_width = 1;
  bool drift = true;
  std::vector<char*> command;
};

// Returns the exit code 2, so that ParseArgs can report a wrong option and end in one return
// statement.
int Usage(const std::string& message) {
  std::fprintf(stderr, "plm730k-emulator: %s\nTry 'plm730k-emulator --help'.\n", message.c_str());
  return 2;
}

// Judges by the environment variable alone. The substring test also accepts a full path, another
// version suffix or a place further back in a list of libraries.
bool Preloaded() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

// Runs this program again with umockdev's preload library, which must be
// loaded from the start to redirect /sys and /dev.
int Reexec(char** argv) {
  // This is already the second run and Preloaded still says no: running again would only come back
  // here, without end.
  if (std::getenv(kReexecMark) != nullptr) {
    std::fprintf(stderr, "plm730k-emulator: %s did not load\n", kPreload);
    return 1;
  }
  const char* old_preload = std::getenv("LD_PRELOAD");
  std::string preload = kPreload;
  // Libraries already listed stay, behind umockdev's: "liba.so" becomes
  // "libumockdev-preload.so.0:liba.so". The order counts, since a symbol resolves to the first
  // library that has it.
  if (old_preload != nullptr && *old_preload != '\0') preload += std::string(":") + old_preload;
  // A sanitizer runtime objects to a preload ahead of it unless told not to.
  const char* old_asan = std::getenv("ASAN_OPTIONS");
  std::string asan = old_asan != nullptr ? old_asan : "";
  // A setting the user has made is left alone; otherwise "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0".
  if (asan.find("verify_asan_link_order") == std::string::npos) {
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  }
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  setenv(kReexecMark, "1", 1);
  // /proc/self/exe is the running binary itself, whatever argv[0] says and without a search of
  // PATH. execv returns only when it fails.
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "plm730k-emulator: cannot run itself again: %s\n", std::strerror(errno));
  return 1;
}

// Parses the options before "--" (what follows is the command); returns
// the exit status when the line was answered or refused, -1 to go on.
int ParseArgs(int argc, char** argv, Args& args) {
  CLI::App app(kDescription, "plm730k-emulator");
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(std::string(kFooter) + platform::kDocumentationDir);
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag(
      "--version",
      std::string("plm730k-emulator (tessera) ") + TESSERA_VERSION + "\n" + platform::kToolVersion,
      "show the version and exit");
  // A flag given a value (--no-drift=1) is refused.
  app.option_defaults()->disable_flag_override();
  std::vector<std::string> serials;
  app.add_option("--serial", serials,
                 "USB serial number (default NV730K0001); repeated, one printer each")
      ->type_name("S");
  int printers = 0;
  app.add_option("--printers", printers,
                 "N printers (1..32) with the serials NV730K0001 to NV730K00NN")
      ->type_name("N")
      ->check(CLI::Range(1, kMostPrinters));
  app.add_option("--id", args.usb.device_id,
                 "IEEE 1284 identification (default " + args.usb.device_id + ")")
      ->type_name("TEXT");
  int interface_number = args.usb.interface_number;
  app.add_option("--interface", interface_number, "number of the printer interface (default 0)")
      ->type_name("N")
      ->check(CLI::Range(0, 255));
  const std::map<std::string, emulator::IdMode> modes = {
      {"both", emulator::IdMode::kBoth},
      {"standard", emulator::IdMode::kStandardOnly},
      {"interface", emulator::IdMode::kInterfaceOnly},
      {"never", emulator::IdMode::kNever}};
  std::string id_mode = "both";
  app.add_option("--id-mode", id_mode,
                 "GET_DEVICE_ID answered for the wIndex forms: both (default), standard, "
                 "interface, never")
      ->type_name("MODE")
      ->check(CLI::IsMember({"both", "standard", "interface", "never"}));
  app.add_option("--state", args.state,
                 "load the settings, counters and firmware slots from PATH (JSON) and save "
                 "them there at exit; with several printers PATH is a folder of SERIAL.json")
      ->type_name("PATH");
  app.add_option("--control", args.control, "accept line commands on a unix socket while running")
      ->type_name("SOCKET");
  std::vector<std::string> faults;
  app.add_option("--fault", faults,
                 "misbehave as SPEC says (may be repeated); ,printer=S: only printer S")
      ->type_name("SPEC");
  app.add_option("--status-width", args.status_width, "status replies of 1 (default) or 4 bytes")
      ->type_name("N")
      ->check(CLI::IsMember({1, 4}));
  bool no_drift = false;
  app.add_flag("--no-drift", no_drift, "keep temperatures and voltages still");

  // The command after "--" is not ours to parse.
  int options_end = 1;
  while (options_end < argc && std::string_view(argv[options_end]) != "--") ++options_end;
  if (options_end < argc) args.command.assign(argv + options_end + 1, argv + argc);
  std::vector<std::string> line(argv + 1, argv + options_end);
  if (std::find(line.begin(), line.end(), "--version") != line.end() && argc > 2) {
    const auto other = std::find_if(line.begin(), line.end(),
                                    [](const std::string& arg) { return arg != "--version"; });
    return Usage("unexpected argument '" + (other != line.end() ? *other : std::string("--")) +
                 "' with --version");
  }
  std::reverse(line.begin(), line.end());  // CLI11 takes them last first
  try {
    app.parse(line);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    const std::string extra = "The following argument was not expected: ";
    const std::string override = " was given a disallowed flag override";
    if (message.rfind(extra, 0) == 0) {
      message = "unknown argument " + message.substr(extra.size());
    } else if (message.size() > override.size() &&
               message.compare(message.size() - override.size(), override.size(), override) == 0) {
      message = "option '--" + message.substr(0, message.size() - override.size()) +
                "' doesn't allow an argument";
    }
    return Usage(message);
  }
  if (printers > 0 && !serials.empty()) return Usage("--printers and --serial exclude each other");
  if (printers > 0) {
    for (int i = 1; i <= printers; ++i) {
      std::string number = std::to_string(i);
      serials.push_back("NV730K" + std::string(4 - std::min<std::size_t>(4, number.size()), '0') +
                        number);
    }
  }
  if (serials.empty()) serials.push_back(args.usb.serial);
  if (serials.size() > kMostPrinters) {
    return Usage("at most " + std::to_string(kMostPrinters) + " printers");
  }
  if (serials.size() > 1) {
    // Each names its printer in commands and its state file in a folder.
    for (std::size_t i = 0; i < serials.size(); ++i) {
      const std::string& serial = serials[i];
      const bool plain = !serial.empty() && serial.size() <= 126 && serial.front() != '.' &&
                         serial.find_first_not_of(
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                             "0123456789._-") == std::string::npos;
      if (!plain) {
        return Usage("--serial '" + serial +
                     "': with several printers a serial is letters, digits, '.', '_' and '-'");
      }
      if (std::find(serials.begin(), serials.begin() + static_cast<long>(i), serial) !=
          serials.begin() + static_cast<long>(i)) {
        return Usage("--serial " + serial + " given twice");
      }
    }
  }
  args.serials = serials;
  for (const std::string& spec : faults) {
    auto fault = emulator::ParseAimedFault(spec);
    if (!fault) return Usage("--fault " + spec + ": " + fault.error().detail);
    const std::string& aimed = fault.value().printer;
    if (!aimed.empty() && std::find(serials.begin(), serials.end(), aimed) == serials.end()) {
      return Usage("--fault " + spec + ": no printer '" + aimed + "'");
    }
    args.faults.push_back(fault.value());
  }
  args.usb.interface_number = static_cast<std::uint8_t>(interface_number);
  args.usb.id_mode = modes.at(id_mode);
  args.drift = !no_drift;
  return -1;
}

// Whether this program's group is in the foreground of its terminal.
bool InForeground() { return isatty(STDIN_FILENO) != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Gives the controlling terminal to a process group (the command's, so
// that an interactive command can read from it, and back again).
bool HandTerminal(pid_t group) {
  // Asking while not in the foreground would stop this program.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &old);
  // When the terminal is taken back, the command's group still holds it, so this call comes from
  // the background and would raise SIGTTOU.
  const bool handed = tcsetpgrp(STDIN_FILENO, group) == 0;
  sigaction(SIGTTOU, &old, nullptr);
  return handed;
}

// Follows the shell's convention: a command that exits with 3 gives 3, one killed by SIGKILL (9)
// gives 137.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

int Run(Args& args) {
  // The signals are taken by sigwait below; they are blocked before any
  // thread starts, so every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&signals, sig);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &signals, &previous);

  // With several printers the state path is a folder of one file each.
  const bool several = args.serials.size() > 1;
  if (several && !args.state.empty()) {
    std::error_code error;
    std::filesystem::create_directories(args.state, error);
    if (!std::filesystem::is_directory(args.state)) {
      std::fprintf(stderr, "plm730k-emulator: --state %s: not a folder%s%s\n", args.state.c_str(),
                   error ? ": " : "", error ? error.message().c_str() : "");
      return 1;
    }
  }
  emulator::Testbed testbed;
  std::vector<std::unique_ptr<emulator::VirtualUsbPrinter>> printers;
  std::vector<emulator::ControlledPrinter> controlled;
  for (const std::string& serial : args.serials) {
    emulator::UsbOptions usb = args.usb;
    usb.serial = serial;
    printers.push_back(std::make_unique<emulator::VirtualUsbPrinter>(testbed, usb));
    std::string state = args.state;
    if (several && !state.empty()) state = (std::filesystem::path(state) / (serial + ".json"));
    controlled.push_back({printers.back().get(), state});
    emulator::PrinterModel& model = printers.back()->model();
    if (!state.empty()) {
      if (auto loaded = emulator::LoadState(model, state); !loaded) {
        std::fprintf(stderr, "plm730k-emulator: %s\n", loaded.error().detail.c_str());
        return 1;
      }
    }
    for (const emulator::AimedFault& fault : args.faults) {
      if (fault.printer.empty() || fault.printer == serial) model.AddFault(fault.fault);
    }
    model.SetStatusWidth(args.status_width);
    model.SetDrift(args.drift);
  }

  const bool has_command = !args.command.empty();
  emulator::Control control(controlled,
                            has_command ? std::function<void()>()
                                        : std::function<void()>([] { kill(getpid(), SIGTERM); }));
  emulator::ControlServer server(control);
  if (!args.control.empty()) {
    if (auto started = server.Start(args.control); !started) {
      std::fprintf(stderr, "plm730k-emulator: %s\n", started.error().detail.c_str());
      return 1;
    }
  }

  int code = 0;
  if (has_command) {
    args.command.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("plm730k-emulator: fork");
      return 1;
    }
    if (child == 0) {
      // A group of its own, so that a signal reaches whatever the command starts.
      setpgid(0, 0);
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      unsetenv(kReexecMark);
      execvp(args.command[0], args.command.data());
      const char message[] = "plm730k-emulator: cannot run the command\n";
      [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message, sizeof message - 1);
      _exit(127);
    }
    setpgid(child, child);
    const bool terminal = InForeground() && HandTerminal(child);
    // A signal goes to the command's group, which decides how to end; what
    // is left of the group after the grace period is killed, since a program
    // may sit in a USB call with its signals blocked, or ignore them.
    bool ending = false;
    timespec deadline{};
    while (true) {
      int sig = 0;
      if (!ending) {
        sigwait(&signals, &sig);
      } else {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left =
            (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
        if (left < 0) left = 0;
        const timespec wait{static_cast<time_t>(left / 1000000000LL),
                            static_cast<long>(left % 1000000000LL)};
        sig = sigtimedwait(&signals, nullptr, &wait);
        if (sig < 0) {
          if (errno == EAGAIN) {
            kill(-child, SIGKILL);
            deadline.tv_sec += 3600;  // nothing more to send; wait for the end
          }
          continue;
        }
      }
      if (sig == SIGCHLD) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
          code = ExitCode(status);
          break;
        }
      } else {
        kill(-child, sig);
        if (!ending) {
          ending = true;
          clock_gettime(CLOCK_MONOTONIC, &deadline);
          deadline.tv_sec += kGraceSeconds;
        }
      }
    }
    if (ending) kill(-child, SIGKILL);  // stragglers of the command's group
    if (terminal) HandTerminal(getpgrp());
  } else {
    const char* dir = std::getenv("UMOCKDEV_DIR");
    std::printf("UMOCKDEV_DIR=%s\n", dir != nullptr ? dir : "");
    std::fflush(stdout);
    int sig = 0;
    do {
      sigwait(&signals, &sig);
    } while (sig == SIGCHLD);
  }

  server.Stop();
  for (const emulator::ControlledPrinter& each : controlled) {
    if (each.state_path.empty()) continue;
    if (auto saved = emulator::SaveState(each.printer->model(), each.state_path); !saved) {
      std::fprintf(stderr, "plm730k-emulator: %s\n", saved.error().detail.c_str());
      if (code == 0) code = 1;
    }
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (const int code = ParseArgs(argc, argv, args); code >= 0) return code;
  // After the options, so --help and mistakes need no second start. Reexec passes argv on
  // unchanged and the new run parses it again.
  if (!Preloaded()) return Reexec(argv);
  try {
    return Run(args);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "plm730k-emulator: %s\n", error.what());
    return 1;
  }
}
