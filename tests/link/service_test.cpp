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
#include "link/counter_audit.h"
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

// Builds an expected message with the caption and icon that the error cases share, so that
// outcomes can be compared as whole messages and not by text alone.
Message Error(const char* text) { return Message{"エラー", text, Icon::kError}; }
const Message kReceiveFailed = Error("データの受信に失敗しました。");
const Message kBadFormat = Error("データフォーマットが不正です。");
// Expected when the queue name is the placeholder "（未選択）"; the tests also check that the link is
// not opened or no file is made in that case.
const Message kNotSelected =
    Error("プリンターが未選択です。\n対象のプリンターを選択してください。");

// The workflows run inside the test process. A ModelLink carries them to printer_, whose state the
// test sets and reads directly, while a ScriptedLink replaces the printer where the exact bytes
// matter. The communication log and the desktop folder both lie in the scratch program folder.
class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is created here and not with the fixture, and TearDown removes it again; dir_ is
    // a copy of its path for the helpers.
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
    // A missing log reads as empty and so counts as no exchanges, which the cases that expect 0
    // rely on.
    std::string log = platform::ReadFile(dir_ / "ErrorData" / "RecvData.dat").value_or("");
    int exchanges = 0;
    // Counting the "Send: ESC" marks instead of lines keeps the count right for replies with line
    // ends in them. Stepping `at` past each hit keeps the search from finding the same mark again.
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
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(files.begin(), files.end());
    return files;
  }

  std::optional<testing_support::ScratchProgramFolder> program_;
  fs::path dir_;
  emulator::PrinterModel printer_;
};

TEST_F(Service, SensorReplyOfTheExample) {
  // There are 28 fields, each led by a comma: 28 commas and 34 digits make the 62 bytes that the
  // reply's header announces as 062.
  const std::string body = ",25,24,22,125,87,3,1,0,0,1,1,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,0";
  ASSERT_EQ(body.size(), 62u);
  ScriptedLink link;
  // The request ends in a NUL byte, so its length of 6 is given explicitly; as a plain C string it
  // would lose that byte.
  link.ExpectSend(std::string("\x1bMQ01\0", 6)).Reply("\x1bMR062" + body);
  auto outcome = printer_link::ReadSensors(link, ScriptedLink::kQueue);
  link.ExpectFinished();
  ASSERT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.messages.empty());
  // The three temperatures are shown as sent. The next three fields come in tenths: 125 becomes
  // 12.5, 87 becomes 8.7 and 3 becomes 0.3.
  std::vector<std::string> expected = {"25", "24", "22", "12.5", "8.7", "0.3"};
  // The remaining 22 fields are on/off values; the ones listed here are those sent as 1 in the
  // body above.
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
    // The readings before the first bad field are kept: a bad field 3 leaves 2, a bad field 9
    // leaves 8, and a missing last item leaves 27. A surplus item leaves the full 28, though the
    // reply still counts as badly formed.
    std::size_t readings;  // kept for the boxes
    // A reply with a wrong header or bad fields is logged. One with a wrong length, one cut short
    // after its header, and silence are not.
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
    // The log is removed so that the count below belongs to this case alone.
    fs::remove_all(dir_ / "ErrorData");
    printer_.ClearFaults();
    printer_.ClearReplies();
    if (!c.fault.empty()) Fault(c.fault);
    ModelLink link(printer_, std::chrono::milliseconds(20));
    auto outcome = printer_link::ReadSensors(link, ModelLink::kQueue);
    EXPECT_EQ(outcome.messages, c.messages);
    // For sensors, ok and an empty message list go together. That does not hold for a counter
    // reset, which can be ok and still carry a message.
    EXPECT_EQ(outcome.ok, c.messages.empty());
    EXPECT_EQ(outcome.readings.size(), c.readings);
    EXPECT_EQ(LoggedExchanges(), c.logged);
    // The link has to be closed after failures too, or the next workflow would find it busy.
    EXPECT_FALSE(link.open());
  }
  ModelLink link(printer_);
  EXPECT_EQ(printer_link::ReadSensors(link, "（未選択）").messages,
            std::vector<Message>{kNotSelected});
  // The missing selection is noticed before the link is opened.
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

  // The printer counted on since that read: the record keeps the value it
  // held when it was reset, read in the same hold of the link.
  printer_.SetCounter(6, 800);
  auto reset = printer_link::ResetCounter(link, ModelLink::kQueue, 6, dir_);
  ASSERT_TRUE(reset.counters.ok);
  EXPECT_TRUE(reset.counters.messages.empty());
  EXPECT_EQ(Texts(reset.counters),
            (std::vector<std::string>{"1234.5", "100.0", "200.0", "5", "6", "0"}));
  EXPECT_EQ(reset.before, "800");
  EXPECT_EQ(link.opens(), 2);
  auto commands = printer_.ReceivedCommands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[commands.size() - 3].request, emulator::Request::kCounter);
  EXPECT_EQ(commands[commands.size() - 2].head, "\x1bMC06");
  auto resets = printer_link::CounterResets(dir_);
  ASSERT_TRUE(resets);
  ASSERT_EQ(resets->size(), 1u);
  EXPECT_EQ((*resets)[0].printer, ModelLink::kQueue);
  EXPECT_EQ((*resets)[0].counter, 6);
  EXPECT_EQ((*resets)[0].before, "800");
  EXPECT_EQ((*resets)[0].after, "0");
  EXPECT_TRUE((*resets)[0].read_back);

  Fault("range=1,times=1");  // a travel distance of 100000
  auto bad = printer_link::ReadCounters(link, ModelLink::kQueue);
  EXPECT_EQ(bad.messages, std::vector<Message>{kBadFormat});
  EXPECT_TRUE(bad.readings.empty());
}

