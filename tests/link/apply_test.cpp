// Applying a setting file as the desired state, against the virtual
// printer's model: what is compared, what is written, what a printer that
// does not take the values or does not answer leads to.
#include "link/apply.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "platform/profile.h"
#include "support/energy_rows.h"
#include "support/model_link.h"
#include "support/scratch_folder.h"

namespace {

using printer_link::ApplyResult;
using printer_link::Fault;
using protocol::SettingDiff;
using testing_support::ModelLink;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class Apply : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_support::FillSampleTable(table_));
    start_.PrinterName = ModelLink::kQueue;
    printer_.SetDrift(false);
    // A cut position other than the default, which no file below names.
    ASSERT_TRUE(printer_.SetSettings(Replaced(printer_.MainCommand(), "03,+000,", "03,+050,"),
                                     printer_.ExtensionCommand()));
  }
  void AddFault(const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    printer_.AddFault(fault.value());
  }
  printer_link::ApplyOutcome Run(const std::string& file, printer_link::ApplyOptions options = {},
                                 const std::atomic<bool>* stop = nullptr) {
    ModelLink link(printer_, std::chrono::milliseconds(1));
    return printer_link::Apply(link, platform::Profile::Parse(file), start_, table_, options, stop);
  }
  int Writes() const {
    int writes = 0;
    for (const auto& command : printer_.ReceivedCommands()) {
      writes += command.request == emulator::Request::kSettingsWrite ? 1 : 0;
    }
    return writes;
  }

  testing_support::ScratchProgramFolder program_;
  emulator::PrinterModel printer_;
  energy::CPrintEnergyTable table_;
  protocol::CSettingData start_;
};

constexpr char kHead1Is7[] = "[PrintConcentration]\r\nHEAD1=7\r\n";
const SettingDiff kHead1Row{"PrintConcentration[0]", "印字濃度：印字ブロック１", "0", "7"};

TEST_F(Apply, ResultsByPrinterAndOptions) {
  struct Case {
    const char* name;
    const char* fault;
    std::string file;
    printer_link::ApplyOptions options;
    ApplyResult result;
    printer_link::Fault fault_after;
    std::vector<SettingDiff> differences;
    int writes;         // setting commands the printer received
    const char* items;  // main items 03 and 04 in the printer afterwards
    const char* code;   // of the last message
  } cases[] = {
      {"equal",
       "",
       "[PrintConcentration]\r\nHEAD1=0\r\n",
       {},
       ApplyResult::kUnchanged,
       Fault::kNone,
       {},
       0,
       ";03,+050,+000,+000,+000;04,+00,+00;",
       "apply-unchanged"},
      {"differs",
       "",
       kHead1Is7,
       {},
       ApplyResult::kChanged,
       Fault::kNone,
       {kHead1Row},
       2,
       ";03,+050,+000,+000,+000;04,+07,+00;",
       "apply-changed"},
      {"check only",
       "",
       kHead1Is7,
       {.check = true},
       ApplyResult::kWouldChange,
       Fault::kNone,
       {kHead1Row},
       0,
       ";03,+050,+000,+000,+000;04,+00,+00;",
       "apply-would-change"},
      {"not taken",
       "ignore-writes",
       kHead1Is7,
       {},
       ApplyResult::kFailed,
       Fault::kRefused,
       {kHead1Row},
       2,
       ";03,+050,+000,+000,+000;04,+00,+00;",
       "send-not-taken"},
      {"silent",
       "silent",
       kHead1Is7,
       {},
       ApplyResult::kFailed,
       Fault::kNoAnswer,
       {},
       0,
       ";03,+050,+000,+000,+000;04,+00,+00;",
       "receive-failed"},
      {"no energy record",
       "",
       std::string(kHead1Is7) + "[PrintEnergyTable]\r\nRibbonTypeHead2=0\r\n",
       {},
       ApplyResult::kFailed,
       Fault::kRefused,
       {},
       0,
       ";03,+050,+000,+000,+000;04,+00,+00;",
       "apply-no-energy-record"},
      {"no energy record, forced",
       "",
       std::string(kHead1Is7) + "[PrintEnergyTable]\r\nRibbonTypeHead2=0\r\n",
       {.force = true},
       ApplyResult::kChanged,
       Fault::kNone,
       {},
       2,
       ";03,+050,+000,+000,+000;04,+07,+00;",
       "apply-changed"},
  };
  const std::string main = printer_.MainCommand();
  const std::string extension = printer_.ExtensionCommand();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer_.ClearFaults();
    ASSERT_TRUE(printer_.SetSettings(main, extension));
    const int before = Writes();
    if (*c.fault != '\0') AddFault(c.fault);
    const printer_link::ApplyOutcome outcome = Run(c.file, c.options);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.fault, c.fault_after);
    // The energy rows of the unnamed block are checked by the result only.
    if (!c.differences.empty() || c.result == ApplyResult::kUnchanged) {
      EXPECT_EQ(outcome.differences, c.differences);
    }
    EXPECT_EQ(Writes() - before, c.writes);
    EXPECT_NE(printer_.MainCommand().find(c.items), std::string::npos) << printer_.MainCommand();
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_EQ(outcome.messages.back().code, c.code) << outcome.messages.back();
    if (c.result == ApplyResult::kFailed && c.writes > 0) {
      EXPECT_EQ(outcome.not_taken,
                (std::vector<SettingDiff>{{kHead1Row.name, kHead1Row.label, "7", "0"}}));
    }
  }
}

// Once applied, the printer holds the file: the next apply writes nothing,
// whole file or partial.
TEST_F(Apply, SecondApplyChangesNothing) {
  ASSERT_EQ(Run(kHead1Is7).result, ApplyResult::kChanged);
  const int writes = Writes();
  EXPECT_EQ(Run(kHead1Is7).result, ApplyResult::kUnchanged);

  // A whole file as a receive saves it, with values beyond what the
  // commands carry left alone by the compare.
  protocol::CSettingData held;
  ASSERT_NE(held.SetRecvData(printer_.MainCommand() + printer_.ExtensionCommand()),
            protocol::CSettingData::NG);
  held.RibbonType_Head1 = 1;
  held.RibbonType_Head2 = 2;
  platform::Profile whole;
  protocol::CSettingData::Save(whole, held);
  const printer_link::ApplyOutcome outcome = Run(whole.Serialize());
  EXPECT_EQ(outcome.result, ApplyResult::kUnchanged) << testing::PrintToString(outcome.differences);
  EXPECT_EQ(Writes(), writes);
}

// The read, the send and its read-back are one hold of the printer: no other
// program can change a setting the file leaves alone between the read and
// the write (which the write would then undo).
TEST_F(Apply, ReadAndWriteInOneHold) {
  ModelLink link(printer_, std::chrono::milliseconds(1));
  const printer_link::ApplyOutcome outcome =
      printer_link::Apply(link, platform::Profile::Parse(kHead1Is7), start_, table_, {}, nullptr);
  EXPECT_EQ(outcome.result, ApplyResult::kChanged);
  EXPECT_EQ(link.opens(), 1);
  EXPECT_FALSE(link.open());
}

TEST_F(Apply, StopBeforeAskingWritesNothing) {
  const std::atomic<bool> stop{true};
  const printer_link::ApplyOutcome outcome = Run(kHead1Is7, {}, &stop);
  EXPECT_EQ(outcome.result, ApplyResult::kStopped);
  EXPECT_TRUE(printer_.ReceivedCommands().empty());
}

}  // namespace
