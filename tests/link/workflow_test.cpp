// The workflows' own paths against a scripted transport: what goes out, what
// each reply leads to, the communication log, and that the link is closed.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cups_fixture.h"
#include "link/binding.h"
#include "link/workflows.h"
#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;
using printer_link::Icon;
using printer_link::Message;
using protocol::CSettingData;

struct Script {
  static inline std::vector<std::string> written;
  static constexpr std::int32_t kAll = INT32_MIN;
  static inline std::vector<std::int32_t> send_results;  // kAll (or none): write everything
  static inline std::vector<std::string> replies;
  static inline int reads = 0;
  static inline int opens = 0;
  static inline int closes = 0;

  static void Reset() {
    written.clear();
    send_results.clear();
    replies.clear();
    reads = opens = closes = 0;
  }
  static std::int32_t Open(const char*) {
    ++opens;
    return 0;
  }
  static std::int32_t Send(const unsigned char* data, std::uint32_t length) {
    written.emplace_back(reinterpret_cast<const char*>(data), length);
    std::size_t call = written.size() - 1;
    if (call < send_results.size() && send_results[call] != kAll) return send_results[call];
    return static_cast<std::int32_t>(length);
  }
  static std::int32_t Recv(unsigned char* buffer, std::uint32_t size, std::uint16_t) {
    std::size_t call = static_cast<std::size_t>(reads++);
    if (call >= replies.size()) return 0;
    std::size_t n = std::min<std::size_t>(replies[call].size(), size);
    std::copy_n(replies[call].begin(), n, buffer);
    return static_cast<std::int32_t>(n);
  }
  static std::int32_t Close() {
    ++closes;
    return 1;
  }
};

energy::GridRow Row(const char* serial, int base) {
  energy::GridRow row;
  row.cells = {std::string("1"), std::string(serial), std::string("標準ラベル"),
               std::string("リボン")};
  for (int set = 0; set < 3; ++set) {
    for (int i = 0; i < 5; ++i) row.cells.emplace_back(std::to_string(base - 200 * set - i));
  }
  for (int i = 0; i < 5; ++i) row.cells.emplace_back(std::string("0"));
  return row;
}

class Workflow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& cups = testing_support::CupsSandbox::Get();
    cups.RemoveAll();
    cups.AddQueue("plm", "NORV PLM730K", "usb://NORV/PLM730K?serial=PLM0001");
    folder_ = fs::temp_directory_path() /
              ("workflow_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    setenv("TESSERA_PROGRAM_DIR", folder_.c_str(), 1);
    Script::Reset();
    printer_link::funcOpenUSB = &Script::Open;
    printer_link::SendUSB = &Script::Send;
    printer_link::RecvUSB = &Script::Recv;
    printer_link::CloseUSB = &Script::Close;
    table_.Set_SerialNumberMax(2);
    ASSERT_EQ(table_.Set(Row("1", 1200)), 1);
    ASSERT_EQ(table_.Set(Row("2", 1300)), 1);
    record_.PrinterName = "plm";
  }
  void TearDown() override {
    printer_link::funcOpenUSB = nullptr;
    printer_link::SendUSB = nullptr;
    printer_link::RecvUSB = nullptr;
    printer_link::CloseUSB = nullptr;
    unsetenv("TESSERA_PROGRAM_DIR");
    fs::remove_all(folder_);
  }
  // The commands of a record that names records 1 and 2 and carries their energies.
  std::string Reply(void (*change)(CSettingData&) = nullptr) {
    CSettingData r;
    r.RibbonType_Head1 = 1;
    r.RibbonType_Head2 = 2;
    printer_link::EnergyFill(r, table_);
    if (change != nullptr) change(r);
    return r.CreateSendData() + r.CreateExtensionSendData();
  }
  int LogLines() {
    std::string log = platform::ReadFile(folder_ / "ErrorData" / "RecvData.dat").value_or("");
    int lines = 0;
    for (std::size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines;
  }

  fs::path folder_;
  energy::CPrintEnergyTable table_;
  CSettingData record_;
};

