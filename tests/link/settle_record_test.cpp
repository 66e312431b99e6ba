// A new run of the program learns from the printer's record what the runs
// before it left in the printer. Only a record that says settled spares the
// read before the first request; everything else (a run that gave up, a
// reply cut short, a killed run, no record, a damaged or foreign one) reads
// first, and a stale reply is never taken as the current one.
#include "link/settle_record.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "link/service.h"
#include "link/workflows.h"
#include "support/model_link.h"
#include "support/scratch_folder.h"

#include <signal.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ModelLink;
using Ms = std::chrono::milliseconds;

constexpr char kContainerId[] = "{a078488a-144c-53e5-af6b-0f7fb656a62c}";

// One run of the program: a link of its own that keeps the records, and
// how often it read before a request.
class ProgramRun : public ModelLink {
 public:
  ProgramRun(emulator::PrinterModel& printer, const fs::path& records) : ModelLink(printer, Ms(2)) {
    KeepSettleRecords(records);
    SetLateReplyBound(Ms(1000));
  }
  int drains = 0;

 protected:
  std::int32_t DoDrain(unsigned char* buffer, std::uint32_t size) override {
    ++drains;
    return Link::DoDrain(buffer, size);
  }
};

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_.SetDrift(false);
    current_.PrinterName = ModelLink::kQueue;
    old_main_ = printer_.MainCommand();
    new_main_ = old_main_;
    new_main_.replace(new_main_.find("04,+00,+00"), 10, "04,+07,-07");
  }
  fs::path File() const { return records() / printer_link::SettleRecord::FileName(kContainerId); }
  fs::path records() const { return program_ / "records"; }
  void Fault(const std::string& spec) { printer_.AddFault(emulator::ParseFault(spec).value()); }
  printer_link::ReceiveOutcome Receive(ProgramRun& run) {
    return printer_link::Recv_Proc(run, current_, table_);
  }
  // A run that leaves the record settled.
  void Clean() {
    ProgramRun run(printer_, records());
    ASSERT_TRUE(Receive(run).record.has_value());
  }
  // A request whose reply nobody reads: it waits in the printer.
  void LeaveAReplyWaiting() {
    printer_.Write(printer_link::kReadRequest);
    ASSERT_TRUE(printer_.HasReplies());
  }
  void WriteRecord(const std::string& text, mode_t mode = 0600) {
    fs::create_directories(records());
    program_.Write(File().lexically_relative(program_.path()), text);
    ASSERT_EQ(chmod(File().c_str(), mode), 0);
  }

  testing_support::ScratchProgramFolder program_;  // the communication log goes there
  emulator::PrinterModel printer_;
  protocol::CSettingData current_;
  energy::CPrintEnergyTable table_;
  std::string old_main_;
  std::string new_main_;
};

