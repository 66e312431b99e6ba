// tessera-cli's inventory of the printers (printers --long, queue add --all)
// with several virtual printers on one fake bus behind the private cupsd:
// the commands run as child processes and reach the same printers.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cups_fixture.h"
#include "emulator/usb_printer.h"
#include "link/binding.h"
#include "link/selection.h"
#include "platform/spooler.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ChildResult;
using testing_support::CupsSandbox;

class Inventory : public ::testing::Test {
 protected:
  void SetUp() override { CupsSandbox::Get().RemoveAll(); }
  void TearDown() override {
    printers_.clear();
    CupsSandbox::Get().RemoveAll();
  }

  emulator::VirtualUsbPrinter& Plug(const std::string& serial) {
    emulator::UsbOptions options;
    options.serial = serial;
    printers_.push_back(std::make_unique<emulator::VirtualUsbPrinter>(testbed_, options));
    return *printers_.back();
  }
  static std::string Device(const emulator::VirtualUsbPrinter& printer) {
    char device[16];
    std::snprintf(device, sizeof device, "%03d/%03d", printer.BusNumber(), printer.DeviceNumber());
    return device;
  }
  // The build's tessera-cli with its own program folder (the PPD, the
  // transport's wirelet.ini).
  static ChildResult Cli(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {(testing_support::BuildProgramFolder() / "tessera-cli")};
    argv.insert(argv.end(), args.begin(), args.end());
    testing_support::ChildOptions options;
    options.env = {"PRINTER", "LPDEST", "TESSERA_PROGRAM_DIR"};
    options.env.insert(options.env.end(), env.begin(), env.end());
    return testing_support::RunChild(argv, options);
  }
  static json PrintersJson(const std::vector<std::string>& args) {
    const ChildResult r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out, nullptr, false);
  }
  static const json* Row(const json& rows, const std::string& queue) {
    for (const json& row : rows) {
      if (row.value("name", "") == queue) return &row;
    }
    return nullptr;
  }

  emulator::Testbed testbed_;
  std::vector<std::unique_ptr<emulator::VirtualUsbPrinter>> printers_;
};