TEST_F(Service, ResetThatFailsOrDoesNotTakeEffect) {
  const std::string request("\x1bMQ02\0", 6);
  const std::string reply = "\x1bMR024,12345,1000,2000,5,6,789";
  ScriptedLink unsent;
  unsent.ExpectSend(request).Reply(reply).ExpectSend("\x1bMC03", 4);  // and no request after it
  auto outcome = printer_link::ResetCounter(unsent, ScriptedLink::kQueue, 3, dir_);
  EXPECT_EQ(outcome.counters.messages,
            std::vector<Message>{Error("リセット要求の送信に失敗しました。")});
  EXPECT_FALSE(outcome.counters.reset_sent);
  unsent.ExpectFinished();
  EXPECT_TRUE(printer_link::CounterResets(dir_)->empty());

  ScriptedLink ignored;
  ignored.ExpectSend(request).Reply(reply).ExpectSend("\x1bMC03").ExpectSend(request).Reply(reply);
  outcome = printer_link::ResetCounter(ignored, ScriptedLink::kQueue, 3, dir_);
  EXPECT_TRUE(outcome.counters.ok);
  EXPECT_EQ(outcome.counters.messages,
            std::vector<Message>{Error("カウンタがリセットされていません。")});
  ignored.ExpectFinished();
  // It went out: recorded, with what the printer showed after it.
  auto resets = printer_link::CounterResets(dir_);
  ASSERT_EQ(resets->size(), 1u);
  EXPECT_EQ((*resets)[0].before, "200.0");
  EXPECT_EQ((*resets)[0].after, "200.0");
}

// A reset starts with a read (a failure there sends no reset); the printer
// may take the reset while the read after it fails: reported as done, with
// the counters unknown, and recorded as not read back.
TEST_F(Service, ResetDoneButNotReadBack) {
  const Message done{"警告",
                     "カウンタをリセットしました。\nリセット後のカウンタの読み込みに失敗しました。",
                     Icon::kWarning};
  struct Case {
    const char* fault;
    std::vector<Message> messages;
    bool reset;
  } cases[] = {
      {"header,on=counter,times=1", {kReceiveFailed}, false},  // the read before
      {"silent,on=counter,at=2,times=1", {done}, true},
      {"header,on=counter,at=2,times=1", {done}, true},
      {"range=1,on=counter,at=2,times=1", {done}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove(dir_ / printer_link::kCounterAuditFile);
    printer_.ClearFaults();
    printer_.ClearReplies();
    printer_.SetCounter(6, 789);
    Fault(c.fault);
    ModelLink link(printer_, std::chrono::milliseconds(20));
    auto outcome = printer_link::ResetCounter(link, ModelLink::kQueue, 6, dir_);
    EXPECT_EQ(printer_.Counters()[5], c.reset ? 0 : 789);
    EXPECT_EQ(outcome.counters.reset_sent, c.reset);
    EXPECT_FALSE(outcome.counters.ok);
    EXPECT_EQ(outcome.counters.messages, c.messages);
    EXPECT_EQ(link.opens(), 1);
    EXPECT_FALSE(link.open());
    auto resets = printer_link::CounterResets(dir_);
    ASSERT_TRUE(resets);
    ASSERT_EQ(resets->size(), c.reset ? 1u : 0u);
    if (!c.reset) continue;
    EXPECT_EQ((*resets)[0].before, "789");
    EXPECT_EQ((*resets)[0].after, "");
    EXPECT_FALSE((*resets)[0].read_back);
  }
}

// Printers reset at once (tessera-cli counters -p A -p B) start the history
// together: one header, one line each.
TEST(CounterAudit, WritersStartingTheFileAtOnce) {
  constexpr int kWriters = 8;
  for (int round = 0; round < 20; ++round) {
    testing_support::ScratchFolder folder("audit");
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back([&folder, i] {
        printer_link::CounterReset reset{
            "2024-01-02T03:04:05+09:00", "q" + std::to_string(i), "", 6, "789", "0", true};
        EXPECT_TRUE(printer_link::RecordCounterReset(folder.path(), reset));
      });
    }
    for (std::thread& writer : writers) writer.join();
    auto resets = printer_link::CounterResets(folder.path());
    ASSERT_TRUE(resets);
    ASSERT_EQ(resets->size(), std::size_t{kWriters}) << "round " << round;
  }
}

