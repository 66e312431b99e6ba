// The printer workflows end to end: a CUPS queue names the printer, its
// container identifier leads the real libWirelet.so (through the real
// libusb) to the virtual printer on umockdev's fake bus.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "cups_fixture.h"
#include "emulator/faults.h"
#include "emulator/usb_printer.h"
#include "energy/print_energy_table.h"
#include "link/binding.h"
#include "link/printers.h"
#include "link/selection.h"
#include "link/service.h"
#include "link/workflows.h"
#include "platform/device_monitor.h"
#include "platform/profile.h"
#include "queued_printer.h"
#include "support/child_process.h"
#include "support/energy_rows.h"
#include "support/printer_record.h"
#include "support/scratch_folder.h"
#include "support/send_messages.h"

#include <poll.h>

namespace {

namespace fs = std::filesystem;
using printer_link::Icon;
using printer_link::Message;
using protocol::CSettingData;
using testing_support::ChildResult;

constexpr char kQueue[] = "plm730k";
// Goes both into the virtual printer's options and into the queue's device URI; this shared value
// is what ties the queue to the device.
constexpr char kSerial[] = "PLM0001";

// The expected messages are compared whole, with title, text and icon, and in the order in which
// they were raised.
const Message kReceivedOk{"受信結果", "データの受信が正常に終了しました。", Icon::kInformation};
const Message kVersionMismatch{"警告", "プリンターバージョンが不一致です。", Icon::kWarning};
const Message kOutOfRange{"警告", "範囲外の値を受信しました。", Icon::kWarning};
const Message kOldTool{"警告", "旧設定ツールから送信された可能性のあるデータを受信しました。",
                       Icon::kWarning};
const Message kNoTable{"エラー", "一致する印字エネルギーテーブルがありません。", Icon::kWarning};
const Message kBadFormat{"エラー", "データフォーマットが不正です。", Icon::kError};
const Message kReceiveFailed{"エラー", "データの受信に失敗しました。", Icon::kError};
const Message kSentOk{"送信結果", "データの送信が正常に終了しました。", Icon::kInformation};
const Message kOpenFailed{"エラー", "USBのオープンに失敗しました。", Icon::kError};

class EndToEnd : public testing_support::QueuedPrinterTest {
 public:
  // CommandLine inherits this pair, so the library is loaded and unloaded once more around its
  // tests.
  static void SetUpTestSuite() { ASSERT_TRUE(printer_link::loadDLL(fs::path(WIRELET_LIBRARY))); }
  static void TearDownTestSuite() { printer_link::unloadDLL(); }

  void SetUp() override {
    std::string uri;
    printer_ = testing_support::PlugQueuedPrinter(kQueue, kSerial, &uri);
    folder_ = program_.emplace().path();
    // A clean run left the printer: no test here but the one that says so
    // is about what a printer may still have waiting.
    testing_support::MarkSettled(folder_, uri);
    ASSERT_TRUE(testing_support::FillSampleTable(table_));
    current_.PrinterName = kQueue;
  }
  void TearDown() override {
    printer_.reset();
    program_.reset();
  }

  // The factory record with a change, stored in the printer as its settings.
  void StageSettings(const std::function<void(CSettingData&)>& change) {
    CSettingData record;
    record.RibbonType_Head1 = 1;
    record.RibbonType_Head2 = 2;
    printer_link::EnergyFill(record, table_);
    change(record);
    ASSERT_TRUE(model().SetSettings(record.CreateSendData(), record.CreateExtensionSendData()));
  }
  std::string CommunicationLog() {
    return platform::ReadFile(folder_ / "ErrorData" / "RecvData.dat").value_or("");
  }
  // No run has left a record of the printer yet.
  void ForgetPrinterRecords() { fs::remove_all(folder_ / printer_link::kSettleFolder); }