TEST_F(Inventory, LongFormTellsEachQueuesPrinter) {
  CupsSandbox& cups = CupsSandbox::Get();
  const auto& present = Plug("NV730K0001");
  const auto& offline = Plug("NV730K0002");
  auto& unplugged = Plug("NV730K0003");
  cups.AddVirtualPrinter("plm_present", "NV730K0001");
  cups.AddVirtualPrinter("plm_offline", "NV730K0002");
  cups.SetOffline("plm_offline");
  cups.AddVirtualPrinter("plm_unplugged", "NV730K0003");
  cups.AddQueue("office", "Generic PCL", "socket://127.0.0.1:9100");
  unplugged.Unplug();

  const json rows = PrintersJson({"printers", "--long", "--json"});
  ASSERT_TRUE(rows.is_array()) << rows;
  EXPECT_EQ(rows.size(), 3u) << "only the queues of the driver: " << rows;
  EXPECT_EQ(Row(rows, "office"), nullptr);
  const struct {
    const char* queue;
    const char* serial;
    json device;
    const char* state;
    bool usable;
    const char* reason;
  } want[] = {
      {"plm_present", "NV730K0001", Device(present), "present", true, nullptr},
      {"plm_offline", "NV730K0002", Device(offline), "offline", false, "offline"},
      {"plm_unplugged", "NV730K0003", nullptr, "absent", false,
       "offline (no USB device with serial number NV730K0003)"},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.queue);
    const json* row = Row(rows, w.queue);
    ASSERT_NE(row, nullptr) << rows;
    // The keys of before come first, unchanged.
    EXPECT_EQ(row->at("driver"), "NORV PLM730K");
    EXPECT_EQ(row->at("deviceUri"), std::string("usb://NORV/PLM730K?serial=") + w.serial);
    EXPECT_EQ(row->at("target"), w.usable);
    EXPECT_EQ(row->at("serial"), w.serial);
    EXPECT_EQ(row->at("device"), w.device);
    EXPECT_EQ(row->at("state"), w.state);
    EXPECT_EQ(row->at("usable"), w.usable);
    if (w.reason != nullptr) {
      EXPECT_EQ(row->value("reason", ""), w.reason);
    } else {
      EXPECT_FALSE(row->contains("reason"));
    }
  }
  // Without --long the document keeps listing the target printers only;
  // --all adds the other driver's queue.
  const json targets = PrintersJson({"printers", "--json"});
  ASSERT_EQ(targets.size(), 1u) << targets;
  EXPECT_EQ(targets[0].at("name"), "plm_present");
  EXPECT_EQ(targets[0].at("state"), "present");
  const json all = PrintersJson({"printers", "--all", "--json", "--long"});
  ASSERT_NE(Row(all, "office"), nullptr) << all;
  EXPECT_EQ(Row(all, "office")->at("serial"), nullptr);
  EXPECT_EQ(Row(all, "office")->at("state"), "absent");

  // The table, and the short form as it was.
  ChildResult r = Cli({"printers", "--long"});
  EXPECT_EQ(r.status, 0) << r.err;
  char line[200];
  std::snprintf(line, sizeof line, "plm_present    NV730K0001  %s  present  yes\n",
                Device(present).c_str());
  EXPECT_NE(r.out.find("QUEUE          SERIAL      DEVICE   STATE    USABLE\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("plm_unplugged  NV730K0003  -        absent   no: offline (no USB device "
                       "with serial number NV730K0003)\n"),
            std::string::npos)
      << r.out;
  r = Cli({"printers"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "plm_present\n");
}

// A printer whose link another process holds open is in use: the kernel
// lets one process claim its interface at a time.
TEST_F(Inventory, APrinterHeldByAnotherProcessIsInUse) {
  testing_support::ScratchProgramFolder program{"libWirelet.so"};
  Plug("NV730K0004");
  CupsSandbox::Get().AddVirtualPrinter("plm_in_use", "NV730K0004");
  ASSERT_TRUE(printer_link::loadDLL(fs::path(WIRELET_LIBRARY)));
  ASSERT_EQ(printer_link::OpenUSB("plm_in_use", 0, nullptr), 0);

  const json rows = PrintersJson({"printers", "--long", "--json"});
  printer_link::CloseUSB();
  printer_link::unloadDLL();
  ASSERT_EQ(rows.size(), 1u) << rows;
  EXPECT_EQ(rows[0].at("state"), "inUse");
  EXPECT_EQ(rows[0].at("usable"), false);
  EXPECT_EQ(rows[0].at("target"), true);
  EXPECT_EQ(rows[0].value("reason", ""), "the printer is in use by another program");
}

// Two printers without a queue while PLM730K serves a third: each gets a
// queue named by its serial number, the served one is named and kept, and
// a second run makes nothing.
TEST_F(Inventory, AddAllMakesTheMissingQueues) {
  Plug("NV730K0001");
  Plug("NV730K0006");
  Plug("NV730K0005");
  CupsSandbox::Get().AddVirtualPrinter("PLM730K", "NV730K0001");

  ChildResult r = Cli({"queue", "add", "--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "print queue 'PLM730K' already serves the PLM730K "
            "usb://NORV/PLM730K?serial=NV730K0001\n"
            "print queue 'PLM730K-NV730K0005' made for the PLM730K "
            "usb://NORV/PLM730K?serial=NV730K0005\n"
            "print queue 'PLM730K-NV730K0006' made for the PLM730K "
            "usb://NORV/PLM730K?serial=NV730K0006\n");
  auto queues = platform::ListPrintQueues();
  ASSERT_TRUE(queues) << queues.error().detail;
  std::vector<std::string> made;
  for (const platform::PrintQueue& queue : queues.value()) {
    made.push_back(queue.name + " " + queue.device_uri);
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made,
            (std::vector<std::string>{"PLM730K usb://NORV/PLM730K?serial=NV730K0001",
                                      "PLM730K-NV730K0005 usb://NORV/PLM730K?serial=NV730K0005",
                                      "PLM730K-NV730K0006 usb://NORV/PLM730K?serial=NV730K0006"}));
  // They are target printers.
  r = Cli({"printers"});
  EXPECT_EQ(r.out.find("PLM730K-NV730K0005\n") != std::string::npos &&
                r.out.find("PLM730K-NV730K0006\n") != std::string::npos,
            true)
      << r.out;

  r = Cli({"queue", "add", "--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("made"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("'PLM730K-NV730K0006' already serves"), std::string::npos) << r.out;

  // Several plugged in: a single add asks which, and names --all.
  r = Cli({"queue", "add"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("choose one with --serial, or take all with --all"), std::string::npos)
      << r.err;
}

// Free names are taken in serial-number order, so PLM730K goes to the
// first and the rest are named by theirs; --print makes nothing, and where
// lpadmin cannot make them an administrator gets every command.
TEST_F(Inventory, AddAllNamesTheFirstPLM730K) {
  Plug("NV730K0008");
  Plug("NV730K0007");
  const std::string commands =
      "/usr/sbin/lpadmin -p PLM730K -E -v 'usb://NORV/PLM730K?serial=NV730K0007' -P " +
      (testing_support::BuildProgramFolder() / "norv-plm730k.ppd").string() +
      " -D 'NORV PLM730K'\n"
      "/usr/sbin/lpadmin -p PLM730K-NV730K0008 -E -v 'usb://NORV/PLM730K?serial=NV730K0008' -P " +
      (testing_support::BuildProgramFolder() / "norv-plm730k.ppd").string() +
      " -D 'NORV PLM730K'\n";
  ChildResult r = Cli({"queue", "add", "--all", "--print"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, commands);
  auto queues = platform::ListPrintQueues();
  ASSERT_TRUE(queues);
  EXPECT_TRUE(queues->empty());

  r = Cli({"queue", "add", "--all"}, {"CUPS_SERVER=/nonexistent/cups.sock"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, commands);
  EXPECT_NE(r.err.find("could not make the print queue 'PLM730K-NV730K0008'"), std::string::npos)
      << r.err;
}

// Serial numbers that are the same once made safe for a queue name do not
// share a queue: the one that comes later is refused, and the rest made.
TEST_F(Inventory, AddAllKeepsSafeNamesApart) {
  Plug("A?1");
  Plug("A/1");
  Plug("A#1");
  const ChildResult r = Cli({"queue", "add", "--all", "--print"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("-p PLM730K -E -v 'usb://NORV/PLM730K?serial=A#1'"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("-p PLM730K-A_1 -E -v 'usb://NORV/PLM730K?serial=A/1'"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err,
            "tessera-cli queue add: no queue made for the PLM730K "
            "usb://NORV/PLM730K?serial=A?1: a print queue named 'PLM730K-A_1' exists already "
            "(given to another printer just now)\n");
}

}  // namespace
