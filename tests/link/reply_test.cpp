// Replies are taken whole or refused, and a late reply never reaches the
// next request: the frame rules, then the workflows against the virtual
// printer's model with replies split, cut and late.
#include "link/reply.h"

#include <chrono>
#include <filesystem>
#include <fstream>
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
#include "support/scratch_folder.h"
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
    printer_.SetDrift(false);
    current_.PrinterName = ModelLink::kQueue;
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

  testing_support::ScratchProgramFolder program_;
  fs::path dir_ = program_.path();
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

// A reply to another request (come late) is never taken for the settings:
// it is thrown away and the settings reply after it is read; with none
// after it nothing is taken. A reply that no request has (another header)
// is the printer's malformed answer: a format error, logged.
TEST(SettingsReply, AnotherRequestsReplyIsThrownAway) {
  testing_support::ScratchProgramFolder program;
  const std::string request("\x1bR00\x1bQ\0", 7);
  protocol::CSettingData current;
  current.PrinterName = ScriptedLink::kQueue;
  energy::CPrintEnergyTable table;
  protocol::CSettingData record;
  record.PrintConcentration[0] = 5;
  const std::string settings = record.CreateSendData() + record.CreateExtensionSendData();
  for (const std::string& late : {std::string("\x1bMR003,1,"), std::string("\x1bLR000"),
                                  std::string("\x01"), std::string("A\0\0\0")}) {
    SCOPED_TRACE(testing_support::HexDump(late));
    ScriptedLink taken;
    taken.ExpectSend(request).Reply(late).Reply(settings);
    auto outcome = printer_link::Recv_Proc(taken, current, table);
    taken.ExpectFinished();
    ASSERT_TRUE(outcome.record.has_value());
    EXPECT_EQ(outcome.record->PrintConcentration[0], 5);
    EXPECT_FALSE(taken.Settled());  // what else of it may follow is read off first

    ScriptedLink alone;
    alone.ExpectSend(request).Reply(late).Silence(4);
    outcome = printer_link::Recv_Proc(alone, current, table);
    alone.ExpectFinished();
    EXPECT_EQ(outcome.messages, std::vector<Message>{kReceiveFailed});
    EXPECT_FALSE(outcome.record.has_value());
  }
  // A maintenance reply in two reads goes whole.
  ScriptedLink split;
  split.ExpectSend(request).Reply("\x1bMR005,1").Reply(",2,").Reply(settings);
  EXPECT_TRUE(printer_link::Recv_Proc(split, current, table).record.has_value());
  split.ExpectFinished();

  ScriptedLink malformed;
  malformed.ExpectSend(request).Reply("\x1bH0005;abcd" + settings);
  const auto outcome = printer_link::Recv_Proc(malformed, current, table);
  malformed.ExpectFinished();
  EXPECT_EQ(outcome.messages, std::vector<Message>{kBadFormat});
  EXPECT_NE(program.Read("ErrorData/RecvData.dat").find("Recv: \x1bH0005;abcd"), std::string::npos);
}

