// tessera-cli's service commands (sensors, counters, log, firmware) as a
// technician runs them: a child process on the fake bus, a CUPS queue for
// the virtual printer, a program folder of its own.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cups_fixture.h"
#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "emulator/usb_printer.h"
#include "link/counter_audit.h"
#include "link/printers.h"
#include "platform/read_file.h"
#include "queued_printer.h"
#include "support/child_process.h"
#include "support/printer_record.h"
#include "support/scratch_folder.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;

// SetUp registers this queue name, Printer() passes it to the child, and the reset record must
// show it again, so the three agree through this one constant.
constexpr char kQueue[] = "plm730k";
// The serial goes into the virtual printer's options and into the queue's device URI, which must
// match for the queue to lead to that printer. The history test also spells it out inside a
// literal, so a change here needs one there.
constexpr char kSerial[] = "PLM0042";

// `text` with every run of blanks made one blank (the columns are padded).
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A blank is dropped when the output already ends in one, so "Cut_Counter   0" becomes
    // "Cut_Counter 0". Line ends are kept, which lets an expectation end in a newline and so pin
    // the last column of a row.
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

class ServiceCommandLine : public testing_support::QueuedPrinterTest {
 protected:
  void SetUp() override {
    std::string uri;
    printer_ = testing_support::PlugQueuedPrinter(kQueue, kSerial, &uri);
    testing_support::MarkSettled(program_.path(), uri);
  }

  ChildResult Cli(const std::string& args, const std::string& input = {}) {
    testing_support::ChildOptions options;
    options.env = {"PRINTER", "LPDEST", "HOME=" + home_.path().string(), "XDG_CONFIG_HOME"};
    options.input = input;
    options.cwd = home_.path();
    return testing_support::RunShell(
        (testing_support::BuildProgramFolder() / "tessera-cli").string() + " " + args, options);
  }
  // Runs tessera-cli on a terminal of its own (a pseudo-terminal that is its
  // controlling one), typing each answer once the text before it appeared.
  // What the terminal showed, and the exit status.
  ChildResult InTerminal(const std::string& args,
                         const std::vector<std::pair<std::string, std::string>>& answers) {
    const std::string command =
        (testing_support::BuildProgramFolder() / "tessera-cli").string() + " " + args;
    // The child's environment is made here: after a fork only calls that
    // are safe in a threaded process may run.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const std::string_view name = text.substr(0, text.find('='));
      if (name != "PRINTER" && name != "LPDEST" && name != "XDG_CONFIG_HOME" && name != "HOME") {
        env.emplace_back(text);
      }
    }
    env.push_back("HOME=" + home_.path().string());
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    const std::string cwd = home_.path().string();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
      _exit(127);
    }
    ChildResult result;
    if (pid < 0) return result;
    std::size_t next = 0;
    std::size_t seen = 0;  // where the text of the next answer is looked for
    char buffer[4096];
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 30000) <= 0) break;  // a child that waits for good
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO once the child's side is closed
      result.out.append(buffer, static_cast<std::size_t>(got));
      while (next < answers.size()) {
        const std::size_t at = result.out.find(answers[next].first, seen);
        if (at == std::string::npos) break;
        seen = at + answers[next].first.size();
        const std::string line = answers[next].second + "\n";
        if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        ++next;
      }
    }
    close(master);
    kill(pid, SIGKILL);  // only when it still waits
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }
  // Whether the printer received a firmware start request.
  bool StartRequested() {
    for (const auto& command : model().ReceivedCommands()) {
      if (command.request == emulator::Request::kFirmwareStart) return true;
    }
    return false;
  }
  std::string Printer() const { return std::string(" --printer ") + kQueue; }

  // The reset records are looked up in this folder, so one test's history does not show up in
  // another's.
  testing_support::ScratchProgramFolder program_{"libWirelet.so"};
  testing_support::ScratchFolder home_{"home"};
};

