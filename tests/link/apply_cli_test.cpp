// tessera-cli apply as a site runs it: a child process on the fake bus,
// virtual printers on one testbed behind queues of the private cupsd.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cups_fixture.h"
#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "emulator/usb_printer.h"
#include "support/child_process.h"
#include "support/printer_record.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ChildResult;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class ApplyCommand : public ::testing::Test {
 protected:
  static constexpr int kPrinters = 4;

  void SetUp() override {
    testing_support::CupsSandbox& cups = testing_support::CupsSandbox::Get();
    cups.RemoveAll();
    for (int i = 0; i < kPrinters; ++i) {
      const std::string serial = "NV730K000" + std::to_string(i + 1);
      emulator::UsbOptions options;
      options.serial = serial;
      printers_.push_back(std::make_unique<emulator::VirtualUsbPrinter>(testbed_, options));
      const std::string uri = cups.AddVirtualPrinter(Queue(i), serial);
      testing_support::MarkSettled(program_.path(), uri);
      // A cut position other than the default, which no file below names.
      emulator::PrinterModel& printer = Model(i);
      ASSERT_TRUE(printer.SetSettings(Replaced(printer.MainCommand(), "03,+000,", "03,+050,"),
                                      printer.ExtensionCommand()));
    }
    for (const char* name : {"libWirelet.so", "PrintEnergyTable.bin"}) program_.Link(name);
    std::ofstream(program_ / "head1-7.ini") << "[PrintConcentration]\r\nHEAD1=7\r\n";
    std::ofstream(program_ / "head1-3.ini") << "[PrintConcentration]\r\nHEAD1=3\r\n";
    std::ofstream(program_ / "unnamed.ini")
        << "[PrintConcentration]\r\nHEAD1=7\r\n[PrintEnergyTable]\r\nRibbonTypeHead2=0\r\n";
  }

  static std::string Queue(int i) { return "plm-" + std::string(1, static_cast<char>('a' + i)); }
  emulator::PrinterModel& Model(int i) { return printers_[static_cast<std::size_t>(i)]->model(); }
  void Fault(int i, const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    Model(i).AddFault(fault.value());
  }
  // The setting commands printer i received so far.
  int Writes(int i) {
    int writes = 0;
    for (const auto& command : Model(i).ReceivedCommands()) {
      writes += command.request == emulator::Request::kSettingsWrite ? 1 : 0;
    }
    return writes;
  }
  // Main items 03 and 04 of printer i.
  std::string Items(int i) {
    const std::string main = Model(i).MainCommand();
    const std::size_t at = main.find(";03,");
    return at == std::string::npos
               ? main
               : main.substr(at, std::string_view(";03,+050,+000,+000,+000;04,+07,+00;").size());
  }
  ChildResult Cli(const std::string& args) {
    testing_support::ChildOptions options;
    options.env = {"PRINTER", "LPDEST"};
    return testing_support::RunShell(std::string(PROJ_BIN_DIR) + "/tessera-cli " + args, options);
  }
  std::string File(const char* name) { return (program_ / name).string(); }

  emulator::Testbed testbed_;
  std::vector<std::unique_ptr<emulator::VirtualUsbPrinter>> printers_;
  testing_support::ScratchProgramFolder program_;
};

constexpr char kKept7[] = ";03,+050,+000,+000,+000;04,+07,+00;";
constexpr char kKept0[] = ";03,+050,+000,+000,+000;04,+00,+00;";

