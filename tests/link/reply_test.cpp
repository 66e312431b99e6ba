// Replies are taken whole or refused, and a late reply never reaches the
// next request: the frame rules, then the workflows against the virtual
// printer's model with replies split, cut and late.
#include "link/reply.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "link/binding.h"
#include "link/service.h"
#include "link/workflows.h"
#include "platform/profile.h"
#include "support/model_link.h"
#include "support/scripted_link.h"

namespace {

namespace fs = std::filesystem;
using printer_link::Frame;
using printer_link::Icon;
using printer_link::Message;
using testing_support::ModelLink;
using testing_support::ScriptedLink;
using Ms = std::chrono::milliseconds;

const Message kBadFormat{"エラー", "データフォーマットが不正です。", Icon::kError};
const Message kReceiveFailed{"エラー", "データの受信に失敗しました。", Icon::kError};
const std::string kMain =
    "\x1b"
    "F0005;abcd";
const std::string kExtension =
    "\x1b"
    "G0002;x";

TEST(FrameRules, Settings) {
  struct Case {
    std::string bytes;
    Frame frame;
  } cases[] = {
      {"", Frame::kIncomplete},
      {"\x1b", Frame::kIncomplete},
      {"\x1b"
       "F00",
       Frame::kIncomplete},
      {kMain.substr(0, 10), Frame::kIncomplete},
      {kMain, Frame::kWholeSoFar},  // an extension block may follow
      {kMain + "\x1b", Frame::kIncomplete},
      {kMain + kExtension.substr(0, 7), Frame::kIncomplete},
      {kMain + kExtension, Frame::kWhole},
      {kExtension + kMain, Frame::kWhole},
      {kExtension, Frame::kWholeSoFar},
      {kMain + std::string(1, '\0'), Frame::kWhole},  // the end of the text
      {kMain + "\x1bMR003,1,", Frame::kWhole},        // the decoder ignores other blocks
      {kMain + kMain, Frame::kWhole},                 // a second main block: the first counts
      {"\x1b"
       "F0010;ab" +
           kExtension,
       Frame::kWhole},  // shorter than declared: refused later
      {"\x1b"
       "F0x",
       Frame::kWhole},  // no length to count: refused later
      {"\x1bMR003,1,", Frame::kForeign},
      {"\x1bLR000", Frame::kForeign},
      {"F0005;abcd", Frame::kForeign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing_support::HexDump(c.bytes));
    EXPECT_EQ(printer_link::SettingsFrame(c.bytes), c.frame);
  }
}

TEST(FrameRules, Counted) {
  struct Case {
    std::string bytes;
    Frame maintenance;
    Frame log;
  } cases[] = {
      {"", Frame::kIncomplete, Frame::kIncomplete},
      {"\x1bM", Frame::kIncomplete, Frame::kForeign},
      {"\x1bMR00", Frame::kIncomplete, Frame::kForeign},
      {"\x1bMR003,1", Frame::kIncomplete, Frame::kForeign},
      {"\x1bMR003,1,", Frame::kWhole, Frame::kForeign},
      {"\x1bMR003,1,2", Frame::kWhole, Frame::kForeign},  // surplus: judged by the workflow
      {"\x1bMX003,1,", Frame::kForeign, Frame::kForeign},
      {"\x1bLR000", Frame::kForeign, Frame::kWhole},
      {"\x1bLR00", Frame::kForeign, Frame::kIncomplete},
      {"\x1bLR002a", Frame::kForeign, Frame::kIncomplete},
      {"\x1bLQ002ab", Frame::kForeign, Frame::kForeign},
      {"\x1bLRx", Frame::kForeign, Frame::kIncomplete},
      {"\x1bLRxyz", Frame::kForeign, Frame::kWhole},  // no digits read as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing_support::HexDump(c.bytes));
    EXPECT_EQ(printer_link::MaintenanceFrame(c.bytes), c.maintenance);
    EXPECT_EQ(printer_link::LogChunkFrame(c.bytes), c.log);
  }
}

class Replies : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("replies_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("TESSERA_PROGRAM_DIR", dir_.c_str(), 1);
    printer_.SetDrift(false);
    current_.PrinterName = ModelLink::kQueue;
  }
  void TearDown() override {
    unsetenv("TESSERA_PROGRAM_DIR");
    fs::remove_all(dir_);
  }
  void Fault(const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    printer_.AddFault(fault.value());
  }
  printer_link::ReceiveOutcome Receive(Ms read_wait = Ms(1)) {
    ModelLink link(printer_, read_wait);
    return printer_link::Recv_Proc(link, current_, table_);
  }
  static std::string Commands(const printer_link::ReceiveOutcome& outcome) {
    if (!outcome.record) return "<none>";
    return outcome.record->CreateSendData() + outcome.record->CreateExtensionSendData();
  }

