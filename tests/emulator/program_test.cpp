// plm730k-emulator as a program: a plain libusb program run under it sees
// the printer; the state file, the control socket and the fault options.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

namespace {

// Runs the built emulator as a child process and checks its exit status, its output and the files
// it leaves behind. Most cases go through Emulate, which returns once the emulator has ended. The
// signal test forks its own emulator so that it can signal it while it runs, and the control
// socket test puts Emulate on a thread and talks to the emulator meanwhile. The probe's printed
// lines are compared as text, so a change to its output format breaks these tests.
struct Outcome {
  int code = -1;
  std::string out;
};

// The emulator's stdout and stderr together, in the order written.
Outcome Emulate(const std::string& arguments) {
  // The arguments pass through a shell, so callers must quote what the shell would split: without
  // its quotes, the id MFG:NORV;MDL:OTHER; would end the command at the first semicolon.
  auto run = testing_support::RunShell(std::string(EMULATOR_EXE) + " " + arguments + " 2>&1");
  return {run.status, run.out};
}

std::string Temp(const std::string& name) {
  // The process id keeps parallel runs apart. Within one run the same name gives the same path
  // again, so tests remove leftovers before they start.
  return std::string(TEST_TMP_DIR) + "/" + name + "-" + std::to_string(getpid());
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, on which json::parse throws, so a missing
  // state file fails the test.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kProbe = PROBE_EXE;

TEST(Program, ShowsThePrinterToALibusbProgram) {
  // Both GNU spellings of an option's value.
  for (const char* serial : {"--serial XYZ-9", "--serial=XYZ-9"}) {
    Outcome info = Emulate(std::string(serial) + " -- " + kProbe + " info");
    EXPECT_EQ(info.code, 0) << serial << ": " << info.out;
    EXPECT_EQ(info.out, "serial=XYZ-9\nid=MFG:NORV;MDL:PLM730K;CLS:PRINTER;\n") << serial;
  }

  Outcome id = Emulate("--id 'MFG:NORV;MDL:OTHER;' -- " + kProbe + " info");
  EXPECT_NE(id.out.find("id=MFG:NORV;MDL:OTHER;\n"), std::string::npos) << id.out;

  Outcome read = Emulate("-- " + kProbe + " read");
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.out.substr(0, 20), "settings=706 |F0493;") << read.out;
}

TEST(Program, ExitsWithTheCommandsStatus) {
  EXPECT_EQ(Emulate("-- sh -c 'exit 7'").code, 7);
  EXPECT_EQ(Emulate("-- /nonexistent/program").code, 127);
  Outcome help = Emulate("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--control SOCKET"), std::string::npos);
  Outcome version = Emulate("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("plm730k-emulator (tessera) 0.", 0), 0u) << version.out;
  // Options after -- belong to the command.
  Outcome command_help = Emulate("-- sh -c 'echo \"$0\"' --help");
  EXPECT_EQ(command_help.code, 0);
  EXPECT_EQ(command_help.out, "--help\n");

  // Refused lines: status 2 and a message that names what is wrong.
  struct Refused {
    const char* line;
    const char* message;
  } refused[] = {
      {"--fault loud -- true", "unknown fault 'loud'"},
      {"--serial", "--serial"},
      {"--status-width=2 -- true", "--status-width"},
      {"--interface 256 -- true", "--interface"},
      {"--id-mode sometimes -- true", "--id-mode"},
      {"--no-drift=1 -- true", "--no-drift"},
      {"--bogus -- true", "--bogus"},
      {"true", "true"},
      {"--version extra", "extra"},
  };
  for (const Refused& r : refused) {
    Outcome bad = Emulate(r.line);
    EXPECT_EQ(bad.code, 2) << r.line << ": " << bad.out;
    EXPECT_NE(bad.out.find(r.message), std::string::npos) << r.line << ": " << bad.out;
    EXPECT_NE(bad.out.find("Try 'plm730k-emulator --help'."), std::string::npos) << bad.out;
  }
}

TEST(Program, FaultOptions) {
  Outcome silent = Emulate("--fault silent,on=settings -- " + kProbe + " read");
  EXPECT_EQ(silent.out, "error=LIBUSB_ERROR_TIMEOUT\n");
  // The 20 bytes include the leading escape: 7 for the escape and F0493; and 13 for the fields up
  // to the last comma.
  Outcome cut = Emulate("--fault cut=20 --fault no-extension -- " + kProbe + " read");
  EXPECT_EQ(cut.out, "settings=20 |F0493;00,0,1,0,1,0,\n");
  Outcome held = Emulate("--fault hold-writes -- " + kProbe + " read");
  EXPECT_EQ(held.out, "error=LIBUSB_ERROR_TIMEOUT\n");
}

TEST(Program, StateFileRemembersWhatWasSent) {
  const std::string state = Temp("state.json");
  std::remove(state.c_str());
  // The probe overwrites 11 characters with ;04,+05,+05, which is also 11 long, so the settings
  // stay at 706 bytes.
  EXPECT_EQ(Emulate("--state " + state + " -- " + kProbe + " density 5").out, "sent=706\n");
  const auto json = nlohmann::json::parse(ReadFile(state));
  EXPECT_EQ(json["format"], "plm730k-emulator-state");
  EXPECT_NE(json["settings"]["main"].get<std::string>().find(";04,+05,+05;"), std::string::npos);
  EXPECT_EQ(json["counters"][0], 12345);
  EXPECT_EQ(json["firmware"]["active"], "A");

  Outcome again = Emulate("--state " + state + " -- " + kProbe + " read");
  EXPECT_NE(again.out.find(";04,+05,+05;"), std::string::npos) << again.out;

  // A state file the printer cannot use stops it before the command runs.
  std::ofstream(state) << R"({"format":"plm730k-emulator-state","version":1,)"
                       << R"("settings":{"main":"F0001;","extension":"G0201;"}})";
  Outcome broken = Emulate("--state " + state + " -- " + kProbe + " read");
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.out.find("bad frame"), std::string::npos) << broken.out;
  std::remove(state.c_str());
}