// A record that cannot be written does not undo the reset; the caller is
// told why.
TEST_F(Service, ResetWhoseRecordCannotBeWritten) {
  printer_.SetCounter(6, 789);
  const fs::path taken = program_->Write("taken", "a file where the folder would be");
  ModelLink link(printer_);
  auto outcome = printer_link::ResetCounter(link, ModelLink::kQueue, 6, taken);
  EXPECT_TRUE(outcome.counters.ok);
  EXPECT_EQ(printer_.Counters()[5], 0);
  ASSERT_TRUE(outcome.not_recorded.has_value());
  EXPECT_NE(outcome.not_recorded->find(printer_link::kCounterAuditFile), std::string::npos)
      << *outcome.not_recorded;
}

class Firmware : public Service {
 protected:
  // Writes an image of `size` bytes, where 0 gives an empty file. The byte pattern does not depend
  // on the name, so a test that must tell the two images apart gives them different sizes.
  void Image(const char* name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(dir_ / "fw" / name, std::ios::binary) << bytes;
  }
  void SetUp() override {
    // The base has to run first, because it sets dir_.
    Service::SetUp();
    fs::create_directories(dir_ / "fw");
  }
};

TEST_F(Firmware, FolderChecksComeBeforeThePrinter) {
  struct Case {
    const char* name;
    // The stages build on each other in the same folder: image A from the second case stays, the
    // third adds an empty B, and the fourth replaces that B with one a byte too large. Reordering
    // the cases would change what they test.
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
    // An empty entry stands for the fw folder with a blank on either side, so these cases also
    // show that blanks around the name are ignored.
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

// The update that keeps the settings: read before, update, read after;
// only settings the update changed are offered back, and only a yes sends
// them (read back to check).
TEST_F(Firmware, OffersBackTheSettingsTheUpdateChanged) {
  Image(printer_link::kFlashA, 100);
  Image(printer_link::kFlashB, 100);
  protocol::CSettingData current;
  current.PrinterName = ModelLink::kQueue;
  const energy::CPrintEnergyTable table;
  struct Case {
    const char* name;
    const char* fault;  // on the settings reads
    bool answer;
    bool compared;
    bool asked;
  } cases[] = {
      {"kept", "", true, true, false},
      {"changed, sent back", "clamp,on=settings,at=2,times=1", true, true, true},
      {"changed, kept", "clamp,on=settings,at=2,times=1", false, true, true},
      {"not read before", "silent,on=settings,times=1", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer_.ClearFaults();
    printer_.ClearReplies();
    if (*c.fault != '\0') Fault(c.fault);
    ModelLink link(printer_, std::chrono::milliseconds(20));
    printer_link::FirmwareHooks hooks;
    std::vector<printer_link::FirmwareOutcome> asked;
    hooks.send_back = [&](const printer_link::FirmwareOutcome& update) {
      asked.push_back(update);
      return c.answer;
    };
    auto outcome = printer_link::UpdateFirmwareKeepingSettings(link, current, table,
                                                               (dir_ / "fw").string(), hooks);
    EXPECT_TRUE(outcome.updated);
    EXPECT_EQ(outcome.messages,
              (std::vector<Message>{{"送信結果", "プログラムデータの送出が正常に終了しました。",
                                     Icon::kInformation}}));
    EXPECT_FALSE(link.open());
    ASSERT_EQ(outcome.settings.has_value(), c.compared);
    ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
    const bool sent = c.asked && c.answer;
    ASSERT_EQ(outcome.sent_back.has_value(), sent);
    // What went out after the image: the read, and the send back.
    auto commands = printer_.ReceivedCommands();
    auto image = std::find_if(commands.rbegin(), commands.rend(), [](const auto& command) {
      return command.request == emulator::Request::kProgramData;
    });
    ASSERT_NE(image, commands.rend());
    const bool written = std::any_of(commands.rbegin(), image, [](const auto& command) {
      return command.request == emulator::Request::kSettingsWrite;
    });
    EXPECT_EQ(written, sent);
    if (!c.compared) continue;
    EXPECT_EQ(outcome.settings->changed, c.asked);
    EXPECT_EQ(outcome.settings->rows.empty(), !c.asked);
    if (!c.asked) continue;
    // The question comes with the update's messages, not yet shown.
    EXPECT_EQ(asked[0].messages, outcome.messages);
    const auto& rows = outcome.settings->rows;
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const protocol::SettingDiff& row) {
      return row.name == "PrintConcentration[0]";
    }));
    if (sent) {
      EXPECT_EQ(outcome.sent_back->check, printer_link::SendCheck::kTaken);
      EXPECT_EQ(outcome.sent_back->messages.back().text, "データの送信が正常に終了しました。");
    }
  }
}