  fs::path dir_;
  emulator::PrinterModel printer_;
  protocol::CSettingData current_;
  energy::CPrintEnergyTable table_;
};

TEST_F(Replies, SettingsSplitAtAnyByteDecodeAsWhole) {
  const auto whole = Receive();
  ASSERT_TRUE(whole.record.has_value());
  ASSERT_EQ(emulator::kFactorySettings.size(), 706u);
  for (int at = 1; at <= 705; ++at) {
    SCOPED_TRACE("split at " + std::to_string(at));
    Fault("split-at=" + std::to_string(at) + ",times=1");
    const auto split = Receive();
    ASSERT_EQ(Commands(split), Commands(whole));
    ASSERT_EQ(split.messages, whole.messages);
  }
  // In many reads too.
  Fault("split=40,times=1");
  EXPECT_EQ(Commands(Receive()), Commands(whole));
}

// A reply that stops short is refused, never taken with defaults for what
// did not come. Cut right after the main command it is the reply of a
// printer without extension settings.
TEST_F(Replies, SettingsCutAtAnyByteAreRefused) {
  for (int at = 1; at <= 705; ++at) {
    SCOPED_TRACE("cut at " + std::to_string(at));
    Fault("cut=" + std::to_string(at) + ",times=1");
    const auto cut = Receive();
    if (at == 499) {
      ASSERT_TRUE(cut.record.has_value());
      continue;
    }
    ASSERT_EQ(cut.messages, std::vector<Message>{kBadFormat});
    ASSERT_FALSE(cut.record.has_value());
    ASSERT_EQ(cut.result, 0);
  }
  const std::string log =
      platform::ReadFile(dir_ / "ErrorData" / "RecvData.dat").value_or("<no log>");
  EXPECT_NE(log.find("Recv: \x1b"
                     "F0493;00,0,1"),
            std::string::npos);
}