  // Optional so that SetUp and TearDown decide when the folder is made and removed.
  std::optional<testing_support::ScratchProgramFolder> program_;
  fs::path folder_;
  energy::CPrintEnergyTable table_;
  CSettingData current_;
};

TEST_F(EndToEnd, ReceiveOutcomes) {
  // stage puts the printer into the state to be received. The other fields are what Recv_Proc must
  // then report.
  struct Case {
    const char* name;
    std::function<void(EndToEnd&)> stage;
    std::vector<Message> messages;
    std::int32_t result;
    // The energy record numbers expected for the two print blocks after the receive, 0 where the
    // table has no match.
    std::uint32_t head1, head2;
  } cases[] = {
      {"factory settings", [](EndToEnd&) {}, {kReceivedOk}, 1, 1, 2},
      // Without the extension block the serial numbers read as 0: the energy
      // check fails first, then the table gives them back.
      {"no extension block",
       [](EndToEnd& t) { t.Fault("no-extension,times=1"); },
       {kOldTool, kVersionMismatch},
       1,
       1,
       2},
      {"version 5", [](EndToEnd& t) { t.Fault("version=5,times=1"); }, {kVersionMismatch}, 1, 1, 2},
      {"version 5 and two clamps",
       [](EndToEnd& t) {
         // Two values out of range lead to one general warning, which comes after the version
         // warning. The density cases below get a warning that names the print blocks instead.
         t.StageSettings([](CSettingData& r) {
           r.Version = 5;
           r.CarrierSpeed = 12.34F;  // beyond -5.00..5.00
           r.CutNumber = 1500;       // beyond 0..999
         });
       },
       {kVersionMismatch, kOutOfRange},
       1,
       1,
       2},
      {"clamped into a limit",
       [](EndToEnd& t) { t.Fault("clamp,times=1"); },
       {Message{"警告",
                "範囲外の値を受信しました。\n\n印字濃度：印字ブロック１\n印字濃度：印字ブロック２",
                Icon::kWarning}},
       1,
       1,
       2},
      {"beyond its limit",
       [](EndToEnd& t) { t.StageSettings([](CSettingData& r) { r.PrintConcentration[0] = 12; }); },
       {Message{"警告", "範囲外の値を受信しました。\n\n印字濃度：印字ブロック１", Icon::kWarning}},
       1,
       1,
       2},
      {"no serial numbers, energies of one paper",
       [](EndToEnd& t) {
         // The energies still belong to records 1 and 2, so the lookup must find these numbers
         // again and the receive counts as a success.
         t.StageSettings([](CSettingData& r) { r.RibbonType_Head1 = r.RibbonType_Head2 = 0; });
       },
       {kOldTool, kReceivedOk},
       1,
       1,
       2},
      {"energies of no record",
       [](EndToEnd& t) { t.StageSettings([](CSettingData& r) { r.HighCont[1][4] = 7; }); },
       {kOldTool, kNoTable},
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault left over from the case before must not reach this one.
    model().ClearFaults();
    // The first 499 bytes of the factory text are the main settings and the rest is the extension
    // block. They are restored before stage runs, because several cases overwrite the stored
    // settings.
    ASSERT_TRUE(model().SetSettings(std::string(emulator::kFactorySettings).substr(0, 499),
                                    std::string(emulator::kFactorySettings).substr(499)));
    c.stage(*this);
    auto outcome = printer_link::Recv_Proc(printer_link::ProcessLink(), current_, table_);
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.messages, c.messages);
    EXPECT_EQ(outcome.result, c.result);
    // A record is expected even where the result is 0: energies without a match still arrive in a
    // readable reply. Only a reply that cannot be decoded, or none at all, leaves the record
    // empty.
    ASSERT_TRUE(outcome.record.has_value());
    EXPECT_EQ(outcome.record->RibbonType_Head1, c.head1);
    EXPECT_EQ(outcome.record->RibbonType_Head2, c.head2);
    EXPECT_EQ(outcome.record->PrinterName, kQueue);
    // 10 is the upper limit of the density, so the 12 staged in one case must not come through.
    EXPECT_LE(outcome.record->PrintConcentration[0], 10);
  }
}

TEST_F(EndToEnd, UndecodableReplyIsLoggedAndLeavesTheRecord) {
  // The damaged reply must be told apart from a missing one: kBadFormat here, kReceiveFailed in
  // SilentPrinterReceive.
  Fault("header,times=1");
  auto outcome = printer_link::Recv_Proc(printer_link::ProcessLink(), current_, table_);
  EXPECT_EQ(outcome.messages, std::vector<Message>{kBadFormat});
  EXPECT_EQ(outcome.result, 0);
  EXPECT_FALSE(outcome.record.has_value());
  std::string log = CommunicationLog();
  // rfind with position 0 matches only at the start, so the log must open with the request,
  // followed by a reply that begins with an escape byte.
  EXPECT_EQ(log.rfind("Send: \x1bR00\x1bQ\r\nRecv: \x1b", 0), 0u) << log;
}

TEST_F(EndToEnd, SendThenReceiveGivesBackWhatWasSent) {
  CSettingData record = current_;
  // The record numbers are swapped against the factory settings, so the receive below cannot pass
  // on what the printer held before the send.
  record.RibbonType_Head1 = 2;
  record.RibbonType_Head2 = 1;
  record.PrintConcentration = {5, -4};
  record.CarrierSpeed = -1.25F;
  record.Version = 3;
  // Send changes the record it is given: the version goes from 3 to 6 and the energies are filled
  // in from the table. The comparisons below therefore use the record as it is after the call.
  auto sent = printer_link::Send(printer_link::ProcessLink(), record, table_);
  EXPECT_TRUE(sent.sent);
  EXPECT_EQ(sent.messages, std::vector<Message>{kSentOk});
  EXPECT_EQ(record.Version, 6);
  // Block 1 names record 2, whose highest energy is 1300.
  EXPECT_EQ(record.HighCont[0][0], 1300) << "energies not filled from record 2";
  EXPECT_EQ(model().MainCommand(), record.CreateSendData());
  EXPECT_EQ(model().ExtensionCommand(), record.CreateExtensionSendData());

  // Starts from current_, which has none of the sent values, so what matches below must have come
  // from the printer.
  auto received = printer_link::Recv_Proc(printer_link::ProcessLink(), current_, table_);
  EXPECT_EQ(received.messages, std::vector<Message>{kReceivedOk});
  ASSERT_TRUE(received.record.has_value());
  EXPECT_EQ(received.record->CreateSendData(), record.CreateSendData());
  EXPECT_EQ(received.record->RibbonType_Head1, 2u);
  EXPECT_EQ(received.record->RibbonType_Head2, 1u);
}

TEST_F(EndToEnd, OpenUsbReachesTheDeviceOfTheQueue) {
  printer_link::MessageList shown;
  // OpenUSB returns 0 on success. Each successful open in these tests is closed again before the
  // next one.
  ASSERT_EQ(printer_link::OpenUSB(kQueue, 1, nullptr, shown), 0);
  EXPECT_TRUE(shown.messages.empty());
  printer_link::CloseUSB();

  printer_->Unplug();
  EXPECT_NE(printer_link::OpenUSB(kQueue, 1, nullptr, shown), 0);
  // The list was empty until now, so it must hold the message of the failed open and nothing else.
  EXPECT_EQ(shown.messages, std::vector<Message>{kOpenFailed});
  auto outcome = printer_link::Recv_Proc(printer_link::ProcessLink(), current_, table_);
  EXPECT_FALSE(outcome.opened);
  EXPECT_EQ(outcome.messages, std::vector<Message>{kOpenFailed});
}

// Unplugging and plugging the printer reaches the device change watch.
TEST_F(EndToEnd, DeviceMonitorSeesUnplugAndPlug) {
  auto monitor = platform::DeviceMonitor::Start();
  ASSERT_TRUE(monitor) << monitor.error().detail;
  // Waits for at most 50 polls of 100 ms, about five seconds. A readable descriptor alone is not
  // enough: Drain has to confirm a device change, and a wakeup it does not confirm just uses up
  // one try.
  auto wait_for_change = [&] {
    for (int i = 0; i < 50; ++i) {
      pollfd fd{monitor.value()->fd(), POLLIN, 0};
      if (poll(&fd, 1, 100) > 0 && monitor.value()->Drain()) return true;
    }
    return false;
  };
  // Nothing may be pending before the unplug, or the first wait could succeed on an older event.
  EXPECT_FALSE(monitor.value()->Drain());
  printer_->Unplug();
  EXPECT_TRUE(wait_for_change());
  printer_->Plug();
  EXPECT_TRUE(wait_for_change());
  // After the plug the queue leads to the printer again.
  ASSERT_EQ(printer_link::OpenUSB(kQueue, 0, nullptr), 0);
  printer_link::CloseUSB();
}

// The spooler keeps the queue of an unplugged printer idle; the list leaves
// it out while no USB device carries its serial number.
TEST_F(EndToEnd, PrinterListFollowsThePlug) {
  using List = std::vector<std::string>;
  // The "error" entry keeps a failed call apart from an empty list, which is the correct answer
  // once the printer is unplugged.
  EXPECT_EQ(printer_link::Get_PrinterList().value_or(List{"error"}), List{kQueue});
  printer_->Unplug();
  EXPECT_EQ(printer_link::Get_PrinterList().value_or(List{"error"}), List{});
  printer_link::WatchOptions fast;
  // A step of one millisecond keeps the watch from slowing the test down.
  fast.step = std::chrono::milliseconds(1);
  EXPECT_EQ(printer_link::WatchPrinterList(1, fast), List{});
  printer_->Plug();
  EXPECT_EQ(printer_link::WatchPrinterList(0, fast), List{kQueue});
}

// The firmware start request, answered by a status that names a slot.
constexpr unsigned char kStartRequest[] = {0x1B, '!', '0', '0', '0', '0',
                                           '0',  '3', ';', '0', '0', 0x00};

TEST_F(EndToEnd, UsbCommandReadsStatusReplies) {
  // The same status must be understood whether the printer sends it in one byte or in four.
  for (int width : {1, 4}) {
    SCOPED_TRACE(width);
    model().SetStatusWidth(width);
    ASSERT_EQ(printer_link::OpenUSB(kQueue, 0, nullptr), 0);
    std::int32_t status = 0;
    // The request is 12 bytes long including the closing zero byte, which sizeof counts because
    // this is an array and not a string whose length is taken.
    EXPECT_EQ(printer_link::UsbCommand(kStartRequest, sizeof kStartRequest, &status), 1);
    // 65 and 66 are the character codes of A and B. Either is accepted, as the test does not fix
    // which slot is named.
    EXPECT_TRUE(status == 65 || status == 66) << status;
    printer_link::CloseUSB();
  }
}

// With `fault` in effect the start request gets no status within five reads.
void ExpectNoStatus(EndToEnd& test, const char* fault) {
  test.Fault(fault);
  ASSERT_EQ(printer_link::OpenUSB(kQueue, 0, nullptr), 0);
  std::int32_t status = 0;
  // UsbCommand returns 0 here, against 1 when a status was read, and must also overwrite status
  // with kNoStatus.
  EXPECT_EQ(printer_link::UsbCommand(kStartRequest, sizeof kStartRequest, &status), 0);
  EXPECT_EQ(status, printer_link::kNoStatus);
  printer_link::CloseUSB();
}

// A reply of the wrong size is no status; the four reads after it find nothing.
TEST_F(EndToEnd, SilentAfterTwoByteStatus) { ExpectNoStatus(*this, "status-size"); }

TEST_F(EndToEnd, SilentPrinterReceive) {
  // Without a times limit the fault stays in effect for the whole receive, so a repeated request
  // would get no answer either.
  Fault("silent");
  auto outcome = printer_link::Recv_Proc(printer_link::ProcessLink(), current_, table_);
  EXPECT_EQ(outcome.messages, std::vector<Message>{kReceiveFailed});
  EXPECT_EQ(outcome.result, 0);
  EXPECT_FALSE(outcome.record.has_value());
}

TEST_F(EndToEnd, SilentPrinterCommand) { ExpectNoStatus(*this, "silent"); }

// The service functions through the real chain: the sensors and counters,
// the log into a file, a firmware image into the printer's other slot.
TEST_F(EndToEnd, ServiceFunctions) {
  printer_link::Link& link = printer_link::ProcessLink();
  auto sensors = printer_link::ReadSensors(link, kQueue);
  EXPECT_TRUE(sensors.ok);
  EXPECT_EQ(sensors.readings.size(), 28u);
  model().SetCounter(6, 789);
  auto counters = printer_link::ResetCounter(link, kQueue, 6, folder_).counters;
  EXPECT_TRUE(counters.ok);
  EXPECT_TRUE(counters.messages.empty());
  EXPECT_EQ(model().Counters()[5], 0);

  auto log = printer_link::GetLog(link, kQueue, folder_);
  EXPECT_EQ(log.result, 1);
  ASSERT_TRUE(log.file.has_value());
  EXPECT_EQ(platform::ReadFile(*log.file).value(), model().LogText());

  for (const char* name : {printer_link::kFlashA, printer_link::kFlashB}) {
    std::ofstream(folder_ / name, std::ios::binary) << std::string(100000, 'x');
  }
  const char slot = model().ActiveSlot();
  auto firmware = printer_link::UpdateFirmware(link, kQueue, folder_.string());
  EXPECT_TRUE(firmware.updated);
  EXPECT_NE(model().ActiveSlot(), slot);
  EXPECT_EQ(model().Slot(model().ActiveSlot()).size, 100000u);
  EXPECT_FALSE(link.Busy());
}

// --- A send is checked against what the printer then holds ---------------

namespace send_check {

const Message kPartial = testing_support::kSendPartial;
const Message kUnchecked = testing_support::kSendUnchecked;
Message NotTaken(const std::string& labels) {
  return Message{"エラー", "プリンターに反映されなかった設定があります。\n" + labels, Icon::kError};
}

// The record a technician sends: other energy records and other values
// than the printer's factory settings.
CSettingData Changed(const CSettingData& current) {
  CSettingData record = current;
  record.RibbonType_Head1 = 2;
  record.RibbonType_Head2 = 1;
  record.PrintConcentration = {5, -4};
  record.CarrierSpeed = -1.25F;
  return record;
}

}  // namespace send_check

TEST_F(EndToEnd, SendIsCheckedAgainstWhatThePrinterHolds) {
  using namespace send_check;
  const std::string factory_main = std::string(emulator::kFactorySettings).substr(0, 499);
  const std::string factory_extension = std::string(emulator::kFactorySettings).substr(499);
  CSettingData probe = Changed(current_);
  printer_link::EnergyFill(probe, table_);
  probe.Version = 6;
  const std::string main = probe.CreateSendData();
  const std::string extension = probe.CreateExtensionSendData();
  struct Case {
    const char* fault;  // nullptr: none
    std::vector<Message> messages;
    std::string main, extension;  // what the printer holds afterwards
  } cases[] = {
      {nullptr, {kSentOk}, main, extension},
      {"ignore-writes",
       {NotTaken("\n印字濃度：印字ブロック１\n印字濃度：印字ブロック２\n搬送速度調整"
                 "\n使用リボンの種類：印字ブロック１（番号）"
                 "\n使用リボンの種類：印字ブロック２（番号）"
                 "\n印字エネルギー：印字ブロック１\n印字エネルギー：印字ブロック２")},
       factory_main,
       factory_extension},
      // The main command (energies, densities, speed) is taken, the
      // extension command (the energy records' numbers) is not.
      {"ignore-writes,at=2",
       {NotTaken("\n使用リボンの種類：印字ブロック１（番号）"
                 "\n使用リボンの種類：印字ブロック２（番号）")},
       main,
       factory_extension},
      {"unplug,at=2", {kPartial}, main, factory_extension},
      // A read-back that cannot be used, or that leaves the extension
      // settings out, checks nothing.
      {"header,on=settings", {kUnchecked}, main, extension},
      {"no-extension,on=settings", {kUnchecked}, main, extension},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault == nullptr ? "none" : c.fault);
    if (!printer_->Plugged()) printer_->Plug();
    model().ClearFaults();
    ASSERT_TRUE(model().SetSettings(factory_main, factory_extension));
    if (c.fault != nullptr) Fault(c.fault);
    CSettingData record = Changed(current_);
    auto sent = printer_link::Send(printer_link::ProcessLink(), record, table_);
    EXPECT_TRUE(sent.opened);
    EXPECT_EQ(sent.messages, c.messages);
    EXPECT_EQ(model().MainCommand(), c.main);
    EXPECT_EQ(model().ExtensionCommand(), c.extension);
    EXPECT_FALSE(printer_link::ProcessLink().Busy());
  }
}

