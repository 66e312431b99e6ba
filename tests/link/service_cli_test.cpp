// tessera-cli's service commands (sensors, counters, log, firmware) as a
// technician runs them: a child process on the fake bus, a CUPS queue for
// the virtual printer, a program folder of its own.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "cups_fixture.h"
#include "emulator/faults.h"
#include "emulator/usb_printer.h"
#include "link/counter_audit.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;

constexpr char kQueue[] = "plm730k";
constexpr char kSerial[] = "PLM0042";

// `text` with every run of blanks made one blank (the columns are padded).
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

class ServiceCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::UsbOptions options;
    options.serial = kSerial;
    printer_ = std::make_unique<emulator::VirtualUsbPrinter>(options);
    auto& cups = testing_support::CupsSandbox::Get();
    cups.RemoveAll();
    cups.AddQueue(kQueue, "NORV PLM730K", std::string("usb://NORV/PLM730K?serial=") + kSerial);
  }

  emulator::PrinterModel& model() { return printer_->model(); }
  void Fault(const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    model().AddFault(fault.value());
  }
  ChildResult Cli(const std::string& args, const std::string& input = {}) {
    testing_support::ChildOptions options;
    options.env = {"PRINTER", "LPDEST", "HOME=" + home_.path().string(), "XDG_CONFIG_HOME"};
    options.input = input;
    options.cwd = home_.path();
    return testing_support::RunShell(
        (testing_support::BuildProgramFolder() / "tessera-cli").string() + " " + args, options);
  }
  std::string Printer() const { return std::string(" --printer ") + kQueue; }

  std::unique_ptr<emulator::VirtualUsbPrinter> printer_;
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
  r = Cli("sensors --watch --interval 100 --json" + Printer());
  EXPECT_EQ(r.status, 1);
  std::vector<nlohmann::json> polls;
  std::size_t start = 0;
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

TEST_F(ServiceCommandLine, ResetAsksTheAccessCodeAndIsRecorded) {
  model().SetCounter(6, 789);
  model().SetCounter(4, 55);
  // A wrong code: nothing reset, no record.
  ChildResult r = Cli("counters --reset 6" + Printer(), "1234\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("wrong counter access code"), std::string::npos) << r.err;
  EXPECT_EQ(model().Counters()[5], 789);
  EXPECT_EQ(Cli("counters --history").out, "");

  r = Cli("counters --reset Cut_Counter" + Printer(), "4927\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(model().Counters()[5], 0);
  EXPECT_NE(Squeezed(r.out).find("Cut_Counter 0 カット回数\n"), std::string::npos) << r.out;
  r = Cli("counters --reset 4" + Printer(), "4927\n");
  ASSERT_EQ(r.status, 0) << r.err;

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
  EXPECT_EQ(doc[0]["counter"], "Cut_Counter");
  EXPECT_EQ(doc[1]["before"], "55");
  r = Cli("counters --history");
  EXPECT_NE(r.out.find("PLM0042  カット回数  789 -> 0"), std::string::npos) << r.out;
}

TEST_F(ServiceCommandLine, LogIntoTheDesktopOrANamedFile) {
  fs::create_directories(home_ / "Desktop");
  ChildResult r = Cli("log" + Printer());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(home_ / "Desktop")) logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].extension(), ".log");
  EXPECT_EQ(logs[0].stem().string().size(), 17u);
  EXPECT_EQ(home_.Read(logs[0]), model().LogText());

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

TEST_F(ServiceCommandLine, FirmwareAsksUnlessYes) {
  home_.Write("fw/PLM730K_FlashA.bin", std::string(3000, 'a'));
  home_.Write("fw/PLM730K_FlashB.bin", std::string(2000, 'b'));
  const char slot = model().ActiveSlot();
  // No terminal to ask on: not confirmed, nothing sent.
  ChildResult r = Cli("firmware fw" + Printer());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not confirmed"), std::string::npos) << r.err;
  EXPECT_EQ(model().ActiveSlot(), slot);

  r = Cli("firmware --yes --json fw" + Printer());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_TRUE(doc["updated"]);
  EXPECT_EQ(doc["messages"][0]["text"], "プログラムデータの送出が正常に終了しました。");
  EXPECT_NE(model().ActiveSlot(), slot);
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
    const ChildResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
  // The failed log leaves only its part file.
  EXPECT_FALSE(fs::exists(home_ / "x.log"));

  printer_->Unplug();
  const ChildResult r = Cli("counters" + Printer());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("エラー: USBのオープンに失敗しました。"), std::string::npos) << r.err;
}

TEST_F(ServiceCommandLine, SilentPrinterNoAnswerForTheLog) {
  Fault("silent,on=log");
  const ChildResult r = Cli("log -o x.log" + Printer());
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("エラー: データの受信に失敗しました。"), std::string::npos) << r.err;
}

}  // namespace