TEST_F(ServiceCommandLine, SensorsCountersAndTheirJson) {
  ChildResult r = Cli("sensors" + Printer());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = Squeezed(r.out);
  EXPECT_NE(table.find("Head_1_Temperature 25 温度（単位：℃） 印字ブロック１\n"), std::string::npos)
      << r.out;
  EXPECT_NE(table.find("Penetration_Voltage 12.5 "), std::string::npos) << r.out;
  EXPECT_NE(table.find("CarrierBlock ○ ピンチローラロック検出\n"), std::string::npos) << r.out;

  // Counters are numbered from 1 here but sit from index 0 in the JSON, so counter 1 is
  // counters[0] and counter 6 is counters[5]. Counter 1 is kept in tenths: 12345 is shown as
  // 1234.5, while counter 6 is shown as it is.
  model().SetCounter(1, 12345);
  model().SetCounter(6, 789);
  r = Cli("counters --json" + Printer());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["fault"], "none");
  ASSERT_EQ(doc["counters"].size(), 6u);
  EXPECT_EQ(doc["counters"][0]["name"], "Odometer");
  EXPECT_EQ(doc["counters"][0]["text"], "1234.5");
  EXPECT_EQ(doc["counters"][5]["value"], 789);

  // A watch ends with the first failure, as the window's polling does.
  Fault("header,on=sensor,at=3");
  // The fault hits the third sensor reply, so two polls succeed and the third fails. No number of
  // polls is given: the failure alone ends the command, with status 1.
  r = Cli("sensors --watch --interval 100 --json" + Printer());
  EXPECT_EQ(r.status, 1);
  std::vector<nlohmann::json> polls;
  std::size_t start = 0;
  // Each poll is one JSON document on a line of its own, so the output is cut at the line ends and
  // parsed piece by piece.
  while (start < r.out.size()) {
    const std::size_t end = r.out.find('\n', start);
    polls.push_back(nlohmann::json::parse(r.out.substr(start, end - start)));
    start = end + 1;
  }
  ASSERT_EQ(polls.size(), 3u) << r.out;
  EXPECT_TRUE(polls[1]["ok"]);
  EXPECT_FALSE(polls[2]["ok"]);
  EXPECT_EQ(polls[2]["messages"][0]["text"], "データの受信に失敗しました。");
}