// The command-line tool as a technician runs it: a child process that
// inherits the fake bus, with a program folder of its own.
class CommandLine : public EndToEnd {
 protected:
  // The base class comes first because it creates program_, into which the library and the energy
  // table are then linked for the child process to find.
  void SetUp() override {
    EndToEnd::SetUp();
    for (const char* name : {"libWirelet.so", "PrintEnergyTable.bin"}) program_->Link(name);
  }
  // Runs tessera-cli with `args` (shell words) in an environment that names
  // no default queue, plus `env`.
  ChildResult Cli(const std::string& args, std::vector<std::string> env = {}) {
    // A name without "=" takes the variable out of the environment. These entries go in front so
    // that a caller's own PRINTER=... comes later and still counts.
    env.insert(env.begin(), {"PRINTER", "LPDEST"});
    testing_support::ChildOptions options;
    options.env = std::move(env);
    // The shell splits args into words, so a caller has to quote a value with special characters,
    // as FailuresExitByClass does.
    return testing_support::RunShell(std::string(PROJ_BIN_DIR) + "/tessera-cli " + args, options);
  }
};

TEST_F(CommandLine, PrintersReceiveEditSend) {
  ChildResult printers = Cli("printers");
  EXPECT_EQ(printers.status, 0);
  EXPECT_EQ(printers.out, std::string(kQueue) + "\n");

  const fs::path file = folder_ / "received.ini";
  ChildResult received = Cli(std::string("receive --printer ") + kQueue + " -o " + file.string());
  ASSERT_EQ(received.status, 0) << received.err;
  EXPECT_EQ(received.out,
            "受信結果: データの受信が正常に終了しました。\nsaved: " + file.string() + "\n");

  // The saved file carries the energies' serial numbers, not the energies:
  // its fingerprint checks out only with the energies taken from the table.
  ChildResult check = Cli("check " + file.string());
  EXPECT_EQ(check.status, 0) << check.err;
  // Anchored at the start: the verdict on the fingerprint must be the first line.
  EXPECT_EQ(check.out.rfind("file: whole\n", 0), 0u) << check.out;
  // The same file with a table that does not exist must fail and name the table, which shows that
  // the check really needs the energies.
  check = Cli("check " + file.string() + " --table " + (folder_ / "none.bin").string());
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("none.bin"), std::string::npos) << check.err;

  // Changes one value without renewing the fingerprint. The send still goes through with status 0,
  // but must warn on the error output.
  ASSERT_TRUE(platform::WriteProfileString(file, "PrintConcentration", "HEAD1", "7"));
  ChildResult sent = Cli(std::string("send --printer=") + kQueue + " " + file.string());
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "送信結果: データの送信が正常に終了しました。\n");
  EXPECT_NE(sent.err.find("edited by hand?"), std::string::npos) << sent.err;
  // Item 04 holds the densities of both blocks with sign and two digits: the edited 7 arrives as
  // +07, and block 2 keeps +00.
  EXPECT_NE(model().MainCommand().find(";04,+07,+00;"), std::string::npos) << model().MainCommand();
}

