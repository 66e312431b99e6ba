// tessera-cli on several printers at once: four virtual printers on one fake
// bus, each behind a CUPS queue of its own, reached by one child process.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cups_fixture.h"
#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "emulator/usb_printer.h"
#include "link/counter_audit.h"
#include "platform/read_file.h"
#include "support/child_process.h"
#include "support/printer_record.h"
#include "support/scratch_folder.h"

namespace {

using testing_support::ChildResult;

struct Queued {
  std::string queue;
  std::string serial;
};
// Not in name order, so that --all's order shows.
const std::vector<Queued> kPrinters = {{"line-b", "NV730K0002"},
                                       {"line-a", "NV730K0001"},
                                       {"line-d", "NV730K0004"},
                                       {"line-c", "NV730K0003"}};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class FleetCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.Link("PrintEnergyTable.bin");
    auto& cups = testing_support::CupsSandbox::Get();
    cups.RemoveAll();
    for (const Queued& p : kPrinters) {
      emulator::UsbOptions options;
      options.serial = p.serial;
      printers_.push_back(std::make_unique<emulator::VirtualUsbPrinter>(*testbed_, options));
      testing_support::MarkSettled(program_.path(), cups.AddVirtualPrinter(p.queue, p.serial));
    }
  }
  void TearDown() override { testing_support::CupsSandbox::Get().RemoveAll(); }

  emulator::PrinterModel& Model(const std::string& queue) {
    for (std::size_t i = 0; i < kPrinters.size(); ++i) {
      if (kPrinters[i].queue == queue) return printers_[i]->model();
    }
    ADD_FAILURE() << queue;
    return printers_[0]->model();
  }
  void Fault(const std::string& queue, const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    Model(queue).AddFault(fault.value());
  }

  ChildResult Cli(const std::string& args, const std::string& input = {}) {
    testing_support::ChildOptions options;
    options.input = input;
    options.env = {"PRINTER", "LPDEST", "HOME=" + home_.path().string(), "XDG_CONFIG_HOME"};
    options.cwd = home_.path();
    return testing_support::RunShell(
        (testing_support::BuildProgramFolder() / "tessera-cli").string() + " " + args, options);
  }

  testing_support::ScratchProgramFolder program_{"libWirelet.so"};
  testing_support::ScratchFolder home_{"home"};
  // One fake bus for all of them; it outlives the printers.
  std::unique_ptr<emulator::Testbed> testbed_ = std::make_unique<emulator::Testbed>();
  std::vector<std::unique_ptr<emulator::VirtualUsbPrinter>> printers_;
};

// Rows come in the order asked for, whichever printer ends first; a silent
// printer fails its row alone and sets the exit status.
TEST_F(FleetCommandLine, RowsInOrderAndASilentPrinterFailsAlone) {
  Fault("line-d", "silent");
  for (const char* jobs : {"", " --jobs 1"}) {
    SCOPED_TRACE(jobs);
    ChildResult r = Cli(std::string("sensors -p line-d -p line-a -p line-b") + jobs);
    EXPECT_EQ(r.status, 4) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0].rfind("line-d\tNV730K0004\tfailed\t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "line-a\tNV730K0001\tok\tread");
    EXPECT_EQ(lines[2], "line-b\tNV730K0002\tok\tread");
  }
}

TEST_F(FleetCommandLine, AllTakesTheUsableQueuesInNameOrderAsJson) {
  testing_support::CupsSandbox::Get().Stop("line-c");
  ChildResult r = Cli("sensors --all --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["exit"], 0);
  EXPECT_EQ(doc["interrupted"], false);
  ASSERT_EQ(doc["printers"].size(), 3u) << r.out;
  const char* order[] = {"line-a", "line-b", "line-d"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = doc["printers"][i];
    EXPECT_EQ(row["printer"], order[i]);
    EXPECT_EQ(row["result"], "ok");
    EXPECT_EQ(row["exit"], 0);
    EXPECT_EQ(row["readings"].size(), 28u);
    EXPECT_FALSE(row.contains("printer") && row["printer"] != order[i]);
  }
  EXPECT_EQ(doc["printers"][0]["serial"], "NV730K0001");
}

TEST_F(FleetCommandLine, ChoiceErrors) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"sensors --all -p line-a", 2, "do not go together"},
      {"sensors -p line-a -p line-b --watch", 2, "--watch"},
      {"sensors -p line-a -p nowhere", 3, "nowhere"},
      {"sensors -p line-a -p line-b --jobs 17", 2, "jobs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ChildResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  testing_support::CupsSandbox::Get().RemoveAll();
  ChildResult none = Cli("sensors --all");
  EXPECT_EQ(none.status, 3) << none.err;
  EXPECT_NE(none.err.find("no usable"), std::string::npos) << none.err;
}