// The whole tables and documents, as technicians' scripts read them: every
// name, text, label and key in its place.
TEST_F(ServiceCommandLine, SensorAndCounterOutputsAsRecorded) {
  model().SetDrift(false);
  model().SetSensor(5, 0);   // a voltage of 0.0
  model().SetSensor(28, 1);  // the last state on
  const long long counters[] = {12345, 0, 99999, 5, 0, 99999999};
  for (int i = 0; i < 6; ++i) model().SetCounter(i + 1, counters[i]);
  // The poll's time is the one part that moves.
  const auto timeless = [](std::string text) {
    const std::string key = "\"time\": \"";
    const std::size_t at = text.find(key);
    if (at != std::string::npos) {
      const std::size_t from = at + key.size();
      text.replace(from, text.find('"', from) - from, "-");
    }
    return text;
  };
  const struct {
    const char* args;
    const char* golden;
  } cases[] = {
      {"sensors", "sensors.txt"},
      {"sensors --json", "sensors.json"},
      {"counters", "counters.txt"},
      {"counters --json", "counters.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ChildResult r = Cli(c.args + Printer());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string golden =
        platform::ReadFile(fs::path(PROJ_TEST_DATA_DIR) / c.golden).value_or("(missing)");
    EXPECT_EQ(timeless(r.out), golden);
  }
}

TEST_F(ServiceCommandLine, ResetAsksTheAccessCodeAndIsRecorded) {
  model().SetCounter(6, 789);
  model().SetCounter(4, 55);
  // A wrong code: nothing reset, no record.
  ChildResult r = Cli("counters --reset 6" + Printer(), "1234\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("wrong counter access code"), std::string::npos) << r.err;
  // Index 5 is counter 6, still at the value set above.
  EXPECT_EQ(model().Counters()[5], 789);
  // The history is asked without a printer: it comes from the program folder.
  EXPECT_EQ(Cli("counters --history").out, "");

  // A counter can be given by name or by number; Cut_Counter is counter 6, as the model and the
  // record below confirm.
  r = Cli("counters --reset Cut_Counter" + Printer(), "4927\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(model().Counters()[5], 0);
  EXPECT_NE(Squeezed(r.out).find("Cut_Counter 0 カット回数\n"), std::string::npos) << r.out;
  r = Cli("counters --reset 4" + Printer(), "4927\n");
  ASSERT_EQ(r.status, 0) << r.err;

  // The records are read here in the test's own process after two separate child runs, which shows
  // that they reached the disk, that the second run added to the first, and that the oldest comes
  // first.
  auto resets = printer_link::CounterResets(program_.path());
  ASSERT_TRUE(resets);
  ASSERT_EQ(resets->size(), 2u);
  EXPECT_EQ((*resets)[0].printer, kQueue);
  EXPECT_EQ((*resets)[0].serial, kSerial);
  EXPECT_EQ((*resets)[0].counter, 6);
  EXPECT_EQ((*resets)[0].before, "789");
  EXPECT_EQ((*resets)[0].after, "0");
  EXPECT_EQ((*resets)[1].counter, 4);
  EXPECT_EQ((*resets)[1].before, "55");

  r = Cli("counters --history --json");
  ASSERT_EQ(r.status, 0);
  const auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc.size(), 2u);
  // The JSON history gives the counter's name where the record holds the number 6; the plain
  // history below gives the Japanese label instead.
  EXPECT_EQ(doc[0]["counter"], "Cut_Counter");
  EXPECT_EQ(doc[1]["before"], "55");
  r = Cli("counters --history");
  EXPECT_NE(r.out.find("PLM0042  カット回数  789 -> 0"), std::string::npos) << r.out;
}

// The printer took the reset, the read after it brought nothing usable:
// the reset is done (exit 0), and the record says it was not read back.
TEST_F(ServiceCommandLine, ResetDoneButNotReadBack) {
  model().SetCounter(6, 789);
  Fault("header,on=counter,at=2,times=1");  // the read after the reset
  ChildResult r = Cli("counters --reset 6" + Printer(), "4927\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(model().Counters()[5], 0);
  EXPECT_NE(r.err.find("カウンタをリセットしました。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("counter 6 (Cut_Counter) was reset"), std::string::npos) << r.err;
  const std::string audit = program_.Read(printer_link::kCounterAuditFile);
  EXPECT_NE(audit.find(",789,,not read back\n"), std::string::npos) << audit;
  r = Cli("counters --history");
  EXPECT_NE(r.out.find("カット回数  789 -> not read back"), std::string::npos) << r.out;
  r = Cli("counters --history --json");
  EXPECT_EQ(nlohmann::json::parse(r.out)[0]["read_back"], false) << r.out;
}

TEST_F(ServiceCommandLine, LogIntoTheDesktopOrANamedFile) {
  // Without -o the log goes to the Desktop folder of HOME, which is the scratch home here.
  fs::create_directories(home_ / "Desktop");
  ChildResult r = Cli("log" + Printer());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(home_ / "Desktop")) logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].extension(), ".log");
  // The name is a local time down to the millisecond: 4 digits for the year, 2 each for month,
  // day, hour, minute and second, and 3 for the milliseconds make 17.
  EXPECT_EQ(logs[0].stem().string().size(), 17u);
  EXPECT_EQ(home_.Read(logs[0]), model().LogText());

  // A file named with -o is replaced, so nothing of "old" may remain.
  home_.Write("named.log", "old");
  r = Cli("log -o named.log" + Printer());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(home_.Read("named.log"), model().LogText());
}

// log -o writes as every other writer does: through the user's own link
// (the link stays, the file keeps its mode), never through another user's
// link in a folder that others can write to, and never over a FIFO.
TEST_F(ServiceCommandLine, LogFileWritesLikeTheOtherWriters) {
  const fs::path target = home_.Write("real/kept.log", "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::create_symlink(target, home_ / "mine.log");
  ChildResult r = Cli("log -o mine.log" + Printer());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(home_ / "mine.log"));
  EXPECT_EQ(home_.Read(target), model().LogText());
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ASSERT_EQ(mkfifo((home_ / "fifo.log").c_str(), 0600), 0);
  r = Cli("log -o fifo.log" + Printer());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;

  if (geteuid() != 0) GTEST_SKIP() << "a link of another user can be made only by root";
  home_.Write(target, "root's");
  const fs::path shared = home_ / "shared";
  fs::create_directories(shared / "logs");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  fs::create_symlink(target, shared / "planted.log");
  fs::create_symlink(target.parent_path(), shared / "folder");
  for (const char* link : {"planted.log", "folder"}) {
    ASSERT_EQ(lchown((shared / link).c_str(), 4321, 4321), 0);
  }
  for (const char* output : {"shared/planted.log", "shared/folder", "shared/folder/kept.log"}) {
    SCOPED_TRACE(output);
    r = Cli(std::string("log -o ") + output + Printer());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("another user"), std::string::npos) << r.err;
    EXPECT_EQ(home_.Read(target), "root's");
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
  }
}

// Nothing reaches the printer before the operator said yes: the question
// names the folder and both images, since the printer picks one only with
// its answer to the start request.
TEST_F(ServiceCommandLine, FirmwareAsksBeforeAnyTraffic) {
  home_.Write("fw/PLM730K_FlashA.bin", std::string(3000, 'a'));
  home_.Write("fw/PLM730K_FlashB.bin", std::string(2000, 'b'));
  const char slot = model().ActiveSlot();
  // No terminal to ask on and no --yes: refused before any traffic.
  ChildResult r = Cli("firmware fw" + Printer());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no terminal to confirm on"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("asking printer"), std::string::npos) << r.err;
  EXPECT_FALSE(StartRequested());

  // Answered "n" on the terminal: nothing at all goes out.
  r = InTerminal("firmware fw" + Printer(), {{"[y/N] ", "n"}});
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string question = Squeezed(r.out);
  EXPECT_NE(question.find("fw"), std::string::npos) << r.out;
  EXPECT_NE(question.find("PLM730K_FlashA.bin (3000 bytes)"), std::string::npos) << r.out;
  EXPECT_NE(question.find("PLM730K_FlashB.bin (2000 bytes)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not confirmed"), std::string::npos) << r.out;
  EXPECT_FALSE(StartRequested());
  EXPECT_EQ(model().ActiveSlot(), slot);

  // Yes on the terminal, then the access code: the image the printer asks
  // for goes out without a second question.
  r = InTerminal("firmware fw" + Printer(), {{"[y/N] ", "y"}, {"access code: ", "mintcove"}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("プログラムデータの送出が正常に終了しました。"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("mintcove"), std::string::npos) << "the code was echoed: " << r.out;
  EXPECT_NE(model().ActiveSlot(), slot);
}

// Flashing always asks the detail access code, --yes or not.
TEST_F(ServiceCommandLine, FirmwareAsksTheAccessCode) {
  home_.Write("fw/PLM730K_FlashA.bin", std::string(3000, 'a'));
  home_.Write("fw/PLM730K_FlashB.bin", std::string(2000, 'b'));
  const char slot = model().ActiveSlot();
  ChildResult r = Cli("firmware --yes fw" + Printer(), "4927\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("wrong detail access code: nothing was sent"), std::string::npos) << r.err;
  EXPECT_FALSE(StartRequested());

  r = Cli("firmware --yes --json fw" + Printer(), "mintcove\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_TRUE(doc["updated"]);
  EXPECT_EQ(doc["messages"][0]["text"], "プログラムデータの送出が正常に終了しました。");
  // The settings were read before and after it and found kept.
  ASSERT_TRUE(doc.contains("settingsChanged") && doc.contains("sentBack")) << r.out;
  EXPECT_EQ(doc["settingsChanged"], nlohmann::json::array());
  EXPECT_TRUE(doc["sentBack"].is_null());
  EXPECT_NE(model().ActiveSlot(), slot);
}

// As in the firmware window: settings that the update changed are offered
// back. --yes sends them; on a terminal the operator answers.
TEST_F(ServiceCommandLine, FirmwareOffersBackTheSettingsItChanged) {
  home_.Write("fw/PLM730K_FlashA.bin", std::string(300, 'a'));
  home_.Write("fw/PLM730K_FlashB.bin", std::string(200, 'b'));
  // Whether settings went out after the image.
  auto sent_back = [&] {
    const auto commands = model().ReceivedCommands();
    auto image = std::find_if(commands.rbegin(), commands.rend(), [](const auto& command) {
      return command.request == emulator::Request::kProgramData;
    });
    return std::any_of(commands.rbegin(), image, [](const auto& command) {
      return command.request == emulator::Request::kSettingsWrite;
    });
  };
  // The read after the update finds other values (that one read only).
  Fault("clamp,on=settings,at=2,times=1");
  ChildResult r = Cli("firmware --yes --json fw" + Printer(), "mintcove\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_TRUE(doc["updated"]);
  ASSERT_FALSE(doc["settingsChanged"].empty()) << r.out;
  EXPECT_EQ(doc["settingsChanged"][0]["label"], "印字濃度：印字ブロック１") << r.out;
  EXPECT_EQ(doc["sentBack"]["fault"], "none") << r.out;
  EXPECT_EQ(doc["sentBack"]["messages"].back()["text"], "データの送信が正常に終了しました。");
  EXPECT_TRUE(sent_back());

  // Answered "n": the changes are listed, nothing is sent back.
  model().ClearFaults();
  Fault("clamp,on=settings,at=2,times=1");
  r = InTerminal("firmware fw" + Printer(),
                 {{"[y/N] ", "y"}, {"access code: ", "mintcove"}, {"back? [y/N] ", "n"}});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::size_t result = r.out.find("プログラムデータの送出が正常に終了しました。");
  const std::size_t row = r.out.find("印字濃度：印字ブロック１\t");
  const std::size_t question = r.out.find("Send the settings from before the update back?");
  EXPECT_LT(result, row) << r.out;
  EXPECT_LT(row, question) << r.out;
  EXPECT_NE(r.out.find("the settings from before the update were not sent back"), std::string::npos)
      << r.out;
  EXPECT_FALSE(sent_back());
}

// What a script sees for each failure: the exit class and the message.
TEST_F(ServiceCommandLine, FailuresExitByClass) {
  home_.Write("fw/PLM730K_FlashA.bin", std::string(100, 'a'));
  home_.Write("fw/PLM730K_FlashB.bin", std::string(100, 'b'));
  home_.Write("onlyA/PLM730K_FlashA.bin", "a");
  struct Case {
    const char* fault;  // on the virtual printer, "" for none
    std::string args;
    int status;
    const char* text;  // on stdout or stderr
  } cases[] = {
      {"header,on=sensor", "sensors" + Printer(), 1, "エラー: データの受信に失敗しました。"},
      {"length,on=sensor", "sensors" + Printer(), 1, "エラー: データの受信に失敗しました。"},
      {"range=1,on=sensor", "sensors" + Printer(), 1, "エラー: データフォーマットが不正です。"},
      {"missing,on=counter", "counters" + Printer(), 1, "エラー: データフォーマットが不正です。"},
      {"header,on=log,at=2", "log -o x.log" + Printer(), 1,
       "エラー: データフォーマットが不正です。"},
      {"start-status=0", "firmware --yes fw" + Printer(), 1, "エラー: 開始要求の結果がNGです。"},
      {"program-status=1", "firmware --yes fw" + Printer(), 1,
       "エラー: プログラムデータ送出コマンド結果がNGです。"},
      {"", "firmware --yes onlyA" + Printer(), 1, "エラー: ファイルが存在しません。"},
      {"", "firmware --yes '  '" + Printer(), 1, "エラー: フォルダー名を入力して下さい。"},
      {"", "sensors --printer '（未選択）'", 3,
       "エラー: プリンターが未選択です。\n対象のプリンターを選択してください。"},
      {"", "counters --printer nosuch", 3, "there is no print queue 'nosuch'"},
      {"", "sensors --interval 200" + Printer(), 2, "--interval requires --watch"},
      {"", "counters --reset 7" + Printer(), 2, "--reset takes 1 to 6"},
      {"", "counters --reset 1 --history", 2, "do not go together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " / " + c.fault);
    model().ClearFaults();
    if (*c.fault != '\0') Fault(c.fault);
    const ChildResult r = Cli(c.args, "mintcove\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    if (c.status == 1 && *c.fault == '\0') {
      // A refused folder: the printer was never asked.
      EXPECT_EQ(r.err.find("asking printer"), std::string::npos) << r.err;
    }
  }
  // The failed log leaves no file at all.
  EXPECT_FALSE(fs::exists(home_ / "x.log"));
  for (const auto& entry : fs::directory_iterator(home_.path())) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }

  printer_->Unplug();
  const ChildResult r = Cli("counters" + Printer());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("エラー: USBのオープンに失敗しました。"), std::string::npos) << r.err;
}

// A log request without an answer has an exit status of its own, 4, whereas a spoiled log reply in
// the table above gives 1.
TEST_F(ServiceCommandLine, SilentPrinterNoAnswerForTheLog) {
  Fault("silent,on=log");
  const ChildResult r = Cli("log -o x.log" + Printer());
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("エラー: データの受信に失敗しました。"), std::string::npos) << r.err;
}

// A retrieval killed mid-way leaves its part file; the next one removes it
// and leaves only its own whole log.
TEST_F(ServiceCommandLine, KilledLogIsCleanedByTheNextOne) {
  Fault("endless,on=log");
  Fault("late=5,on=log");
  const fs::path logs = home_ / "logs";
  fs::create_directories(logs);
  const ChildResult killed =
      Cli("log -o logs" + Printer() +
          " & pid=$!; i=0; until ls logs | grep -q '[.]part$'; do sleep 0.05; i=$((i+1));"
          " [ $i -lt 400 ] || break; done; kill -9 $pid; wait $pid; s=$?; ls logs; exit $s");
  EXPECT_EQ(killed.status, 137) << killed.err;
  EXPECT_NE(killed.out.find(".log.part"), std::string::npos) << killed.out << killed.err;

  model().ClearFaults();
  auto files = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(logs)) found.push_back(entry.path());
    return found;
  };
  ChildResult r = Cli("log -o logs" + Printer());
  // Whether or not the printer still answers the dead run's request first,
  // the part file is gone.
  for (const fs::path& file : files()) EXPECT_NE(file.extension(), ".part") << file;
  if (r.status != 0) r = Cli("log -o logs" + Printer());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(files()[0].extension(), ".log");
  // The printer goes on where the killed retrieval stopped.
  const std::string log = home_.Read(files()[0]);
  const std::string whole = model().LogText();
  EXPECT_FALSE(log.empty());
  EXPECT_TRUE(whole.size() >= log.size() &&
              whole.compare(whole.size() - log.size(), log.size(), log) == 0);
}

// Ctrl-C or a request to end stops a retrieval at the next chunk: no part
// file is left, the status is that of a command ended by the signal, and
// stderr says so.
TEST_F(ServiceCommandLine, InterruptedLogLeavesNoPartFile) {
  Fault("endless,on=log");
  Fault("late=5,on=log");
  const fs::path logs = home_ / "logs";
  fs::create_directories(logs);
  const struct {
    std::string signal;
    int status;
  } cases[] = {{"INT", 130}, {"TERM", 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    testing_support::ChildOptions options;
    options.env = {"PRINTER", "LPDEST", "HOME=" + home_.path().string(), "XDG_CONFIG_HOME"};
    options.cwd = home_.path();
    // A shell starts a job in the background with SIGINT ignored; Ctrl-C
    // meets a job in the foreground, where it is at its default.
    const ChildResult r = testing_support::RunShell(
        "env --default-signal=" + c.signal + " " +
            (testing_support::BuildProgramFolder() / "tessera-cli").string() + " log -o logs" +
            Printer() +
            " & pid=$!; i=0; until ls logs | grep -q '[.]part$'; do sleep 0.05; i=$((i+1));"
            " [ $i -lt 400 ] || break; done; kill -" +
            c.signal + " $pid; wait $pid; s=$?; ls logs; exit $s",
        options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "") << r.err;
    EXPECT_NE(r.err.find("tessera-cli log: interrupted"), std::string::npos) << r.err;
  }
}

// Why a queue's printer cannot be used, on the virtual printer: nothing
// against one that can be taken (and asking leaves it usable), its absence
// once unplugged; tessera-cli printers --all gives the same reasons.
TEST_F(ServiceCommandLine, WhyAQueuesPrinterCannotBeUsed) {
  using printer_link::QueueFault;
  testing_support::CupsSandbox::Get().AddQueue("plm_other", "NORV PLM730K",
                                               "usb://NORV/PLM730K?serial=PLM9999");
  const printer_link::QueueVerdict present = printer_link::DiagnoseQueue(kQueue);
  EXPECT_EQ(present.fault, QueueFault::kNone) << present.reason;
  EXPECT_EQ(printer_link::DiagnoseQueue("plm_other").fault, QueueFault::kUnplugged);
  EXPECT_EQ(printer_link::DiagnoseQueue("plm_none").fault, QueueFault::kNoQueue);
  ChildResult r = Cli("printers --all");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(std::string(kQueue) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("plm_other\t(left out: offline (no USB device with serial number "
                       "PLM9999))\n"),
            std::string::npos)
      << r.out;
  r = Cli("sensors" + Printer());
  EXPECT_EQ(r.status, 0) << r.err;

  printer_->Unplug();
  const printer_link::QueueVerdict gone = printer_link::DiagnoseQueue(kQueue);
  EXPECT_EQ(gone.fault, QueueFault::kUnplugged);
  EXPECT_EQ(printer_link::FaultText(gone.fault), "プリンターが接続されていません。");
  r = Cli("printers --all");
  EXPECT_NE(r.out.find(std::string(kQueue) + "\t(left out: " + gone.reason + ")\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
