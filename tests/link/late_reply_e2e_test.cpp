// Late replies end to end: a request the tool gave up on is answered after
// all, through the real libWirelet.so and libusb, on the virtual printer.
// Whatever came late is never read as the answer to a later request, in the
// same process or the next one, and a run killed mid-exchange leaves the
// printer usable at once.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cups_fixture.h"
#include "emulator/faults.h"
#include "emulator/usb_printer.h"
#include "energy/print_energy_table.h"
#include "link/binding.h"
#include "link/service.h"
#include "link/workflows.h"
#include "platform/profile.h"
#include "queued_printer.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ChildResult;

constexpr char kQueue[] = "plm730k";
constexpr char kSerial[] = "PLM0002";

class LateReply : public testing_support::QueuedPrinterTest {
 public:
  static void SetUpTestSuite() { ASSERT_TRUE(printer_link::loadDLL(fs::path(WIRELET_LIBRARY))); }
  static void TearDownTestSuite() { printer_link::unloadDLL(); }

  void SetUp() override {
    printer_ = testing_support::PlugQueuedPrinter(kQueue, kSerial);
    // No record: every case here is about what the printer may still send.
    program_.emplace();
    for (const char* name : {"libWirelet.so", "PrintEnergyTable.bin"}) program_->Link(name);
    ASSERT_EQ(table_.Load(program_->path() / "PrintEnergyTable.bin"), 0);
    record_.PrinterName = kQueue;
  }
  void TearDown() override {
    printer_.reset();
    program_.reset();
  }

  std::string CommunicationLog() {
    return platform::ReadFile(program_->path() / "ErrorData" / "RecvData.dat").value_or("");
  }
  ChildResult Cli(const std::string& args, std::vector<std::string> env = {}) {
    env.insert(env.begin(), {"PRINTER", "LPDEST"});
    testing_support::ChildOptions options;
    options.env = std::move(env);
    return testing_support::RunShell(std::string(PROJ_BIN_DIR) + "/tessera-cli " + args, options);
  }

  std::optional<testing_support::ScratchProgramFolder> program_;
  energy::CPrintEnergyTable table_;
  protocol::CSettingData record_;
};

// The sensor check gives up on a reply that comes late; a receive started
// right after it gets the settings, not the sensor reply: at 11 s the reply
// comes while the receive reads off what may be waiting, at 13 s only after
// that read found nothing.
TEST_F(LateReply, SensorsThenReceiveInOneProcess) {
  for (const char* fault : {"late=11000,on=sensor,times=1", "late=13000,on=sensor,times=1"}) {
    SCOPED_TRACE(fault);
    Fault(fault);
    printer_link::Link& link = printer_link::ProcessLink();
    ASSERT_FALSE(printer_link::ReadSensors(link, kQueue).ok);
    const auto received = printer_link::Recv_Proc(link, record_, table_);
    EXPECT_EQ(received.result, 1) << (received.messages.empty() ? "" : received.messages[0].text);
    EXPECT_EQ(CommunicationLog(), "");
    EXPECT_FALSE(model().HasReplies());
  }
}

// A firmware update whose printer stops taking the image answers what it
// got once it has waited for the rest; the sensor check after it reads its
// own reply, not that status. So does one whose status comes too late.
TEST_F(LateReply, FirmwareThenSensors) {
  for (const char* name : {printer_link::kFlashA, printer_link::kFlashB}) {
    std::ofstream(program_->path() / name, std::ios::binary) << std::string(100000, 'x');
  }
  for (const char* fault : {"hold-writes=500", "late=13000,on=program,times=1"}) {
    SCOPED_TRACE(fault);
    Fault(fault);
    printer_link::Link& link = printer_link::ProcessLink();
    ASSERT_FALSE(printer_link::UpdateFirmware(link, kQueue, program_->path().string()).updated);
    model().ClearFaults();
    const auto sensors = printer_link::ReadSensors(link, kQueue);
    EXPECT_TRUE(sensors.ok) << (sensors.messages.empty() ? "" : sensors.messages[0].text);
    EXPECT_FALSE(model().HasReplies());
  }
}

// Across processes: the run that gave up says so, and the next run of the
// command-line tool waits for the late reply rather than take it.
TEST_F(LateReply, SensorsThenReceiveInTwoRuns) {
  Fault("late=13000,on=sensor,times=1");
  ChildResult run = Cli(std::string("sensors --printer ") + kQueue);
  ASSERT_EQ(run.status, 4) << run.err;
  run = Cli(std::string("receive --printer ") + kQueue);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(CommunicationLog(), "");
  EXPECT_FALSE(model().HasReplies());
}

// A run killed while it waits for a reply: the reply goes to no one, and
// the next run gets its own at once, in the same process too (after the
// killed one, nothing is waiting to be read off any more).
TEST_F(LateReply, TheRunAfterAKillWorksAtOnce) {
  Fault("silent,on=settings,times=1");
  const std::size_t requests = model().ReceivedCommands().size();
  const fs::path pid_file = program_->path() / "killed.pid";
  ChildResult killed;
  std::thread runner([&] {
    testing_support::ChildOptions options;
    options.env = {"PRINTER", "LPDEST"};
    killed = testing_support::RunShell("echo $$ > " + pid_file.string() + "; exec " +
                                           std::string(PROJ_BIN_DIR) +
                                           "/tessera-cli receive --printer " + kQueue,
                                       options);
  });
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (model().ReceivedCommands().size() == requests && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its read is waiting
  const int pid = std::atoi(platform::ReadFile(pid_file).value_or("0").c_str());
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  runner.join();
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;

  ChildResult run = Cli(std::string("receive --printer ") + kQueue, {"TESSERA_DEBUG=1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("No Recv!!"), std::string::npos) << run.err;
  EXPECT_FALSE(model().HasReplies());
}

}  // namespace