TEST_F(Workflow, SendWritesBothCommandsInOneWrite) {
  auto outcome = printer_link::Send(record_, table_);
  ASSERT_EQ(Script::written.size(), 1u);
  EXPECT_EQ(Script::written[0], record_.CreateSendData() + record_.CreateExtensionSendData());
  EXPECT_EQ(Script::written[0].size(), 706u);
  EXPECT_EQ(outcome.messages,
            (std::vector<Message>{
                {"送信結果", "データの送信が正常に終了しました。", Icon::kInformation}}));
  EXPECT_EQ(Script::closes, 1);
}

TEST_F(Workflow, ShortWritesFail) {
  const Message send_failed{"エラー", "データの送信に失敗しました。", Icon::kError};
  const Message request_failed{"エラー", "受信要求の送信に失敗しました。", Icon::kError};
  for (std::int32_t result : {705, 0, -2}) {
    SCOPED_TRACE(result);
    Script::Reset();
    Script::send_results = {result};
    auto sent = printer_link::Send(record_, table_);
    EXPECT_FALSE(sent.sent);
    EXPECT_EQ(sent.messages, std::vector<Message>{send_failed});
    EXPECT_EQ(Script::closes, 1);
  }
  for (std::int32_t result : {6, 0, -3}) {
    SCOPED_TRACE(result);
    Script::Reset();
    Script::send_results = {result};
    auto received = printer_link::Recv_Proc(record_, table_);
    EXPECT_EQ(received.messages, std::vector<Message>{request_failed});
    EXPECT_EQ(received.result, 0);
    EXPECT_EQ(Script::reads, 0);
    EXPECT_EQ(Script::closes, 1);
  }
}

TEST_F(Workflow, ReceiveSendsTheSevenByteRequestAndLogsWhatItCannotUse) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    std::int32_t result;
    int log_lines;  // two per logged exchange
    int reads;
  } cases[] = {
      {"normal", {Reply()}, 1, 0, 1},
      {"late reply", {"", "", Reply()}, 1, 0, 3},
      {"no serial numbers",
       {Reply([](CSettingData& r) { r.RibbonType_Head1 = r.RibbonType_Head2 = 0; })},
       1,
       2,
       1},
      {"energies of no record", {Reply([](CSettingData& r) { r.LowCont[0][2] = 1; })}, 0, 4, 1},
      {"undecodable", {"not a reply"}, 0, 2, 1},
      {"silence", {}, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script::Reset();
    fs::remove_all(folder_ / "ErrorData");
    Script::replies = c.replies;
    auto outcome = printer_link::Recv_Proc(record_, table_);
    ASSERT_FALSE(Script::written.empty());
    EXPECT_EQ(Script::written[0], std::string("\x1bR00\x1bQ\0", 7));
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(LogLines(), c.log_lines);
    EXPECT_EQ(Script::reads, c.reads);
    EXPECT_EQ(Script::opens, 1);
    EXPECT_EQ(Script::closes, 1);
  }
}

TEST_F(Workflow, UsbCommandDoesNotReadAfterAFailedWrite) {
  Script::send_results = {0};
  std::int32_t status = 7;
  const unsigned char command[] = {0x1B, '!'};
  EXPECT_EQ(printer_link::UsbCommand(command, sizeof command, &status), 0);
  EXPECT_EQ(status, printer_link::kNoStatus);
  EXPECT_EQ(Script::reads, 0);
}

TEST(Binding, SecondLoadKeepsTheFirstBinding) {
  ASSERT_TRUE(printer_link::loadDLL(fs::path(PROJ_BIN_DIR) / "libWirelet.so"));
  void* first = printer_link::hModule;
  EXPECT_NE(printer_link::CloseUSB, nullptr);
  EXPECT_TRUE(printer_link::loadDLL(fs::path("/nonexistent/libWirelet.so")));
  EXPECT_EQ(printer_link::hModule, first);
  printer_link::unloadDLL();
  EXPECT_EQ(printer_link::hModule, nullptr);
  EXPECT_EQ(printer_link::SendUSB, nullptr);
}

}  // namespace