// A request whose reply the workflow gave up on: the reply comes later,
// while (or after) the next workflow starts. Whatever workflow comes next
// waits for it, throws it away and reads its own reply, with the printer's
// values as they are now; nothing of the late reply is taken or logged.
class LateReplies : public Replies {
 protected:
  void SetUp() override {
    Replies::SetUp();
    main_ = printer_.MainCommand();
    changed_main_ = main_;
    changed_main_.replace(changed_main_.find("04,+00,+00"), 10, "04,+07,-07");
    for (const char* name : {printer_link::kFlashA, printer_link::kFlashB}) {
      std::ofstream(dir_ / name, std::ios::binary) << std::string(3000, 'x');
    }
  }
  // Each workflow with what shows it got its own, fresh reply.
  struct Workflow {
    const char* name;
    const char* request;  // the fault's request name
    std::function<bool(ModelLink&)> run;
  };
  std::vector<Workflow> Workflows() {
    return {
        {"settings", "settings",
         [&](ModelLink& link) {
           const auto outcome = printer_link::Recv_Proc(link, current_, table_);
           return outcome.record && outcome.record->PrintConcentration[0] == 7;
         }},
        {"sensors", "sensor",
         [&](ModelLink& link) { return printer_link::ReadSensors(link, ModelLink::kQueue).ok; }},
        {"counters", "counter",
         [&](ModelLink& link) {
           const auto outcome = printer_link::ReadCounters(link, ModelLink::kQueue);
           return outcome.ok && outcome.readings[0].value == 777;
         }},
        {"log", "log",
         [&](ModelLink& link) {
           // From where the printer's log stands: a retrieval given up on
           // moved it on.
           const auto outcome = printer_link::GetLog(link, ModelLink::kQueue, dir_);
           const std::string text =
               outcome.file ? platform::ReadFile(*outcome.file).value_or("") : "";
           return outcome.result == 1 && !text.empty() && printer_.LogText().ends_with(text);
         }},
        {"firmware", "start",
         [&](ModelLink& link) {
           return printer_link::UpdateFirmware(link, ModelLink::kQueue, dir_.string()).updated;
         }},
    };
  }
  // The printer as the first workflow finds it, and as it is for the next.
  void Before() {
    printer_.ClearFaults();
    ASSERT_TRUE(printer_.SetSettings(main_, printer_.ExtensionCommand()));
    printer_.SetCounter(1, 12345);
  }
  void After() {
    printer_.ClearFaults();
    ASSERT_TRUE(printer_.SetSettings(changed_main_, printer_.ExtensionCommand()));
    printer_.SetCounter(1, 777);
  }
  // Entries of the communication log whose reply answers another request
  // (the settings read logs its replies for other reasons too).
  std::vector<std::string> Mismatched() const {
    const std::string log = platform::ReadFile(dir_ / "ErrorData" / "RecvData.dat").value_or("");
    std::vector<std::string> wrong;
    for (std::size_t at = log.find("Send: "); at != std::string::npos;
         at = log.find("Send: ", at + 1)) {
      const std::size_t recv = log.find("\r\nRecv: ", at);
      if (recv == std::string::npos) break;
      const std::string request = log.substr(at + 6, 3);
      const std::string reply = log.substr(recv + 8, 2);
      const bool own = (request == "\x1bR0" && (reply == "\x1b"
                                                         "F" ||
                                                reply == "\x1b"
                                                         "G")) ||
                       (request == "\x1bMQ" && reply == "\x1bM") ||
                       (request == "\x1bLQ" && reply == "\x1bL");
      if (!own) wrong.push_back(log.substr(at, log.find("\r\n", recv + 2) - at));
    }
    return wrong;
  }

  std::string main_;
  std::string changed_main_;
};

TEST_F(LateReplies, EveryPairOfWorkflows) {
  const auto workflows = Workflows();
  for (const Workflow& first : workflows) {
    for (const Workflow& next : workflows) {
      SCOPED_TRACE(std::string(first.name) + " gave up, then " + next.name);
      Before();
      // Reads of 10 ms: the first workflow gives up after 50 ms, and the
      // reply comes 150 ms after its request, when the next one has begun.
      ModelLink link(printer_, Ms(10));  // one link: the workflows of one program
      link.SetLateReplyBound(Ms(2000));
      Fault(std::string("late=150,on=") + first.request + ",times=1");
      ASSERT_FALSE(first.run(link));
      After();
      EXPECT_TRUE(next.run(link));
      EXPECT_FALSE(printer_.HasReplies());
      EXPECT_EQ(Mismatched(), std::vector<std::string>{});
    }
  }
}

// The firmware's other ways of giving up: no status to the program data
// in time, and a printer that stops taking the image, which answers what
// it got once it has waited for the rest.
TEST_F(LateReplies, AfterTheProgramData) {
  for (const char* fault : {"late=150,on=program,times=1", "hold-writes=1000"}) {
    for (const Workflow& next : Workflows()) {
      SCOPED_TRACE(std::string(fault) + ", then " + next.name);
      Before();
      ModelLink link(printer_, Ms(10));
      link.SetLateReplyBound(Ms(2000));
      Fault(fault);
      ASSERT_FALSE(printer_link::UpdateFirmware(link, ModelLink::kQueue, dir_.string()).updated);
      After();
      EXPECT_TRUE(next.run(link));
      EXPECT_FALSE(printer_.HasReplies());
      EXPECT_EQ(Mismatched(), std::vector<std::string>{});
    }
  }
}

// A reply that never comes holds the next request no longer than the
// bound after the request given up on; a link that gave up on nothing
// reads nothing before its request.
TEST_F(LateReplies, TheWaitIsBoundedAndOnlyAfterAGiveUp) {
  class Counted : public ModelLink {
   public:
    using ModelLink::ModelLink;
    int drains = 0;

   protected:
    std::int32_t DoDrain(unsigned char* buffer, std::uint32_t size) override {
      ++drains;
      return ModelLink::DoDrain(buffer, size);
    }
  };
  Counted link(printer_, Ms(10));
  link.SetLateReplyBound(Ms(300));
  Fault("silent,on=sensor,times=1");
  EXPECT_FALSE(printer_link::ReadSensors(link, ModelLink::kQueue).ok);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(printer_link::ReadSensors(link, ModelLink::kQueue).ok);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, Ms(200));  // 300 ms after the request, which went out 50 ms before
  EXPECT_GT(link.drains, 1);
  const int drains = link.drains;
  EXPECT_TRUE(printer_link::ReadCounters(link, ModelLink::kQueue).ok);
  EXPECT_EQ(link.drains, drains);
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