TEST_F(Records, OnlyASettledRecordSparesTheFirstRead) {
  struct Case {
    const char* name;
    std::function<void()> before;  // the runs before, and what they left
    bool reads_first;
  } cases[] = {
      {"a receive read whole",
       [&] {
         ProgramRun run(printer_, records());
         Receive(run);
       },
       false},
      {"sensors, counters and a send",
       [&] {
         ProgramRun run(printer_, records());
         printer_link::ReadSensors(run, ModelLink::kQueue);
         printer_link::ReadCounters(run, ModelLink::kQueue);
         protocol::CSettingData record = Receive(run).record.value();
         printer_link::Send(run, record, table_);
       },
       false},
      {"a receive that gave up before the reply came",
       [&] {
         Clean();
         Fault("late=100,on=settings,times=1");
         ProgramRun run(printer_, records());
         Receive(run);
         std::this_thread::sleep_for(Ms(150));  // the late reply is there now
       },
       true},
      {"a reply cut short",
       [&] {
         Clean();
         Fault("cut=300,times=1");
         ProgramRun run(printer_, records());
         Receive(run);
         LeaveAReplyWaiting();
       },
       true},
      {"a counter reset whose write stopped short",
       [&] {
         ProgramRun run(printer_, records());
         Receive(run);
         Fault("hold-writes=6");  // the counter request before the reset passes
         printer_link::ResetCounter(run, ModelLink::kQueue, 1, program_.path());
         printer_.ClearFaults();
         LeaveAReplyWaiting();
       },
       true},
      {"a run killed while its reply was on the way",
       [&] {
         Clean();
         const pid_t child = fork();
         if (child == 0) {
           ProgramRun run(printer_, records());
           run.Open(kContainerId);
           raise(SIGKILL);
         }
         int status = 0;
         ASSERT_EQ(waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFSIGNALED(status));
         LeaveAReplyWaiting();
       },
       true},
      {"two runs at once, the one that gave up closing first",
       [&] {
         Clean();
         ProgramRun a(printer_, records());
         ProgramRun b(printer_, records());
         ASSERT_EQ(a.Open(kContainerId), 0);
         a.Settle();
         ASSERT_TRUE(a.Settled());
         Fault("late=100,on=settings,times=1");
         Receive(b);
         std::this_thread::sleep_for(Ms(150));
         a.Close();
       },
       true},
      {"two runs at once, the other one killed",
       [&] {
         Clean();
         ProgramRun a(printer_, records());
         ASSERT_EQ(a.Open(kContainerId), 0);
         a.Settle();
         {
           ProgramRun b(printer_, records());  // gone without a close, as when killed
           ASSERT_EQ(b.Open(kContainerId), 0);
           LeaveAReplyWaiting();
         }
         ASSERT_TRUE(a.Settled());
         a.Close();
       },
       true},
      {"no record", [&] { LeaveAReplyWaiting(); }, true},
      {"an empty record", [&] { WriteRecord(""), LeaveAReplyWaiting(); }, true},
      {"a record cut short", [&] { WriteRecord("settle"), LeaveAReplyWaiting(); }, true},
      {"a record with more", [&] { WriteRecord("settled\nx"), LeaveAReplyWaiting(); }, true},
      {"a record of binary bytes",
       [&] { WriteRecord(std::string("\0settled\n", 9)), LeaveAReplyWaiting(); }, true},
      {"a record others may write", [&] { WriteRecord("settled\n", 0622), LeaveAReplyWaiting(); },
       true},
      {"a record in a folder others may change",
       [&] {
         WriteRecord("settled\n");
         ASSERT_EQ(chmod(records().c_str(), 0777), 0);
         LeaveAReplyWaiting();
       },
       true},
      {"a link in place of the record",
       [&] {
         fs::create_directories(records());
         program_.Write("elsewhere", "settled\n");
         fs::create_symlink(program_ / "elsewhere", File());
         LeaveAReplyWaiting();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(records());
    printer_.ClearFaults();
    ASSERT_TRUE(printer_.SetSettings(old_main_, printer_.ExtensionCommand()));
    c.before();
    ASSERT_EQ(printer_.HasReplies(), c.reads_first);
    ASSERT_TRUE(printer_.SetSettings(new_main_, printer_.ExtensionCommand()));

    ProgramRun next(printer_, records());
    const auto received = Receive(next);
    ASSERT_TRUE(received.record.has_value());
    EXPECT_EQ(received.record->PrintConcentration[0], 7);  // never the old reply
    EXPECT_EQ(next.drains > 0, c.reads_first);
    EXPECT_FALSE(printer_.HasReplies());
  }
}

// A run that gave up on a reply says until when it may come, and the next
// run waits for it as the one that gave up would have, although it comes
// only after the next run has begun; a time from another boot (far ahead)
// holds it no longer than the bound.
TEST_F(Records, ARunThatGaveUpMakesTheNextOneWait) {
  Clean();
  Fault("late=150,on=settings,times=1");
  {
    ProgramRun gave_up(printer_, records());
    EXPECT_FALSE(Receive(gave_up).record.has_value());
  }
  EXPECT_EQ(program_.Read(File().lexically_relative(program_.path())).rfind("unsettled until ", 0),
            0u);
  ASSERT_TRUE(printer_.HasReplies());  // not come yet
  ASSERT_TRUE(printer_.SetSettings(new_main_, printer_.ExtensionCommand()));
  {
    ProgramRun next(printer_, records());
    const auto received = Receive(next);
    ASSERT_TRUE(received.record.has_value());
    EXPECT_EQ(received.record->PrintConcentration[0], 7);
    EXPECT_FALSE(printer_.HasReplies());
  }
  EXPECT_EQ(program_.Read(File().lexically_relative(program_.path())), "settled\n");

  WriteRecord("unsettled until 999999999999999\n");
  ProgramRun after_a_boot(printer_, records());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Receive(after_a_boot).record.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, Ms(5000));
  EXPECT_GT(after_a_boot.drains, 0);
}

// Apart from the table above: giving the record to another user takes root.
TEST_F(Records, ARecordOfAnotherUserReadsFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "chown to another user needs root";
  ASSERT_TRUE(printer_.SetSettings(old_main_, printer_.ExtensionCommand()));
  WriteRecord("settled\n");
  ASSERT_EQ(chown(File().c_str(), 4242, 4242), 0);
  LeaveAReplyWaiting();
  ASSERT_TRUE(printer_.SetSettings(new_main_, printer_.ExtensionCommand()));

  ProgramRun next(printer_, records());
  const auto received = Receive(next);
  ASSERT_TRUE(received.record.has_value());
  EXPECT_EQ(received.record->PrintConcentration[0], 7);  // never the old reply
  EXPECT_GT(next.drains, 0);
  EXPECT_FALSE(printer_.HasReplies());
}

// What cannot be kept is not kept: a foreign record stays as it was, the
// link goes by what it learnt itself (its first request reads first, the
// next ones do not), and a link without a printer named has no record to go
// by.
TEST_F(Records, ForeignRecordsAreLeftAlone) {
  WriteRecord("unsettled\n", 0622);
  {
    ProgramRun run(printer_, records());
    ASSERT_TRUE(Receive(run).record.has_value());
    const int drains = run.drains;
    EXPECT_GT(drains, 0);
    ASSERT_TRUE(Receive(run).record.has_value());
    EXPECT_EQ(run.drains, drains);
  }
  EXPECT_EQ(program_.Read(File().lexically_relative(program_.path())), "unsettled\n");
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0622u);

  for (const char* id : {"", "../a078488a", "{a078488a-144c-53e5-af6b-0f7fb656a62c"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(printer_link::SettleRecord::FileName(id), "");
    EXPECT_FALSE(printer_link::SettleRecord::Begin(records(), id).active());
  }
  // Letter case does not make another printer.
  EXPECT_EQ(printer_link::SettleRecord::FileName("{A078488A-144C-53E5-AF6B-0F7FB656A62C}"),
            printer_link::SettleRecord::FileName(kContainerId));
}

}  // namespace