TEST_F(CommandLine, JsonDocuments) {
  using nlohmann::json;
  ChildResult printers = Cli("printers --json");
  ASSERT_EQ(printers.status, 0) << printers.err;
  char device[16];
  std::snprintf(device, sizeof device, "%03d/%03d", printer_->BusNumber(),
                printer_->DeviceNumber());
  EXPECT_EQ(json::parse(printers.out), json::parse(R"([{"name": "plm730k",
      "driver": "NORV PLM730K", "deviceUri": "usb://NORV/PLM730K?serial=PLM0001",
      "target": true, "serial": "PLM0001", "device": ")" +
                                                   std::string(device) + R"(",
      "state": "present", "usable": true}])"));

  const fs::path file = folder_ / "received.ini";
  ChildResult received = Cli("receive --json -o " + file.string(), {"PRINTER=plm730k"});
  ASSERT_EQ(received.status, 0) << received.err;
  EXPECT_EQ(json::parse(received.out), json({{"printer", "plm730k"},
                                             {"result", 1},
                                             {"fault", "none"},
                                             {"received", true},
                                             {"messages",
                                              {{{"code", "receive-ok"},
                                                {"title", "受信結果"},
                                                {"text", "データの受信が正常に終了しました。"},
                                                {"icon", "information"}}}},
                                             {"saved", file.string()}}));

  ChildResult sent = Cli("send --json --printer plm730k " + file.string());
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(json::parse(sent.out), json({{"printer", "plm730k"},
                                         {"sent", true},
                                         {"partial", false},
                                         {"verified", "taken"},
                                         {"notTaken", json::array()},
                                         {"fault", "none"},
                                         {"fingerprint", "whole"},
                                         {"limitChanges", json::array()},
                                         {"messages",
                                          {{{"code", "send-ok"},
                                            {"title", "送信結果"},
                                            {"text", "データの送信が正常に終了しました。"},
                                            {"icon", "information"}}}}}));
  EXPECT_EQ(sent.err, "");

  printer_->Unplug();
  received = Cli("receive --json --printer plm730k");
  EXPECT_EQ(received.status, 3);
  auto doc = json::parse(received.out);
  EXPECT_EQ(doc["fault"], "unreachable");
  EXPECT_EQ(doc["received"], false);
  EXPECT_EQ(doc["messages"][0]["text"], "USBのオープンに失敗しました。");
  EXPECT_EQ(doc["messages"][0]["code"], "open-failed");
}