// The settings reply must start with a setting block: a reply to another
// request is a format error, even with a setting block behind it.
TEST(SettingsReply, ForeignHeaderIsAFormatError) {
  const fs::path dir = fs::temp_directory_path() / ("foreign_" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("TESSERA_PROGRAM_DIR", dir.c_str(), 1);
  const std::string request("\x1bR00\x1bQ\0", 7);
  protocol::CSettingData current;
  current.PrinterName = ScriptedLink::kQueue;
  energy::CPrintEnergyTable table;
  protocol::CSettingData record;
  const std::string settings = record.CreateSendData() + record.CreateExtensionSendData();
  for (const std::string& reply : {"\x1bMR003,1," + settings, "\x1bLR000" + settings}) {
    ScriptedLink link;
    link.ExpectSend(request).Reply(reply);
    const auto outcome = printer_link::Recv_Proc(link, current, table);
    link.ExpectFinished();
    EXPECT_EQ(outcome.messages, std::vector<Message>{kBadFormat});
    EXPECT_FALSE(outcome.record.has_value());
  }
  unsetenv("TESSERA_PROGRAM_DIR");
  fs::remove_all(dir);
}

// A request whose reply the workflow gave up on: the reply comes later and
// waits in the printer. The next workflow throws it away first and reads
// its own reply, with the printer's values as they are now.
TEST_F(Replies, ALateReplyNeverReachesTheNextRequest) {
  const std::string main = printer_.MainCommand();
  const std::string changed_main = [&] {
    std::string text = main;
    text.replace(text.find("04,+00,+00"), 10, "04,+07,-07");
    return text;
  }();
  struct Case {
    const char* name;
    const char* late;  // the fault on the first workflow
    std::function<void(ModelLink&)> first;
  } cases[] = {
      {"after a settings read", "late=100,on=settings,times=1",
       [&](ModelLink& link) { printer_link::Recv_Proc(link, current_, table_); }},
      {"after a counter read", "late=100,on=counter,times=1",
       [&](ModelLink& link) { printer_link::ReadCounters(link, ModelLink::kQueue); }},
      {"after a log chunk", "late=100,on=log,times=1",
       [&](ModelLink& link) { printer_link::GetLog(link, ModelLink::kQueue, dir_); }},
      {"after a sensor read", "late=100,on=sensor,times=1",
       [&](ModelLink& link) { printer_link::ReadSensors(link, ModelLink::kQueue); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(printer_.SetSettings(main, printer_.ExtensionCommand()));
    printer_.SetCounter(1, 12345);
    ModelLink link(printer_, Ms(2));  // one link: the workflows of one program
    Fault(c.late);
    c.first(link);
    std::this_thread::sleep_for(Ms(150));  // the late reply is there now
    ASSERT_TRUE(printer_.HasReplies());
    printer_.ClearFaults();
    ASSERT_TRUE(printer_.SetSettings(changed_main, printer_.ExtensionCommand()));
    printer_.SetCounter(1, 777);

    // Each kind of request after it gets its own reply.
    const auto received = printer_link::Recv_Proc(link, current_, table_);
    ASSERT_TRUE(received.record.has_value());
    EXPECT_EQ(received.record->PrintConcentration[0], 7);
    const auto counters = printer_link::ReadCounters(link, ModelLink::kQueue);
    ASSERT_TRUE(counters.ok) << (counters.messages.empty() ? "" : counters.messages[0].text);
    EXPECT_EQ(counters.readings[0].value, 777);
    ASSERT_EQ(link.Open(ScriptedLink::kContainerId), 0);
    std::int32_t status = 0;
    EXPECT_EQ(printer_link::UsbCommand(link, printer_link::kStartRequest,
                                       sizeof printer_link::kStartRequest, &status),
              1);
    EXPECT_EQ(status, 'A');
    link.Close();
    EXPECT_FALSE(printer_.HasReplies());
  }
}

// The late bytes are read first by whatever reads next; the workflow reads
// them off before its request. A link whose replies all came whole is not
// read before a request, so a settled printer costs no waiting.
TEST(StaleBytes, ThrownAwayBeforeTheRequestAndOnlyWhenThereMayBeSome) {
  const fs::path dir = fs::temp_directory_path() / ("stale_" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("TESSERA_PROGRAM_DIR", dir.c_str(), 1);
  const std::string request("\x1bR00\x1bQ\0", 7);
  protocol::CSettingData current;
  current.PrinterName = ScriptedLink::kQueue;
  energy::CPrintEnergyTable table;
  protocol::CSettingData old_record;
  old_record.PrintConcentration[0] = 3;
  protocol::CSettingData new_record;
  new_record.PrintConcentration[0] = 9;
  auto commands = [](const protocol::CSettingData& r) {
    return r.CreateSendData() + r.CreateExtensionSendData();
  };

  ScriptedLink link;
  link.Waiting(commands(old_record));
  link.ExpectSend(request).Reply(commands(new_record));
  auto outcome = printer_link::Recv_Proc(link, current, table);
  ASSERT_TRUE(outcome.record.has_value());
  EXPECT_EQ(outcome.record->PrintConcentration[0], 9);
  EXPECT_TRUE(link.waiting().empty());
  const int drains = link.drains();
  EXPECT_EQ(drains, 2);  // the stale reply, then a read that found nothing

  link.ExpectSend(request).Reply(commands(new_record));
  outcome = printer_link::Recv_Proc(link, current, table);
  link.ExpectFinished();
  EXPECT_EQ(link.drains(), drains);
  unsetenv("TESSERA_PROGRAM_DIR");
  fs::remove_all(dir);
}

TEST_F(Replies, LogChunksAndStatusRepliesInParts) {
  struct Case {
    const char* fault;
    std::int32_t result;
  } cases[] = {
      {"split=3,on=log", 1},
      {"split-at=2,on=log,at=2,times=1", 1},
      {"split-at=6,on=log,at=3,times=1", 1},
      {"cut=500,on=log,at=2,times=1", printer_link::kLogBadChunk},
      {"cut=4,on=log,times=1", printer_link::kLogBadChunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    printer_.ClearFaults();
    Fault(c.fault);
    ModelLink link(printer_, Ms(1));
    const auto outcome = printer_link::GetLog(link, ModelLink::kQueue, dir_);
    EXPECT_EQ(outcome.result, c.result);
    if (c.result == 1) {
      EXPECT_EQ(outcome.bytes, printer_.LogText().size());
    }
  }

  // A four-byte status in two reads.
  printer_.ClearFaults();
  printer_.SetStatusWidth(4);
  Fault("split-at=2,on=start,times=1");
  ModelLink link(printer_, Ms(1));
  ASSERT_EQ(link.Open(ScriptedLink::kContainerId), 0);
  std::int32_t status = 0;
  EXPECT_EQ(printer_link::UsbCommand(link, printer_link::kStartRequest,
                                     sizeof printer_link::kStartRequest, &status),
            1);
  EXPECT_EQ(status, 'A');
  link.Close();
}

}  // namespace