// One printer: a partial file is applied over the printer's own values,
// the next apply writes nothing, --check writes nothing and says what
// would change.
TEST_F(ApplyCommand, OnePrinterChangedUnchangedCheck) {
  ChildResult run = Cli("apply -p plm-a " + File("head1-7.ini"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "plm-a\tNV730K0001\tchanged\t1件の設定を変更しました。\n");
  EXPECT_EQ(Items(0), kKept7);
  EXPECT_EQ(Writes(0), 2);

  run = Cli("apply -p plm-a " + File("head1-7.ini"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "plm-a\tNV730K0001\tunchanged\tプリンターの設定はファイルと同じです。\n");
  EXPECT_EQ(Writes(0), 2);

  run = Cli("apply --check --diff -p plm-a " + File("head1-3.ini"));
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(run.out,
            "plm-a\tNV730K0001\twouldChange\tファイルと異なる設定が1件あります。\n"
            "\t印字濃度：印字ブロック１\t7\t3\n");
  EXPECT_EQ(Writes(0), 2);
  EXPECT_EQ(Items(0), kKept7);

  run = Cli("apply --json --check -p plm-a " + File("head1-3.ini"));
  EXPECT_EQ(run.status, 5) << run.err;
  const json doc = json::parse(run.out);
  EXPECT_EQ(doc["exit"], 5);
  EXPECT_EQ(doc["interrupted"], false);
  ASSERT_EQ(doc["printers"].size(), 1u);
  const json& row = doc["printers"][0];
  EXPECT_EQ(row["printer"], "plm-a");
  EXPECT_EQ(row["serial"], "NV730K0001");
  EXPECT_EQ(row["result"], "wouldChange");
  EXPECT_EQ(row["exit"], 5);
  EXPECT_EQ(row["differences"], json::parse(R"([{"name": "PrintConcentration[0]",
      "label": "印字濃度：印字ブロック１", "first": "7", "second": "3"}])"));
  EXPECT_EQ(row["notTaken"], json::array());
  EXPECT_EQ(row["messages"].back()["code"], "apply-would-change");
  EXPECT_EQ(Writes(0), 2);
}

// A file that names a print block's energy record the table lacks is
// refused before any printer is asked, unless forced.
TEST_F(ApplyCommand, NoEnergyRecordIsRefusedUnlessForced) {
  ChildResult run = Cli("apply -p plm-a " + File("unnamed.ini"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("print block 2 names no energy record"), std::string::npos) << run.err;
  EXPECT_TRUE(Model(0).ReceivedCommands().empty());

  run = Cli("apply --force -p plm-a " + File("unnamed.ini"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Items(0), kKept7);
  EXPECT_EQ(Items(1), kKept0);
}

// Four printers at once: one that does not take the values, one silent,
// two fine; a row each in the order asked for, the worst exit overall.
// --check writes into none of them; once they hold the file, a second
// apply changes nothing.
TEST_F(ApplyCommand, FourPrintersRowByRow) {
  const std::string all = " -p plm-a -p plm-b -p plm-c -p plm-d ";
  ChildResult run = Cli("apply --check --json" + all + File("head1-7.ini"));
  EXPECT_EQ(run.status, 5) << run.err;
  json doc = json::parse(run.out);
  EXPECT_EQ(doc["exit"], 5);
  ASSERT_EQ(doc["printers"].size(), 4u);
  for (int i = 0; i < kPrinters; ++i) {
    SCOPED_TRACE(i);
    const json& row = doc["printers"][static_cast<std::size_t>(i)];
    EXPECT_EQ(row["printer"], Queue(i));
    EXPECT_EQ(row["serial"], "NV730K000" + std::to_string(i + 1));
    EXPECT_EQ(row["result"], "wouldChange");
    EXPECT_EQ(row["differences"].size(), 1u);
    EXPECT_EQ(Writes(i), 0);
  }

  Fault(1, "ignore-writes");
  Fault(2, "silent");
  run = Cli("apply" + all + File("head1-7.ini"));
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_EQ(run.out,
            "plm-a\tNV730K0001\tchanged\t1件の設定を変更しました。\n"
            "plm-b\tNV730K0002\tfailed\tエラー: プリンターに反映されなかった設定があります。  "
            "印字濃度：印字ブロック１\n"
            "plm-c\tNV730K0003\tfailed\tdid not answer in time\n"
            "plm-d\tNV730K0004\tchanged\t1件の設定を変更しました。\n");
  const std::vector<std::string> items = {kKept7, kKept0, kKept0, kKept7};
  for (int i = 0; i < kPrinters; ++i) {
    EXPECT_EQ(Items(i), items[static_cast<std::size_t>(i)]) << i;
  }

  for (int i = 0; i < kPrinters; ++i) Model(i).ClearFaults();
  run = Cli("apply --json" + all + File("head1-7.ini"));
  EXPECT_EQ(run.status, 0) << run.err;
  doc = json::parse(run.out);
  const std::vector<std::string> results = {"unchanged", "changed", "changed", "unchanged"};
  for (int i = 0; i < kPrinters; ++i) {
    const json& row = doc["printers"][static_cast<std::size_t>(i)];
    EXPECT_EQ(row["result"], results[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(row["exit"], 0) << i;
  }
  std::vector<int> writes;
  for (int i = 0; i < kPrinters; ++i) writes.push_back(Writes(i));
  run = Cli("apply" + all + File("head1-7.ini"));
  EXPECT_EQ(run.status, 0) << run.err;
  for (int i = 0; i < kPrinters; ++i) {
    EXPECT_NE(run.out.find(Queue(i) + "\tNV730K000" + std::to_string(i + 1) + "\tunchanged\t"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Writes(i), writes[static_cast<std::size_t>(i)]) << i;
  }
}

}  // namespace