// The printer's results follow the locale (and --lang, TESSERA_LANG); the
// tool's own words, the JSON keys, the codes and the saved file do not.
TEST_F(CommandLine, ResultsInTheLanguageOfTheLocale) {
  using nlohmann::json;
  struct Case {
    std::vector<std::string> env;
    const char* options;
    const char* out;  // after "saved: FILE"
    const char* title;
  };
  const std::vector<std::string> unset = {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "TESSERA_LANG"};
  const Case cases[] = {
      {{"LANG=en_US.UTF-8"},
       "",
       "Receive result: The data was received successfully.\n",
       "Receive result"},
      {{"LANG=ja_JP.UTF-8"}, "", "受信結果: データの受信が正常に終了しました。\n", "受信結果"},
      {{"LANG=C"}, "", "受信結果: データの受信が正常に終了しました。\n", "受信結果"},
      {{"LANG=C"},
       "--lang en ",
       "Receive result: The data was received successfully.\n",
       "Receive result"},
      {{"LANG=en_US.UTF-8", "TESSERA_LANG=ja"},
       "",
       "受信結果: データの受信が正常に終了しました。\n",
       "受信結果"},
  };
  program_->Link("locale");
  std::string saved_first;
  for (const Case& c : cases) {
    std::vector<std::string> env = unset;
    env.insert(env.end(), c.env.begin(), c.env.end());
    const fs::path file = folder_ / "received.ini";
    ChildResult received = Cli(
        std::string("receive ") + c.options + "--printer " + kQueue + " -o " + file.string(), env);
    ASSERT_EQ(received.status, 0) << received.err;
    EXPECT_EQ(received.out, c.out + ("saved: " + file.string() + "\n")) << c.env.front();
    // The file is the same in every language.
    const std::string saved = platform::ReadFile(file).value_or("");
    if (saved_first.empty()) saved_first = saved;
    EXPECT_EQ(saved, saved_first) << c.env.front();

    ChildResult doc = Cli(std::string("receive --json ") + c.options + "--printer " + kQueue, env);
    ASSERT_EQ(doc.status, 0) << doc.err;
    const json message = json::parse(doc.out)["messages"][0];
    EXPECT_EQ(message["code"], "receive-ok");
    EXPECT_EQ(message["title"], c.title);
  }

  printer_->Unplug();
  ChildResult failed = Cli(std::string("receive --json --lang en --printer ") + kQueue);
  EXPECT_EQ(failed.status, 3);
  const json message = json::parse(failed.out)["messages"][0];
  EXPECT_EQ(message, json({{"code", "open-failed"},
                           {"title", "Error"},
                           {"text", "Could not open the USB connection."},
                           {"icon", "error"}}));
}

