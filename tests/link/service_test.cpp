// The service workflows against the virtual printer's model (and, where a
// reply must be exactly the one of an example, a scripted link): readings
// and their texts, every failure's message, the communication log, the
// files written, and the link shared with a log retrieval on a worker.
#include "link/service.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "platform/profile.h"
#include "support/model_link.h"
#include "support/scratch_folder.h"
#include "support/scripted_link.h"

namespace {

namespace fs = std::filesystem;
using printer_link::Icon;
using printer_link::Message;
using testing_support::ModelLink;
using testing_support::ScriptedLink;

Message Error(const char* text) { return Message{"エラー", text, Icon::kError}; }
const Message kReceiveFailed = Error("データの受信に失敗しました。");
const Message kBadFormat = Error("データフォーマットが不正です。");
const Message kNotSelected =
    Error("プリンターが未選択です。\n対象のプリンターを選択してください。");

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = program_.emplace().path();
    fs::create_directories(dir_ / "desktop");
    printer_.SetDrift(false);
  }
  void TearDown() override { program_.reset(); }
  void Fault(const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    printer_.AddFault(fault.value());
  }
  // Exchanges in the communication log (a logged reply may hold line ends itself).
  int LoggedExchanges() {
    std::string log = platform::ReadFile(dir_ / "ErrorData" / "RecvData.dat").value_or("");
    int exchanges = 0;
    for (std::size_t at = 0; (at = log.find("Send: \x1b", at)) != std::string::npos; ++at) {
      ++exchanges;
    }
    return exchanges;
  }
  std::vector<std::string> Texts(const printer_link::MaintenanceOutcome& outcome) {
    std::vector<std::string> texts;
    for (const auto& reading : outcome.readings) texts.push_back(reading.text);
    return texts;
  }
  std::vector<fs::path> DesktopFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_ / "desktop")) {
      files.push_back(entry.path().filename());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  std::optional<testing_support::ScratchProgramFolder> program_;
  fs::path dir_;
  emulator::PrinterModel printer_;
};

TEST_F(Service, SensorReplyOfTheExample) {
  const std::string body = ",25,24,22,125,87,3,1,0,0,1,1,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,0";
  ASSERT_EQ(body.size(), 62u);
  ScriptedLink link;
  link.ExpectSend(std::string("\x1bMQ01\0", 6)).Reply("\x1bMR062" + body);
  auto outcome = printer_link::ReadSensors(link, ScriptedLink::kQueue);
  link.ExpectFinished();
  ASSERT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.messages.empty());
  std::vector<std::string> expected = {"25", "24", "22", "12.5", "8.7", "0.3"};
  for (int field = 7; field <= 28; ++field) {
    const bool on = field == 7 || field == 10 || field == 11 || field == 16 || field == 22;
    expected.push_back(on ? "○" : "×");
  }
  EXPECT_EQ(Texts(outcome), expected);
}