// 2024-01-02 03:04:05.006 local time.
std::chrono::system_clock::time_point LocalTime() {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  // A negative value lets mktime find out whether summer time applies, so the local time, and with
  // it the file name, comes out the same in every time zone.
  tm.tm_isdst = -1;
  // std::tm has no field for milliseconds, so they are added afterwards.
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(6);
}

TEST_F(Service, LogOfTheVirtualPrinterIntoANewFile) {
  printer_link::LogOptions options;
  // A fixed clock makes the file names predictable.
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
  // A chunk carries at most 999 bytes, because its length has three digits. More than 1998 bytes
  // therefore need at least three chunks.
  EXPECT_GT(printer_.LogText().size(), 999u * 2) << "the log should take several chunks";
  EXPECT_EQ(platform::ReadFile(*outcome.file).value(), printer_.LogText());
  EXPECT_EQ(platform::ReadFile(dir_ / "desktop" / "20240102030405006.log").value(), "old");
  // The old file and the new log, so no part file is left after a success.
  EXPECT_EQ(DesktopFiles().size(), 2u);
}

TEST_F(Service, LogChunksOfTheExamples) {
  // Builds one log reply: ESC, "LR", the length in three digits and then that many bytes, so n
  // must not go beyond 999.
  auto chunk = [](std::size_t n, char c) {
    char head[8];
    std::snprintf(head, sizeof head, "\x1bLR%03zu", n);
    return std::string(head) + std::string(n, c);
  };
  const std::string request("\x1bLQ");
  ScriptedLink link;
  link.ExpectSend(request).Reply(chunk(999, 'a'));
  link.ExpectSend(request).Reply(chunk(999, 'b'));
  // A pause before the reply does not end the log; the chunk that follows it still has to be read.
  link.ExpectSend(request).Silence(4).Reply(chunk(12, 'c'));
  // A chunk of length 000 marks the end of the log. It does not count against max_chunks, or this
  // log of three chunks would be over the bound.
  link.ExpectSend(request).Reply("\x1bLR000");
  printer_link::LogOptions options;
  options.now = LocalTime;
  options.max_chunks = 3;  // a log that fills its bounds exactly is whole
  // The chunks add up to 999 + 999 + 12 = 2010 bytes, exactly the bound.
  options.max_bytes = 2010;
  auto outcome = printer_link::GetLog(link, ScriptedLink::kQueue, dir_ / "desktop", options);
  link.ExpectFinished();
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.bytes, 2010u);
  EXPECT_EQ(platform::ReadFile(dir_ / "desktop" / "20240102030405006.log").value(),
            std::string(999, 'a') + std::string(999, 'b') + std::string(12, 'c'));

  // A log that ends at once is a success and leaves an empty file. The clock is still fixed and
  // the first log took the name ending in 006, so this one ends in 007.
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
  // The lines are added before the worker starts, so the log does not change during the retrieval
  // and can be compared at the end.
  for (int i = 0; i < 20; ++i) printer_.AppendLog("W 0300 LINE " + std::to_string(i));
  Fault("late=10,on=log");  // a retrieval of some tenths of a second
  ModelLink link(printer_);
  // launch::async forces a thread of its own; a deferred task would never become ready in the
  // loops below. The future is declared after the link and waits for the worker when destroyed, so
  // a failed assertion cannot end the link under the running retrieval.
  auto worker = std::async(std::launch::async, [&] {
    return printer_link::GetLog(link, ModelLink::kQueue, dir_ / "desktop");
  });
  // Waits until the worker holds the link; otherwise a counter read could come first and the log
  // would be the one refused. The second condition ends the wait if the retrieval is over before
  // the link was seen busy.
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
      // The one failure allowed is the refusal; a garbled or half-read reply would bring another
      // message.
      ASSERT_EQ(counters.messages, std::vector<Message>{busy});
      ++refused;
    }
  }
  auto log = worker.get();
  EXPECT_EQ(log.result, 1);
  ASSERT_TRUE(log.file.has_value());
  EXPECT_EQ(platform::ReadFile(*log.file).value(), printer_.LogText());
  // At least one refusal shows that the two threads really competed for the link.
  EXPECT_GT(refused, 0);
  // Once the worker is done, the link must be free again.
  EXPECT_TRUE(printer_link::ReadCounters(link, ModelLink::kQueue).ok);
}

}  // namespace