// --printer, else the default destination as lp(1) picks it: $LPDEST, then
// $PRINTER unless it is "lp", then lpoptions, then the spooler's default.
TEST_F(CommandLine, QueueFromPrinterOrDefaultDestination) {
  auto& cups = testing_support::CupsSandbox::Get();
  cups.AddQueue("other", "NORV PLM730K", "usb://NORV/PLM730K?serial=ELSEWHERE");
  struct Case {
    const char* name;
    std::string args;
    std::vector<std::string> env;
    int status;
    const char* text;
  } cases[] = {
      {"PRINTER", "receive", {"PRINTER=plm730k"}, 0, "データの受信が正常に終了しました。"},
      {"--printer wins", "receive --printer plm730k", {"PRINTER=other"}, 0, "正常に終了"},
      {"LPDEST before PRINTER", "receive", {"LPDEST=plm730k", "PRINTER=other"}, 0, "正常に終了"},
      {"PRINTER=lp stands for none", "receive", {"PRINTER=lp"}, 2, "no default print queue"},
      {"unknown PRINTER",
       "receive",
       {"PRINTER=nosuch"},
       2,
       "PRINTER environment variable names default destination that does not exist"},
      {"unknown LPDEST", "receive", {"LPDEST=nosuch", "PRINTER=plm730k"}, 2, "LPDEST"},
      {"no spooler",
       "receive --printer plm730k",
       {"CUPS_SERVER=/nonexistent/cups.sock"},
       3,
       "the print spooler (CUPS) at /nonexistent/cups.sock is not running or does not answer"},
      {"no spooler for the default",
       "receive",
       {"CUPS_SERVER=/nonexistent/cups.sock"},
       3,
       "is not running or does not answer"},
      {"no spooler to list",
       "printers",
       {"CUPS_SERVER=/nonexistent/cups.sock"},
       3,
       "is not running or does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult run = Cli(c.args, c.env);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE((run.out + run.err).find(c.text), std::string::npos) << run.out << run.err;
  }
  cups.SetDefault(kQueue);
  ChildResult run = Cli("receive");
  EXPECT_EQ(run.status, 0) << run.err;
  cups.SetDefault("other");
  run = Cli("receive");
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("print queue 'other' cannot be used: offline"), std::string::npos)
      << run.err;
}

TEST_F(CommandLine, FailuresExitByClass) {
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* text;
  } cases[] = {
      {"not selected", "receive --printer '（未選択）'", 3,
       "エラー: プリンターが未選択です。\n対象のプリンターを選択してください。"},
      {"not registered", "send --printer='***未登録***' " + (folder_ / "x.ini").string(), 3,
       "エラー: プリンターが未登録です。"},
      {"unknown queue", "receive --printer=nosuch", 3, "there is no print queue 'nosuch'"},
      {"no queue named", "receive", 2, "--printer=NAME"},
      {"no settings in the file",
       std::string("send --printer ") + kQueue + " " + (folder_ / "empty.ini").string(), 1,
       "is no setting file"},
  };
  std::ofstream(folder_ / "empty.ini") << "[Other]\r\nKey=1\r\n";
  platform::Profile full;  // every setting: refused only at the queue
  protocol::CSettingData named;
  named.RibbonType_Head1 = 1;
  named.RibbonType_Head2 = 2;
  protocol::CSettingData::Save(full, named);
  ASSERT_TRUE(full.Save(folder_ / "x.ini"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult run = Cli(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
  }
  printer_->Unplug();
  ChildResult run = Cli(std::string("receive --printer ") + kQueue);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("エラー: USBのオープンに失敗しました。"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("print queue 'plm730k' cannot be used: offline"), std::string::npos)
      << run.err;
}

// Replaces the first occurrence only. If the text is missing the test fails here and goes on with
// the text unchanged, so a changed command layout shows up at its cause.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A send writes only values someone chose: a file that names some settings
// is refused, or merged over the printer's own; one whose print block names
// no energy record is refused unless forced.
TEST_F(CommandLine, SendWritesNoValueNobodyChose) {
  // The printer's cut position is not the default.
  const std::string main = Replaced(model().MainCommand(), "03,+000,", "03,+050,");
  // The +050 acts as a marker: a send that filled in defaults for settings missing from the file
  // would turn it back into +000.
  ASSERT_TRUE(model().SetSettings(main, model().ExtensionCommand()));
  const fs::path full = folder_ / "full.ini";
  ASSERT_EQ(Cli(std::string("receive --printer ") + kQueue + " -o " + full.string()).status, 0);
  const fs::path unnamed = folder_ / "unnamed.ini";
  fs::copy_file(full, unnamed);
  // Block 2 loses its record number. The density of 3 set next shows whether this file reached the
  // printer.
  ASSERT_TRUE(platform::WriteProfileString(unnamed, "PrintEnergyTable", "RibbonTypeHead2", "0"));
  ASSERT_TRUE(platform::WriteProfileString(unnamed, "PrintConcentration", "HEAD1", "3"));
  std::ofstream(folder_ / "partial.ini") << "[PrintConcentration]\r\nHEAD1=7\r\n";

  // The cases build on each other, as the printer is not reset in between. The refused first send
  // leaves density +00, the merge makes it +07, the refused third leaves +07, and the forced one
  // writes +03.
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* text;   // in the error output
    const char* items;  // main item 03 and 04 in the printer afterwards
  } cases[] = {
      {"some keys", "%Dpartial.ini", 1, "lacks ", ";03,+050,+000,+000,+000;04,+00,+00;"},
      {"some keys, merged", "--merge %Dpartial.ini", 0,
       "merged:", ";03,+050,+000,+000,+000;04,+07,+00;"},
      {"no energy record", "%Dunnamed.ini", 1, "print block 2 names no energy record",
       ";03,+050,+000,+000,+000;04,+07,+00;"},
      {"no energy record, forced", "--force %Dunnamed.ini", 0, "",
       ";03,+050,+000,+000,+000;04,+03,+00;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each args text contains %D, which stands for the test's folder; it is not known yet when the
    // table is thought of as plain text.
    ChildResult run = Cli(std::string("send --printer ") + kQueue + " " +
                          Replaced(c.args, "%D", folder_.string() + "/"));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    EXPECT_NE(model().MainCommand().find(c.items), std::string::npos) << model().MainCommand();
  }
}

// A receive that fails writes no file, unless asked to keep what arrived.
TEST_F(CommandLine, FailedReceiveLeavesTheFile) {
  // Energies that no record of the table carries, and no record named.
  std::string main = Replaced(model().MainCommand(), "1200,1180", "1201,1181");
  // With both record numbers at 0 the tool has to search by energy, and no record has 1201 or
  // 1181.
  std::string extension = Replaced(model().ExtensionCommand(), "0001,0002", "0000,0000");
  ASSERT_TRUE(model().SetSettings(main, extension));
  const fs::path file = folder_ / "kept.ini";
  const std::string receive = std::string("receive --printer ") + kQueue + " -o " + file.string();
  // Gives the file known contents, so that the comparison after the failed receive can prove it
  // was not touched.
  std::ofstream(file) << "[Old]\r\nKey=1\r\n";

  ChildResult run = Cli(receive);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("一致する印字エネルギーテーブルがありません。"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("was left as it was"), std::string::npos) << run.err;
  EXPECT_EQ(platform::ReadFile(file).value(), "[Old]\r\nKey=1\r\n");

  // Keeping the data does not turn the failure into a success: the status stays 1, a warning is
  // given, and the file holds record number 0.
  run = Cli(receive + " --keep");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("warning: '" + file.string() +
                         "' holds settings of a receive that did "
                         "not succeed"),
            std::string::npos)
      << run.err;
  EXPECT_NE(platform::ReadFile(file).value().find("RibbonTypeHead1=0"), std::string::npos);
}