// A printer that is still at work when SIGTERM comes finishes its row; the
// ones not started are "stopped", and so is the whole run.
TEST_F(FleetCommandLine, ASignalStopsThePrintersNotStarted) {
  Fault("line-a", "silent");
  const std::string cli = (testing_support::BuildProgramFolder() / "tessera-cli").string();
  ChildResult r = Cli("--version >/dev/null; " + cli +
                      " sensors --json --jobs 1 -p line-a -p line-b -p line-c & pid=$!; sleep 2; "
                      "kill -TERM $pid; wait $pid");
  EXPECT_EQ(r.status, 130) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["interrupted"], true);
  EXPECT_EQ(doc["exit"], 130);
  ASSERT_EQ(doc["printers"].size(), 3u);
  EXPECT_EQ(doc["printers"][0]["result"], "failed");
  EXPECT_EQ(doc["printers"][0]["exit"], 4);
  EXPECT_EQ(doc["printers"][1]["result"], "stopped");
  EXPECT_EQ(doc["printers"][2]["result"], "stopped");
  EXPECT_NE(r.err.find("interrupted: 1 of 3"), std::string::npos) << r.err;
}

// receive names each file by the printer; send takes one file to each and
// they read back what it holds; a reset on several printers is recorded
// once for each.
TEST_F(FleetCommandLine, ReceiveSendAndResetOnSeveral) {
  const std::filesystem::path folder = home_.path() / "got";
  std::filesystem::create_directory(folder);
  ChildResult got = Cli("receive -p line-a -p line-b -o " + (folder / "{serial}.ini").string());
  ASSERT_EQ(got.status, 0) << got.err << got.out;
  EXPECT_TRUE(std::filesystem::exists(folder / "NV730K0001.ini"));
  ASSERT_TRUE(std::filesystem::exists(folder / "NV730K0002.ini"));
  ChildResult bad = Cli("receive -p line-a -p line-b -o one.ini");
  EXPECT_EQ(bad.status, 2) << bad.err;

  ChildResult sent =
      Cli("send " + (folder / "NV730K0002.ini").string() + " -p line-a -p line-c -p line-d --json");
  ASSERT_EQ(sent.status, 0) << sent.err << sent.out;
  const auto doc = nlohmann::json::parse(sent.out);
  for (const auto& row : doc["printers"]) {
    EXPECT_EQ(row["verified"], "taken") << row;
  }
  ChildResult diff = Cli("receive --all --diff " + (folder / "NV730K0002.ini").string());
  EXPECT_EQ(diff.status, 0) << diff.out << diff.err;

  ChildResult reset = Cli("counters --reset 6 -p line-a -p line-b", "4927\n");
  ASSERT_EQ(reset.status, 0) << reset.err << reset.out;
  auto resets = printer_link::CounterResets(program_.path());
  ASSERT_TRUE(resets);
  ASSERT_EQ(resets.value().size(), 2u);
}

// A merge reads the printer's settings and writes them back with the file's
// keys over them in one hold: no other program can change a setting the file
// leaves alone in between (the write would undo it).
TEST_F(FleetCommandLine, MergeReadsAndWritesInOneHold) {
  home_.Write("part.ini", "[PrintConcentration]\r\nHEAD1=4\r\n");
  for (const std::string printers : {"-p line-a", "-p line-a -p line-b"}) {
    SCOPED_TRACE(printers);
    ChildResult r = Cli("-v send --merge part.ini " + printers);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::size_t opens = 0;
    for (std::size_t at = r.err.find(": opened, interface"); at != std::string::npos;
         at = r.err.find(": opened, interface", at + 1)) {
      ++opens;
    }
    EXPECT_EQ(opens, printers.size() > 10 ? 2u : 1u) << r.err;
  }
}

// One question and one access code for every printer; each row carries the
// document of one printer's update.
TEST_F(FleetCommandLine, FirmwareOnSeveral) {
  home_.Write("fw/PLM730K_FlashA.bin", std::string(3000, 'a'));
  home_.Write("fw/PLM730K_FlashB.bin", std::string(2000, 'b'));
  const char slots[2] = {Model("line-a").ActiveSlot(), Model("line-b").ActiveSlot()};
  ChildResult r = Cli("firmware --yes --json fw -p line-a -p line-b", "mintcove\n");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["printers"].size(), 2u);
  for (const auto& row : doc["printers"]) {
    EXPECT_EQ(row["result"], "ok") << row;
    EXPECT_TRUE(row["updated"]) << row;
    EXPECT_TRUE(row["sentBack"].is_null()) << row;
  }
  EXPECT_NE(Model("line-a").ActiveSlot(), slots[0]);
  EXPECT_NE(Model("line-b").ActiveSlot(), slots[1]);
}

}  // namespace