TEST_F(Service, SensorFaults) {
  struct Case {
    std::string fault;
    std::vector<Message> messages;
    std::size_t readings;  // kept for the boxes
    int logged;
  } cases[] = {
      {"", {}, 28, 0},
      {"header,times=1", {kReceiveFailed}, 0, 1},
      {"length,times=1", {kReceiveFailed}, 0, 0},
      {"range=3,times=1", {kBadFormat}, 2, 1},  // a temperature of 100
      {"range=9,times=1", {kBadFormat}, 8, 1},  // an on/off field of 2
      {"missing-item,times=1", {kBadFormat}, 27, 1},
      {"surplus-item,times=1", {kBadFormat}, 28, 1},
      // A reply in parts is read whole; one cut short is not.
      {"split=2,times=1", {}, 28, 0},
      {"split=5,times=1", {}, 28, 0},
      {"split-at=2,times=1", {}, 28, 0},
      {"cut=30,times=1", {kReceiveFailed}, 0, 0},
      {"cut=2,times=1", {kReceiveFailed}, 0, 1},  // no "MR" header: logged
      {"silent,times=1", {kReceiveFailed}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(dir_ / "ErrorData");
    printer_.ClearFaults();
    printer_.ClearReplies();
    if (!c.fault.empty()) Fault(c.fault);
    ModelLink link(printer_, std::chrono::milliseconds(20));
    auto outcome = printer_link::ReadSensors(link, ModelLink::kQueue);
    EXPECT_EQ(outcome.messages, c.messages);
    EXPECT_EQ(outcome.ok, c.messages.empty());
    EXPECT_EQ(outcome.readings.size(), c.readings);
    EXPECT_EQ(LoggedExchanges(), c.logged);
    EXPECT_FALSE(link.open());
  }
  ModelLink link(printer_);
  EXPECT_EQ(printer_link::ReadSensors(link, "（未選択）").messages,
            std::vector<Message>{kNotSelected});
  EXPECT_EQ(link.opens(), 0);
}

// Each kind of field at the edges of its range, as the printer may write
// it (blanks, a sign): the text shown and the number it shows.
TEST(Readings, EachKindDecodedByItsRow) {
  using printer_link::kCounterRows;
  using printer_link::kSensorRows;
  struct Case {
    const printer_link::ReadingRow& row;
    const char* field;
    std::optional<printer_link::Reading> reading;
  } cases[] = {
      {kSensorRows[0], "0", printer_link::Reading{0, "0", 0}},
      {kSensorRows[0], " +99", printer_link::Reading{99, "99", 99}},
      {kSensorRows[0], "100", std::nullopt},
      {kSensorRows[0], "-1", std::nullopt},
      {kSensorRows[3], "125", printer_link::Reading{125, "12.5", 12.5}},
      {kSensorRows[5], "3", printer_link::Reading{3, "0.3", 0.3}},
      {kSensorRows[5], "999", printer_link::Reading{999, "99.9", 99.9}},
      {kSensorRows[5], "1000", std::nullopt},
      {kSensorRows[6], "1", printer_link::Reading{1, "○", 1}},
      {kSensorRows[27], "0", printer_link::Reading{0, "×", 0}},
      {kSensorRows[27], "2", std::nullopt},
      {kCounterRows[0], "99999", printer_link::Reading{99999, "9999.9", 9999.9}},
      {kCounterRows[0], "100000", std::nullopt},
      {kCounterRows[5], "99999999", printer_link::Reading{99999999, "99999999", 99999999}},
      {kCounterRows[5], "", printer_link::Reading{0, "0", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row.name) + " '" + c.field + "'");
    EXPECT_EQ(printer_link::DecodeReading(c.row, c.field), c.reading);
  }
}

TEST_F(Service, CountersAndTheirReset) {
  const long long values[] = {12345, 1000, 2000, 5, 6, 789};
  for (int i = 0; i < 6; ++i) printer_.SetCounter(i + 1, values[i]);
  ModelLink link(printer_);
  auto read = printer_link::ReadCounters(link, ModelLink::kQueue);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(Texts(read), (std::vector<std::string>{"1234.5", "100.0", "200.0", "5", "6", "789"}));

  auto reset = printer_link::ReadCounters(link, ModelLink::kQueue, 6);
  ASSERT_TRUE(reset.ok);
  EXPECT_TRUE(reset.messages.empty());
  EXPECT_EQ(Texts(reset), (std::vector<std::string>{"1234.5", "100.0", "200.0", "5", "6", "0"}));
  auto commands = printer_.ReceivedCommands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[commands.size() - 2].head, "\x1bMC06");

  Fault("range=1,times=1");  // a travel distance of 100000
  auto bad = printer_link::ReadCounters(link, ModelLink::kQueue);
  EXPECT_EQ(bad.messages, std::vector<Message>{kBadFormat});
  EXPECT_TRUE(bad.readings.empty());
}

TEST_F(Service, ResetThatFailsOrDoesNotTakeEffect) {
  ScriptedLink unsent;
  unsent.ExpectSend("\x1bMC03", 4);  // and no counter request after it
  EXPECT_EQ(printer_link::ReadCounters(unsent, ScriptedLink::kQueue, 3).messages,
            std::vector<Message>{Error("リセット要求の送信に失敗しました。")});
  unsent.ExpectFinished();

  ScriptedLink ignored;
  ignored.ExpectSend("\x1bMC03")
      .ExpectSend(std::string("\x1bMQ02\0", 6))
      .Reply("\x1bMR024,12345,1000,2000,5,6,789");
  auto outcome = printer_link::ReadCounters(ignored, ScriptedLink::kQueue, 3);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.messages, std::vector<Message>{Error("カウンタがリセットされていません。")});
  ignored.ExpectFinished();
}