// receive --diff: the printer's settings against a file, printer first.
TEST_F(CommandLine, ReceiveComparesWithAFile) {
  using nlohmann::json;
  const fs::path file = folder_ / "same.ini";
  const std::string receive = std::string("receive --printer ") + kQueue + " ";
  ASSERT_EQ(Cli(receive + "-o " + file.string()).status, 0);
  // The printer has not changed since the file was saved, so the receive's own message is the only
  // output and the status is 0.
  ChildResult run = Cli(receive + "--diff " + file.string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "受信結果: データの受信が正常に終了しました。\n");
  EXPECT_EQ(run.err, "");

  // The printer's cut position changed since the file was saved.
  ASSERT_TRUE(model().SetSettings(Replaced(model().MainCommand(), "03,+000,", "03,+050,"),
                                  model().ExtensionCommand()));
  // Status 5 reports differences. Each is one line of label, printer value and file value
  // separated by tabs; the stored +050 is shown as 5.0mm against the file's 0.0mm.
  run = Cli(receive + "--diff " + file.string());
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(run.out, "受信結果: データの受信が正常に終了しました。\nカット位置\t5.0mm\t0.0mm\n");
  EXPECT_EQ(run.err, "");

  // A file edited by hand is compared all the same; JSON names it damaged.
  ASSERT_TRUE(platform::WriteProfileString(file, "PrintConcentration", "HEAD2", "-4"));
  // The edited density adds a second difference to the cut position. HEAD2 in the file is index 1
  // in the name, and "first" is still the printer's side.
  run = Cli(receive + "--json --diff " + file.string());
  EXPECT_EQ(run.status, 5) << run.err;
  json doc = json::parse(run.out);
  EXPECT_EQ(doc["result"], 1);
  EXPECT_EQ(
      doc["compared"],
      json({{"file", file.string()}, {"fingerprint", "damaged"}, {"limitChanges", json::array()}}));
  EXPECT_EQ(doc["differences"],
            json::parse(R"([{"name": "PositionRevision_Cut", "label": "カット位置",
                             "first": "5.0mm", "second": "0.0mm"},
                            {"name": "PrintConcentration[1]", "label": "印字濃度：印字ブロック２",
                             "first": "0", "second": "-4"}])"));

  // No settings, no comparison: the receive's own status.
  const std::string missing = (folder_ / "none.ini").string();
  // The empty output shows that the file is read before the printer is asked, since a receive
  // would have printed its message.
  run = Cli(receive + "--diff " + missing);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("none.ini"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "") << "asked the printer for a file it cannot compare";
  printer_->Unplug();
  run = Cli(receive + "--json --diff " + file.string());
  EXPECT_EQ(run.status, 3);
  doc = json::parse(run.out);
  EXPECT_EQ(doc["received"], false);
  // Null means that nothing was compared, which an empty list would not tell apart from settings
  // that are equal.
  EXPECT_TRUE(doc["differences"].is_null());
}