// Whether a process has ended (a zombie nobody reaps counts as ended).
bool Ended(pid_t pid) {
  // The state letter follows the program name in parentheses, as in "123 (probe) Z 1". The name
  // may itself contain parentheses, hence the search from the end. A missing file reads as empty
  // and means the process is gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t paren = text.rfind(')');
  return text.empty() || (paren != std::string::npos && text.substr(paren + 2, 1) == "Z");
}

// SIGTERM ends the emulator and its command while the command waits in a
// USB call: the command itself, one started by it, and one that ignores the
// signal (killed after the grace period).
TEST(Program, SigtermEndsTheCommandWaitingInAUsbCall) {
  // In the second case the echo keeps the shell alive as the probe's parent. In the third the
  // ignored signal is inherited across exec, so the probe itself ignores SIGTERM.
  struct Case {
    const char* name;
    std::string command;  // %F: the probe's process id file
    int code;             // the emulator's exit status
  } cases[] = {
      {"the command", kProbe + " block %F", 128 + SIGTERM},
      {"a program the command started", "sh -c '" + kProbe + " block %F; echo after'",
       128 + SIGTERM},
      {"a command that ignores SIGTERM", "sh -c 'trap \"\" TERM; exec " + kProbe + " block %F'",
       128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pid_file = Temp("probe.pid");
    // The cases share this path, and an old process id in it would end the polling below too
    // early.
    std::remove(pid_file.c_str());
    std::string command = c.command;
    command.replace(command.find("%F"), 2, pid_file);
    const pid_t emulator = fork();
    ASSERT_GE(emulator, 0);
    if (emulator == 0) {
      // With exec the emulator takes over the shell's process, so the id from fork is the one to
      // signal and to wait for.
      const std::string line = "exec " + std::string(EMULATOR_EXE) + " --fault silent -- " +
                               command + " >/dev/null 2>&1";
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    pid_t probe = 0;
    for (int i = 0; i < 1000 && probe == 0; ++i) {
      std::ifstream(pid_file) >> probe;
      if (probe == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(probe, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the read
    // A probe that had already ended would let the later Ended check pass without the signal
    // having done anything.
    ASSERT_FALSE(Ended(probe));
    kill(emulator, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 1500 && done == 0; ++i) {
      done = waitpid(emulator, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This comes before the assertion, which leaves the test at once and would let a hanging
    // emulator run on.
    if (done == 0) kill(emulator, SIGKILL);
    ASSERT_EQ(done, emulator) << "the emulator did not end";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    EXPECT_TRUE(Ended(probe));
    if (!Ended(probe)) kill(probe, SIGKILL);
    std::remove(pid_file.c_str());
  }
}

// One request line, one reply line.
std::string Ask(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) < 0) return "<send failed>";
  std::string reply;
  // Reading single bytes leaves anything after the newline in the socket for the next call.
  char c;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
  return reply;
}

TEST(Program, ControlSocketDrivesTheScenario) {
  const std::string socket_path = Temp("ctl");
  const std::string flag = Temp("flag");
  const std::string state = Temp("ctl-state.json");
  std::remove(flag.c_str());
  std::remove(state.c_str());
  Outcome outcome;
  // Emulate blocks, so it needs a thread. The outcome is read only after the join.
  std::thread emulator([&] {
    outcome = Emulate("--control " + socket_path + " --state " + state + " -- " + kProbe +
                      " wait " + flag);
  });

  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  bool connected = false;
  // The socket appears some time after the start, so connecting is retried for about 5 s.
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(connected);
  EXPECT_EQ(Ask(fd, "counter 1 777"), "ok");
  EXPECT_EQ(Ask(fd, "sensor 7 0"), "ok");
  // The probe is still waiting for the flag file, so its single read meets this fault and gets 499
  // bytes instead of 706.
  EXPECT_EQ(Ask(fd, "fault no-extension,times=1"), "ok");
  EXPECT_EQ(Ask(fd, "faults"), "ok no-extension,times=1");
  EXPECT_EQ(Ask(fd, "fault nonsense"), "error: unknown fault 'nonsense'");
  EXPECT_EQ(Ask(fd, "counter 9 1"), "error: counter number 1..6 expected");
  EXPECT_EQ(Ask(fd, "bogus"), "error: unknown command 'bogus' (try help)");
  EXPECT_EQ(Ask(fd, "quit"), "error: the emulator ends with its command");
  const std::string dump = Ask(fd, "state");
  ASSERT_EQ(dump.substr(0, 3), "ok ");
  EXPECT_EQ(nlohmann::json::parse(dump.substr(3))["counters"][0], 777);
  EXPECT_EQ(Ask(fd, "save"), "ok");
  EXPECT_NE(ReadFile(state).find("777"), std::string::npos);
  std::ofstream(flag) << "go";
  emulator.join();
  close(fd);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.out.substr(0, 13), "settings=499 ") << outcome.out;
  EXPECT_EQ(nlohmann::json::parse(ReadFile(state))["counters"][0], 777);
  EXPECT_NE(access(socket_path.c_str(), F_OK), 0);  // removed at exit
  std::remove(flag.c_str());
  std::remove(state.c_str());
}

// The serial numbers a probe line printed ("serials=A B"), sorted: libusb
// lists the devices in no particular order.
std::vector<std::string> Serials(const std::string& out) {
  std::istringstream words(out.substr(out.find('=') + 1));
  std::vector<std::string> serials{std::istream_iterator<std::string>(words), {}};
  std::sort(serials.begin(), serials.end());
  return serials;
}

TEST(Program, SeveralPrintersOnOneBus) {
  Outcome four = Emulate("--printers 4 -- " + kProbe + " list");
  EXPECT_EQ(four.code, 0) << four.out;
  EXPECT_EQ(Serials(four.out),
            (std::vector<std::string>{"NV730K0001", "NV730K0002", "NV730K0003", "NV730K0004"}))
      << four.out;
  Outcome named = Emulate("--serial B.2 --serial A-1 -- " + kProbe + " list");
  EXPECT_EQ(Serials(named.out), (std::vector<std::string>{"A-1", "B.2"})) << named.out;
  // Each printer answers for itself.
  Outcome info = Emulate("--serial ONE --serial TWO -- env PROBE_SERIAL=TWO " + kProbe + " info");
  EXPECT_EQ(info.out.substr(0, 11), "serial=TWO\n") << info.out;

  struct Refused {
    const char* line;
    const char* message;
  } refused[] = {
      {"--printers 33 -- true", "--printers"},
      {"--printers 0 -- true", "--printers"},
      {"--printers 2 --serial X -- true", "--printers and --serial"},
      {"--serial A --serial A -- true", "--serial A given twice"},
      {"--serial A --serial ../B -- true", "--serial '../B'"},
      {"--serial A --serial '' -- true", "--serial ''"},
      {"--printers 2 --fault silent,printer=NV730K0003 -- true", "no printer 'NV730K0003'"},
      {"--fault silent,printer= -- true", "no serial number named"},
      {"--fault silent,printer=A,printer=B -- true", "printer= given twice"},
  };
  for (const Refused& r : refused) {
    Outcome bad = Emulate(r.line);
    EXPECT_EQ(bad.code, 2) << r.line << ": " << bad.out;
    EXPECT_NE(bad.out.find(r.message), std::string::npos) << r.line << ": " << bad.out;
  }
}

TEST(Program, FaultAimedAtOnePrinterLeavesTheOthersAlone) {
  const std::string read_each =
      " -- sh -c 'for s in NV730K0001 NV730K0002 NV730K0003; do "
      "PROBE_SERIAL=$s " +
      kProbe + " read | cut -d\" \" -f1; done'";
  Outcome aimed = Emulate("--printers 3 --fault silent,on=settings,printer=NV730K0002" + read_each);
  EXPECT_EQ(aimed.out, "settings=706\nerror=LIBUSB_ERROR_TIMEOUT\nsettings=706\n");
  // Without printer= it goes to every printer.
  Outcome every = Emulate("--printers 3 --fault cut=20" + read_each);
  EXPECT_EQ(every.out, "settings=20\nsettings=20\nsettings=20\n");
}

TEST(Program, StateFolderKeepsEachPrinterAcrossARestart) {
  const std::string folder = Temp("states");
  std::filesystem::remove_all(folder);
  const std::string options = "--printers 2 --state " + folder;
  Outcome sent = Emulate(options + " -- env PROBE_SERIAL=NV730K0002 " + kProbe + " density 5");
  EXPECT_EQ(sent.out, "sent=706\n");
  const auto second = nlohmann::json::parse(ReadFile(folder + "/NV730K0002.json"));
  EXPECT_NE(second["settings"]["main"].get<std::string>().find(";04,+05,+05;"), std::string::npos);
  const auto first = nlohmann::json::parse(ReadFile(folder + "/NV730K0001.json"));
  EXPECT_EQ(first["settings"]["main"].get<std::string>().find(";04,+05,+05;"), std::string::npos);

  Outcome again = Emulate(options + " -- sh -c 'PROBE_SERIAL=NV730K0001 " + kProbe +
                          " read; PROBE_SERIAL=NV730K0002 " + kProbe + " read'");
  const std::size_t line = again.out.find('\n');
  ASSERT_NE(line, std::string::npos) << again.out;
  EXPECT_EQ(again.out.substr(0, line).find(";04,+05,+05;"), std::string::npos) << again.out;
  EXPECT_NE(again.out.substr(line).find(";04,+05,+05;"), std::string::npos) << again.out;

  // A file where the folder should be stops the emulator before the command.
  const std::string file = Temp("not-a-folder");
  std::ofstream(file) << "x";
  Outcome refused = Emulate("--printers 2 --state " + file + " -- true");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("not a folder"), std::string::npos) << refused.out;
  std::remove(file.c_str());
  std::filesystem::remove_all(folder);
}

int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  for (int i = 0; i < 500; ++i) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(fd);
  return -1;
}

TEST(Program, ControlCommandsNameAPrinter) {
  const std::string socket_path = Temp("ctl3");
  const std::string flag = Temp("flag3");
  std::remove(flag.c_str());
  Outcome outcome;
  std::thread emulator([&] {
    outcome = Emulate("--printers 3 --control " + socket_path + " -- sh -c 'while [ ! -e " + flag +
                      " ]; do sleep 0.05; done; " + kProbe + " list'");
  });
  const int fd = Connect(socket_path);
  ASSERT_GE(fd, 0);
  const std::string all = "NV730K0001 NV730K0002 NV730K0003";
  struct Case {
    std::string line;
    std::string reply;
  } cases[] = {
      // Reading needs a printer named; changing without one changes all.
      {"state", "error: name a printer: " + all},
      {"received hex", "error: name a printer: " + all},
      {"faults", "error: name a printer: " + all},
      {"state NV730K0009", "error: no printer 'NV730K0009' (printers: " + all + ")"},
      {"counter 2 5", "ok"},
      {"counter 1 777 NV730K0002", "ok"},
      {"counter 1 778 NV730K0009", "error: no printer 'NV730K0009' (printers: " + all + ")"},
      {"sensor 7 0 NV730K0001", "ok"},
      {"sensor 7 auto NV730K0001", "ok"},
      {"fault silent,on=log,printer=NV730K0003", "ok"},
      {"fault silent,printer=NV730K0009", "error: no printer 'NV730K0009' (printers: " + all + ")"},
      {"fault late=10", "ok"},
      {"faults NV730K0001", "ok late=10"},
      {"faults NV730K0003", "ok silent,on=log late=10"},
      {"clear NV730K0003", "ok"},
      {"faults NV730K0003", "ok"},
      {"faults NV730K0002", "ok late=10"},
      {"clear", "ok"},
      {"faults NV730K0002", "ok"},
      {"received NV730K0001", "ok"},
      {"received hex NV730K0001", "ok"},
      {"received NV730K0001 hex", "error: received [hex] [S]"},
      {"unplug NV730K0002", "ok"},
      {"save", "error: no --state file"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(fd, c.line), c.reply) << c.line;
  auto counters = [&](const std::string& serial) {
    const std::string dump = Ask(fd, "state " + serial);
    return dump.rfind("ok ", 0) == 0 ? nlohmann::json::parse(dump.substr(3))["counters"]
                                     : nlohmann::json();
  };
  EXPECT_EQ(counters("NV730K0001"), nlohmann::json::parse("[12345,5,2000,5,6,789]"));
  EXPECT_EQ(counters("NV730K0002"), nlohmann::json::parse("[777,5,2000,5,6,789]"));
  EXPECT_EQ(counters("NV730K0003"), nlohmann::json::parse("[12345,5,2000,5,6,789]"));
  std::ofstream(flag) << "go";
  emulator.join();
  close(fd);
  EXPECT_EQ(outcome.code, 0) << outcome.out;
  EXPECT_EQ(Serials(outcome.out), (std::vector<std::string>{"NV730K0001", "NV730K0003"}))
      << outcome.out;
  std::remove(flag.c_str());
}

// A second program finds the printer that another program holds busy, not
// an exchange garbled by both; once the holder is killed it is free again.
TEST(Program, PrinterInUseByAnotherProgramIsBusy) {
  const std::string pid_file = Temp("holder.pid");
  std::remove(pid_file.c_str());
  const std::string script = "PROBE_SERIAL=NV730K0001 " + kProbe + " hold " + pid_file +
                             " & holder=$!; " + "while [ ! -s " + pid_file +
                             " ]; do sleep 0.02; done; PROBE_SERIAL=NV730K0001 " + kProbe +
                             " read; echo status=$?; PROBE_SERIAL=NV730K0002 " + kProbe +
                             " read | cut -d\" \" -f1; kill -KILL $holder; wait $holder "
                             "2>/dev/null; PROBE_SERIAL=NV730K0001 " +
                             kProbe + " read | cut -d\" \" -f1";
  Outcome outcome = Emulate("--printers 2 -- sh -c '" + script + "'");
  EXPECT_EQ(outcome.out, "claim=LIBUSB_ERROR_BUSY\nstatus=6\nsettings=706\nsettings=706\n");
  std::remove(pid_file.c_str());
}

}  // namespace