// The printer took the reset (its counter is 0) but the read after it
// failed: the reset is reported as done, with the counters unknown.
TEST_F(Service, ResetDoneButNotReadBack) {
  printer_.SetCounter(6, 789);
  const Message done{"警告",
                     "カウンタをリセットしました。\nリセット後のカウンタの読み込みに失敗しました。",
                     Icon::kWarning};
  for (const char* fault :
       {"silent,on=counter,times=1", "header,on=counter,times=1", "range=1,on=counter,times=1"}) {
    SCOPED_TRACE(fault);
    printer_.ClearFaults();
    printer_.ClearReplies();
    printer_.SetCounter(6, 789);
    Fault(fault);
    ModelLink link(printer_, std::chrono::milliseconds(20));
    auto outcome = printer_link::ReadCounters(link, ModelLink::kQueue, 6);
    EXPECT_EQ(printer_.Counters()[5], 0);
    EXPECT_TRUE(outcome.reset_sent);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.messages, std::vector<Message>{done});
    EXPECT_FALSE(link.open());
  }
}

class Firmware : public Service {
 protected:
  void Image(const char* name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(dir_ / "fw" / name, std::ios::binary) << bytes;
  }
  void SetUp() override {
    Service::SetUp();
    fs::create_directories(dir_ / "fw");
  }
};

TEST_F(Firmware, FolderChecksComeBeforeThePrinter) {
  struct Case {
    const char* name;
    std::function<void()> stage;
    std::string folder;
    Message message;
  } cases[] = {
      {"blank", [] {}, " \t", Error("フォルダー名を入力して下さい。")},
      {"only A", [&] { Image(printer_link::kFlashA, 10); }, "", Error("ファイルが存在しません。")},
      {"B empty", [&] { Image(printer_link::kFlashB, 0); }, "", Error("ファイルサイズが０です。")},
      {"B beyond the length field",
       [&] { Image(printer_link::kFlashB, printer_link::kMaxImageSize + 1); }, "",
       Error("ファイルサイズが大きすぎます。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.stage();
    ScriptedLink link;
    const std::string folder = c.folder.empty() ? " " + (dir_ / "fw").string() + " " : c.folder;
    auto outcome = printer_link::UpdateFirmware(link, ScriptedLink::kQueue, folder);
    EXPECT_EQ(outcome.messages, std::vector<Message>{c.message});
    EXPECT_EQ(link.opens(), 0);
  }
}

TEST_F(Firmware, ThePrinterGetsTheImageOfItsOtherSlot) {
  Image(printer_link::kFlashA, 2000);
  Image(printer_link::kFlashB, 1000);
  ASSERT_EQ(printer_.ActiveSlot(), 'A');
  ModelLink link(printer_);
  std::vector<std::size_t> progress;
  printer_link::FirmwareHooks hooks;
  std::optional<printer_link::FirmwareImages> asked;
  hooks.confirm = [&](const printer_link::FirmwareImages& images) {
    asked = images;
    return true;
  };
  hooks.progress = [&](std::size_t sent, std::size_t) { progress.push_back(sent); };
  hooks.chunk = 400;
  auto outcome =
      printer_link::UpdateFirmware(link, ModelLink::kQueue, (dir_ / "fw").string(), hooks);
  EXPECT_TRUE(outcome.updated);
  EXPECT_EQ(outcome.messages,
            (std::vector<Message>{
                {"送信結果", "プログラムデータの送出が正常に終了しました。", Icon::kInformation}}));
  // Asked once, before the printer chose, with both images.
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->folder, dir_ / "fw");
  EXPECT_EQ(asked->a, dir_ / "fw" / printer_link::kFlashA);
  EXPECT_EQ(asked->a_size, 2000u);
  EXPECT_EQ(asked->b, dir_ / "fw" / printer_link::kFlashB);
  EXPECT_EQ(asked->b_size, 1000u);
  ASSERT_TRUE(outcome.image.has_value());
  EXPECT_EQ(outcome.image->filename(), printer_link::kFlashB);
  EXPECT_EQ(progress, (std::vector<std::size_t>{0, 400, 800, 1012}));
  EXPECT_EQ(printer_.ActiveSlot(), 'B');
  EXPECT_EQ(printer_.Slot('B').size, 1000u);
  auto commands = printer_.ReceivedCommands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().head.substr(0, 12), "\x1b!001004;01,");
  EXPECT_EQ(commands.back().size, 1012u);
  EXPECT_FALSE(link.open());
}