// A printer that never answers: exit status 4, and on a terminal a line
// that says what the tool waits for, counting the seconds.
TEST_F(CommandLine, SilentPrinterNoAnswer) {
  Fault("silent");
  const std::string cli = std::string(PROJ_BIN_DIR) + "/tessera-cli receive --printer " + kQueue;
  // script runs the tool on a pseudo-terminal and, with -e, passes on its exit status. What the
  // tool writes to the terminal arrives in out, so error messages are looked for there too.
  ChildResult run = testing_support::RunChild({"script", "-qec", cli, "/dev/null"});
  EXPECT_EQ(run.status, 4) << run.out;
  EXPECT_NE(run.out.find("waiting for the settings of printer 'plm730k'... 1 s"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("waiting for the settings of printer 'plm730k'... 2 s"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("エラー: データの受信に失敗しました。"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("did not answer in time"), std::string::npos) << run.out;

  // Not a terminal: no progress line.
  run = Cli(std::string("receive --printer ") + kQueue);
  // The status is the same without a terminal; only the waiting line must be absent.
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err.find("waiting for"), std::string::npos) << run.err;
}

// Each run of the tool starts from what the run before left in the printer:
// after a run that read its reply whole the next one asks at once; after a
// run killed while its reply was on the way, the next one reads what may be
// waiting first and shows the printer as it is now.
TEST_F(CommandLine, EachRunStartsFromWhatTheLastOneLeft) {
  constexpr char kSettling[] = "settling: reading what the printer may still have waiting";
  const std::string receive = std::string("receive --printer ") + kQueue;
  ForgetPrinterRecords();
  ChildResult run = Cli(receive, {"TESSERA_DEBUG=1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(kSettling), std::string::npos) << "no record yet";
  run = Cli(receive, {"TESSERA_DEBUG=1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find(kSettling), std::string::npos) << run.err;

  Fault("late=1500,on=settings,times=1");
  const std::size_t requests = model().ReceivedCommands().size();
  const fs::path pid_file = folder_ / "killed.pid";
  ChildResult killed;
  std::thread runner([&] {
    testing_support::ChildOptions options;
    options.env = {"PRINTER", "LPDEST"};
    killed = testing_support::RunShell("echo $$ > " + pid_file.string() + "; exec " +
                                           std::string(PROJ_BIN_DIR) + "/tessera-cli " + receive,
                                       options);
  });
  // Killed once its request is out, long before the reply.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (model().ReceivedCommands().size() == requests &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int pid = std::atoi(platform::ReadFile(pid_file).value_or("0").c_str());
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  runner.join();
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
  ASSERT_TRUE(model().SetSettings(Replaced(model().MainCommand(), "04,+00,+00", "04,+07,-07"),
                                  model().ExtensionCommand()));
  std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  // The old settings are on their way (the virtual printer may hand them to
  // the dead run's last read; a real one keeps them for the next reader).
  ASSERT_TRUE(model().HasReplies());

  const fs::path file = folder_ / "now.ini";
  run = Cli(receive + " -o " + file.string(), {"TESSERA_DEBUG=1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(kSettling), std::string::npos) << run.err;
  EXPECT_EQ(platform::GetProfileString(file, "PrintConcentration", "HEAD1", "", 16), "7");
  EXPECT_FALSE(model().HasReplies());
}

// --- send from the command line: checked, or not with --no-verify --------

TEST_F(CommandLine, SendReportsWhatThePrinterTook) {
  using nlohmann::json;
  const fs::path file = folder_ / "sent.ini";
  ASSERT_EQ(Cli(std::string("receive --printer ") + kQueue + " -o " + file.string()).status, 0);
  ASSERT_TRUE(platform::WriteProfileString(file, "PrintConcentration", "HEAD1", "7"));
  const std::string factory_main = model().MainCommand();
  const std::string factory_extension = model().ExtensionCommand();
  const std::string send = std::string("send --printer ") + kQueue + " ";
  struct Case {
    const char* fault;
    const char* options;
    int status;
    const char* out;       // standard output, whole
    const char* err;       // a part of the error output
    const char* verified;  // nullptr: null
    bool partial;
  } cases[] = {
      {"ignore-writes", "", 1, "印字濃度：印字ブロック１\t7\t0\n",
       "エラー: プリンターに反映されなかった設定があります。\n\n印字濃度：印字ブロック１\n"
       "tessera-cli send: the printer of 'plm730k' reports 1 setting(s) other than sent",
       "notTaken", false},
      {"ignore-writes", "--no-verify ", 0, "送信結果: データの送信が正常に終了しました。\n", "",
       nullptr, false},
      {"unplug,at=2", "", 3, "",
       "エラー: データの送信が途中で失敗しました。\n"
       "プリンターには新しい設定の一部だけが反映されている可能性があります。",
       nullptr, true},
      {"header,on=settings", "", 1, "",
       "警告: データは送信しましたが、プリンターの設定を読み出して確認できませんでした。",
       "unchecked", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.options);
    if (!printer_->Plugged()) printer_->Plug();
    model().ClearFaults();
    ASSERT_TRUE(model().SetSettings(factory_main, factory_extension));
    Fault(c.fault);
    ChildResult run = Cli(send + c.options + file.string());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;

    if (!printer_->Plugged()) printer_->Plug();
    model().ClearFaults();
    ASSERT_TRUE(model().SetSettings(factory_main, factory_extension));
    Fault(c.fault);
    run = Cli(send + "--json " + c.options + file.string());
    EXPECT_EQ(run.status, c.status) << run.err;
    const json doc = json::parse(run.out);
    EXPECT_EQ(doc["verified"], c.verified == nullptr ? json() : json(c.verified));
    EXPECT_EQ(doc["partial"], c.partial);
    EXPECT_EQ(doc["sent"], !c.partial);
    if (std::string(c.verified == nullptr ? "" : c.verified) == "notTaken") {
      EXPECT_EQ(doc["notTaken"], json::parse(R"([{"name": "PrintConcentration[0]",
          "label": "印字濃度：印字ブロック１", "first": "7", "second": "0"}])"));
      EXPECT_EQ(doc["fault"], "refused");
    } else {
      EXPECT_EQ(doc["notTaken"], json::array());
    }
  }
}

}  // namespace
