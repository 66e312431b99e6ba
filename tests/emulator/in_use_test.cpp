// Two programs at one virtual printer through the real libWirelet.so and a
// CUPS queue: the second finds the printer in use by the first, as with a
// real printer, and the first's exchange goes on undisturbed.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cups_fixture.h"
#include "emulator/faults.h"
#include "emulator/usb_printer.h"
#include "link/printers.h"
#include "support/child_process.h"
#include "support/printer_record.h"
#include "support/scratch_folder.h"

#include <signal.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;

constexpr char kQueue[] = "PLM730K";
constexpr char kSerial[] = "NV730K0001";
constexpr char kReceived[] = "受信結果: データの受信が正常に終了しました。";

class PrinterInUse : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ =
        std::make_unique<emulator::VirtualUsbPrinter>(emulator::UsbOptions{.serial = kSerial});
    auto& cups = testing_support::CupsSandbox::Get();
    cups.RemoveAll();
    const std::string uri = cups.AddVirtualPrinter(kQueue, kSerial);
    program_.emplace(std::initializer_list<const char*>{"libWirelet.so", "PrintEnergyTable.bin"});
    testing_support::MarkSettled(program_->path(), uri);
  }
  void TearDown() override {
    program_.reset();
    printer_.reset();
  }

  void Fault(const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    printer_->model().AddFault(fault.value());
  }
  // Settings read requests the printer has had.
  int SettingsReads() const {
    int reads = 0;
    for (const auto& command : printer_->model().ReceivedCommands()) {
      reads += command.request == emulator::Request::kSettingsRead;
    }
    return reads;
  }
  bool WaitForSettingsRead() const {
    for (int i = 0; i < 1000 && SettingsReads() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return SettingsReads() > 0;
  }
  ChildResult Cli(const std::string& args) const {
    testing_support::ChildOptions options;
    options.env = {"PRINTER", "LPDEST"};
    return testing_support::RunShell(std::string(PROJ_BIN_DIR) + "/tessera-cli " + args, options);
  }
  fs::path File(const std::string& name) const { return program_->path() / name; }

  std::unique_ptr<emulator::VirtualUsbPrinter> printer_;
  std::optional<testing_support::ScratchProgramFolder> program_;
};

TEST_F(PrinterInUse, SecondProgramFindsThePrinterInUse) {
  Fault("late=6000,on=settings,times=1");  // the first holds the printer meanwhile
  ChildResult first;
  std::thread holder([&] {
    first = Cli(std::string("receive -p ") + kQueue + " -o " + File("first.ini").string());
  });
  ASSERT_TRUE(WaitForSettingsRead());

  const ChildResult second =
      Cli(std::string("receive -p ") + kQueue + " -o " + File("second.ini").string());
  const ChildResult printers = Cli("printers --all");
  // The same with several printers named: the row says why.
  testing_support::CupsSandbox::Get().AddVirtualPrinter("PLM730K-B", "NV730K0099");
  const ChildResult rows = Cli(std::string("sensors -p ") + kQueue + " -p PLM730K-B");
  testing_support::CupsSandbox::Get().RemoveQueue("PLM730K-B");
  // What the window says after its open failed.
  const printer_link::QueueFault fault = printer_link::DiagnoseQueue(kQueue).fault;
  holder.join();

  EXPECT_NE(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.err.find("is in use by another program"), std::string::npos) << second.err;
  EXPECT_NE(rows.out.find("\tfailed\tcannot be used: the printer is in use by another program"),
            std::string::npos)
      << rows.out << rows.err;
  EXPECT_FALSE(fs::exists(File("second.ini")));
  EXPECT_EQ(printers.status, 0) << printers.err;
  EXPECT_EQ(
      printers.out,
      std::string(kQueue) + "\t(cannot be opened now: the printer is in use by another program)\n");
  EXPECT_EQ(fault, printer_link::QueueFault::kInUse);
  EXPECT_EQ(printer_link::FaultText(fault), "他のプログラムがプリンターを使用中です。");
  // The first one's exchange was its own: one read request, a whole reply.
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out.rfind(kReceived, 0), 0u) << first.out;
  EXPECT_EQ(SettingsReads(), 1);

  // Let go: the next program has the printer.
  const ChildResult after =
      Cli(std::string("receive -p ") + kQueue + " -o " + File("after.ini").string());
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(Cli("printers --all").out, std::string(kQueue) + "\n");
}

TEST_F(PrinterInUse, KilledHolderLetsGo) {
  Fault("silent,on=settings");
  const fs::path pid_file = File("holder.pid");
  ChildResult holder_run;
  std::thread holder([&] {
    holder_run =
        Cli("--version >/dev/null; echo $$ > " + pid_file.string() + "; exec " + PROJ_BIN_DIR +
            "/tessera-cli receive -p " + kQueue + " -o " + File("held.ini").string());
  });
  ASSERT_TRUE(WaitForSettingsRead());
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  holder.join();
  EXPECT_EQ(holder_run.status, 128 + SIGKILL);

  printer_->model().ClearFaults();
  const ChildResult after =
      Cli(std::string("receive -p ") + kQueue + " -o " + File("after.ini").string());
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out.rfind(kReceived, 0), 0u) << after.out;
}

}  // namespace