TEST_F(Firmware, RefusalsAndBrokenWrites) {
  Image(printer_link::kFlashA, 1000);
  Image(printer_link::kFlashB, 1000);
  const std::string start("\x1b!000003;00\0", 12);
  struct Case {
    const char* name;
    std::function<void(ScriptedLink&)> script;
    std::vector<Message> messages;
  } cases[] = {
      {"start refused",
       [&](ScriptedLink& l) { l.ExpectSend(start).Reply(std::string(1, '\0')); },
       {Error("開始要求の結果がNGです。")}},
      {"no start status",
       [&](ScriptedLink& l) { l.ExpectSend(start).Silence(5); },
       {Error("開始要求コマンドの送受信に失敗しました。")}},
      // A short write waits for no status.
      {"short write",
       [&](ScriptedLink& l) { l.ExpectSend(start).Reply("A").AcceptSend(500); },
       {Error("プログラムデータ送出コマンドの送受信に失敗しました。")}},
      {"image refused",
       [&](ScriptedLink& l) { l.ExpectSend(start).Reply("A").AcceptSend().Reply("\x01"); },
       {Error("プログラムデータ送出コマンド結果がNGです。")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    c.script(link);
    auto outcome = printer_link::UpdateFirmware(link, ScriptedLink::kQueue, (dir_ / "fw").string());
    EXPECT_EQ(outcome.messages, c.messages);
    EXPECT_FALSE(outcome.updated);
    link.ExpectFinished();
  }
}

// A declined update leaves the printer untouched: no start request waits
// there for an image that never comes.
TEST_F(Firmware, DeclinedBeforeAnyTraffic) {
  Image(printer_link::kFlashA, 100);
  Image(printer_link::kFlashB, 100);
  ModelLink link(printer_);
  printer_link::FirmwareHooks hooks;
  int asked = 0;
  hooks.confirm = [&](const printer_link::FirmwareImages&) {
    ++asked;
    return false;
  };
  auto outcome =
      printer_link::UpdateFirmware(link, ModelLink::kQueue, (dir_ / "fw").string(), hooks);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(outcome.declined);
  EXPECT_FALSE(outcome.updated);
  EXPECT_TRUE(outcome.messages.empty());
  EXPECT_EQ(link.opens(), 0);
  EXPECT_TRUE(printer_.ReceivedCommands().empty());
}

// 2024-01-02 03:04:05.006 local time.
std::chrono::system_clock::time_point LocalTime() {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(6);
}

TEST_F(Service, LogOfTheVirtualPrinterIntoANewFile) {
  printer_link::LogOptions options;
  options.now = LocalTime;
  EXPECT_EQ(printer_link::LogFileName(LocalTime()), "20240102030405006.log");
  // The file of this millisecond exists: the next one is taken, the old one kept.
  std::ofstream(dir_ / "desktop" / "20240102030405006.log") << "old";
  ModelLink link(printer_);
  auto outcome = printer_link::GetLog(link, ModelLink::kQueue, dir_ / "desktop", options);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_TRUE(outcome.messages.empty());
  ASSERT_TRUE(outcome.file.has_value());
  EXPECT_EQ(outcome.file->filename(), "20240102030405007.log");
  EXPECT_GT(printer_.LogText().size(), 999u * 2) << "the log should take several chunks";
  EXPECT_EQ(platform::ReadFile(*outcome.file).value(), printer_.LogText());
  EXPECT_EQ(platform::ReadFile(dir_ / "desktop" / "20240102030405006.log").value(), "old");
  EXPECT_EQ(DesktopFiles().size(), 2u);
}

TEST_F(Service, LogChunksOfTheExamples) {
  auto chunk = [](std::size_t n, char c) {
    char head[8];
    std::snprintf(head, sizeof head, "\x1bLR%03zu", n);
    return std::string(head) + std::string(n, c);
  };
  const std::string request("\x1bLQ");
  ScriptedLink link;
  link.ExpectSend(request).Reply(chunk(999, 'a'));
  link.ExpectSend(request).Reply(chunk(999, 'b'));
  link.ExpectSend(request).Silence(4).Reply(chunk(12, 'c'));
  link.ExpectSend(request).Reply("\x1bLR000");
  printer_link::LogOptions options;
  options.now = LocalTime;
  options.max_chunks = 3;  // a log that fills its bounds exactly is whole
  options.max_bytes = 2010;
  auto outcome = printer_link::GetLog(link, ScriptedLink::kQueue, dir_ / "desktop", options);
  link.ExpectFinished();
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.bytes, 2010u);
  EXPECT_EQ(platform::ReadFile(dir_ / "desktop" / "20240102030405006.log").value(),
            std::string(999, 'a') + std::string(999, 'b') + std::string(12, 'c'));

  ScriptedLink empty;
  empty.ExpectSend(request).Reply("\x1bLR000");
  auto nothing = printer_link::GetLog(empty, ScriptedLink::kQueue, dir_ / "desktop", options);
  EXPECT_EQ(nothing.result, 1);
  EXPECT_EQ(nothing.file->filename(), "20240102030405007.log");
  EXPECT_EQ(fs::file_size(*nothing.file), 0u);
}

// --- log: what a retrieval that does not end whole leaves ----------------------

TEST_F(Service, LogFailuresLeaveNoPartFile) {
  struct Case {
    std::string fault;
    std::int32_t result;
    Message message;
    int logged;
  } cases[] = {
      {"header,on=log,at=2,times=1", printer_link::kLogBadChunk, kBadFormat, 1},
      {"length,on=log,times=1", printer_link::kLogBadChunk, kBadFormat, 1},
      {"silent,on=log,at=3,times=1", printer_link::kLogNoAnswer, kReceiveFailed, 0},
      {"cut=500,on=log,times=1", printer_link::kLogBadChunk, kBadFormat, 1},
      {"unplug,on=log,at=2", printer_link::kLogNoAnswer, kReceiveFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(dir_ / "desktop");
    fs::create_directories(dir_ / "desktop");
    fs::remove_all(dir_ / "ErrorData");
    printer_.ClearFaults();
    printer_.ClearReplies();
    Fault(c.fault);
    ModelLink link(printer_, std::chrono::milliseconds(20));
    printer_link::LogOptions options;
    options.now = LocalTime;
    auto outcome = printer_link::GetLog(link, ModelLink::kQueue, dir_ / "desktop", options);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.messages, std::vector<Message>{c.message});
    EXPECT_FALSE(outcome.file.has_value());
    EXPECT_EQ(DesktopFiles(), std::vector<fs::path>{});
    EXPECT_EQ(LoggedExchanges(), c.logged);
    EXPECT_FALSE(link.open());
  }
  printer_.ClearFaults();

  // No printer chosen: no file at all.
  ModelLink link(printer_);
  auto unselected = printer_link::GetLog(link, "（未選択）", dir_ / "desktop");
  EXPECT_EQ(unselected.result, -12);
  EXPECT_EQ(unselected.messages, std::vector<Message>{kNotSelected});
  EXPECT_TRUE(DesktopFiles().empty());
}

// A printer that never ends its log is stopped at the first bound it
// passes: chunks, bytes or time; a cancelled retrieval ends silently. None
// leaves a file.
TEST_F(Service, LogWithoutEndIsStoppedAndCancelledLeavesNothing) {
  Fault("endless,on=log");
  Fault("chunk=50,on=log");
  const Message too_long = Error("ログが終了しないため、取得を中止しました。");
  struct Case {
    const char* name;
    std::function<void(printer_link::LogOptions&)> set;
    std::int32_t result;
    std::vector<Message> messages;
    printer_link::Fault fault;
  };
  int asked = 0;
  const Case cases[] = {
      {"chunks",
       [](auto& o) { o.max_chunks = 2; },
       printer_link::kLogTooLong,
       {too_long},
       printer_link::Fault::kRefused},
      {"bytes",
       [](auto& o) { o.max_bytes = 120; },
       printer_link::kLogTooLong,
       {too_long},
       printer_link::Fault::kRefused},
      {"time",
       [](auto& o) { o.deadline = std::chrono::milliseconds(300); },
       printer_link::kLogTooLong,
       {too_long},
       printer_link::Fault::kRefused},
      {"cancelled after three chunks",
       [&asked](auto& o) {
         asked = 0;
         o.cancelled = [&asked] { return ++asked > 3; };
       },
       printer_link::kLogCancelled,
       {},
       printer_link::Fault::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelLink link(printer_);
    printer_link::LogOptions options;
    options.now = LocalTime;
    c.set(options);
    auto outcome = printer_link::GetLog(link, ModelLink::kQueue, dir_ / "desktop", options);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.messages, c.messages);
    EXPECT_EQ(outcome.fault, c.fault);
    EXPECT_GT(outcome.bytes, 0u);
    EXPECT_FALSE(outcome.file.has_value());
    EXPECT_TRUE(DesktopFiles().empty());
    EXPECT_FALSE(link.open());
  }
  EXPECT_EQ(asked, 4);
}

// The part files of killed retrievals go at the next retrieval: only those
// of the retrieval's own name pattern that no writer holds locked.
TEST_F(Service, LogRemovesOnlyPartFilesOfEndedRetrievals) {
  const fs::path desktop = dir_ / "desktop";
  const std::vector<fs::path> kept = {
      "20230101000000000.log.part.txt", "notes.log.part",
      "2023010100000000.log.part",      "20230101000000000.log",
      "2023010100000000x.log.part",     "20230101000000002.log.part",
      "20230101000000003.log.part"};
  for (const fs::path& name : kept) std::ofstream(desktop / name) << "keep";
  std::ofstream(desktop / "20230101000000001.log.part") << "stale";
  // Held by a running retrieval (the lock is the open file's, so one in
  // this process holds it too).
  const int held = open((desktop / "20230101000000002.log.part").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // A link of the pattern: neither it nor its target is removed.
  fs::remove(desktop / "20230101000000003.log.part");
  std::ofstream(dir_ / "target") << "target";
  fs::create_symlink(dir_ / "target", desktop / "20230101000000003.log.part");

  ModelLink link(printer_);
  printer_link::LogOptions options;
  options.now = LocalTime;
  auto outcome = printer_link::GetLog(link, ModelLink::kQueue, desktop, options);
  ASSERT_EQ(outcome.result, 1);
  std::vector<fs::path> expected = kept;
  expected.push_back("20240102030405006.log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DesktopFiles(), expected);
  EXPECT_EQ(platform::ReadFile(dir_ / "target").value(), "target");
  close(held);
}

// A log retrieval on a worker and counter reads from another thread share
// one link: each counter read either ran whole or was refused at its open,
// and the log arrives intact.
TEST_F(Service, LogAndCountersNeverInterleave) {
  for (int i = 0; i < 20; ++i) printer_.AppendLog("W 0300 LINE " + std::to_string(i));
  Fault("late=10,on=log");  // a retrieval of some tenths of a second
  ModelLink link(printer_);
  auto worker = std::async(std::launch::async, [&] {
    return printer_link::GetLog(link, ModelLink::kQueue, dir_ / "desktop");
  });
  while (!link.Busy() && worker.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    std::this_thread::yield();
  }
  int read = 0;
  int refused = 0;
  const Message busy =
      Error("他の処理がプリンターと通信中です。\n終了してから再度実行してください。");
  while (worker.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    auto counters = printer_link::ReadCounters(link, ModelLink::kQueue);
    if (counters.ok) {
      ++read;
    } else {
      ASSERT_EQ(counters.messages, std::vector<Message>{busy});
      ++refused;
    }
  }
  auto log = worker.get();
  EXPECT_EQ(log.result, 1);
  ASSERT_TRUE(log.file.has_value());
  EXPECT_EQ(platform::ReadFile(*log.file).value(), printer_.LogText());
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(printer_link::ReadCounters(link, ModelLink::kQueue).ok);
}

}  // namespace
