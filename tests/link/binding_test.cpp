/*
 * Checks the error log, the loading of the USB library and the reading of status replies. The log
 * tests run in a temporary program folder, the Binding tests load real library files, and the
 * status test replaces the printer with a scripted link. The binding and the message sink are
 * shared by the whole process, so tests unload the library and clear the sink when done, before
 * the local message list goes away.
 */
#include "link/binding.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/messages.h"
#include "platform/profile.h"
#include "support/scratch_folder.h"
#include "support/scripted_link.h"

namespace {

namespace fs = std::filesystem;

// Points the program folder at a fresh temporary folder for one test.
class ProgramFolderTest : public ::testing::Test {
 protected:
  // The optional ties the folder's life to one test: made here, removed in TearDown.
  void SetUp() override { dir_ = program_.emplace().path(); }
  void TearDown() override { program_.reset(); }
  std::optional<testing_support::ScratchProgramFolder> program_;
  fs::path dir_;
};

// Each LF gets a CR in front, even where one is already there: "second\r\n" is logged as
// "second\r\r\n" and then closed with its own CR LF. The second call adds to the file instead of
// replacing it.
TEST_F(ProgramFolderTest, ErrorDataSaveAppendsTwoCrLfLinesPerCall) {
  printer_link::ErrorDataSave("\x1bR00\x1bQ", "\x1bLR005ab\ncd");
  // Text ends at the first zero byte, so the request is logged as empty and the x does not appear.
  const char empty_request[] = {'\0', 'x', '\0'};
  printer_link::ErrorDataSave(empty_request, "second\r\n");
  auto bytes = platform::ReadFile(dir_ / "ErrorData" / "RecvData.dat");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes.value(),
            "Send: \x1bR00\x1bQ\r\nRecv: \x1bLR005ab\r\ncd\r\n"
            "Send: \r\nRecv: second\r\r\n\r\n");
}

// A FIFO in the log's place is left alone, without waiting for a reader.
TEST_F(ProgramFolderTest, ErrorDataSaveSkipsALogThatIsNoFile) {
  fs::create_directories(dir_ / "ErrorData");
  const fs::path log = dir_ / "ErrorData" / "RecvData.dat";
  // Opening a FIFO for writing normally blocks until a reader comes, so a plain open of the log
  // would hang this test.
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  printer_link::ErrorDataSave("a", "b");
  EXPECT_TRUE(fs::is_fifo(log));
}

TEST_F(ProgramFolderTest, InstalledLayoutLogsIntoTheUserStateFolder) {
  // The temporary stream closes at the end of this statement, so the settings are on disk before
  // ErrorDataSave needs them.
  std::ofstream(dir_ / "layout.ini") << "[Layout]\nUserFiles=XDG\n";
  const fs::path state = dir_ / "state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  printer_link::ErrorDataSave("a", "b");
  unsetenv("XDG_STATE_HOME");
  auto bytes = platform::ReadFile(state / "tessera" / "ErrorData" / "RecvData.dat");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes.value(), "Send: a\r\nRecv: b\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "ErrorData"));
}

// One absent function is enough to refuse the whole library; no half-bound state remains.
TEST(Binding, MissingEntryPointLeavesEverythingUnbound) {
  printer_link::MessageList shown;
  printer_link::SetMessageSink(&shown);
  EXPECT_FALSE(printer_link::loadDLL(fs::path(MISSING_CLOSE_LIBRARY)));
  EXPECT_EQ(printer_link::hModule(), nullptr);
  // Unbound, the fixed entry points fail without reaching any library.
  const unsigned char byte = 0;
  unsigned char buffer[4];
  EXPECT_EQ(printer_link::funcOpenUSB(testing_support::ScriptedLink::kContainerId), -1);
  EXPECT_EQ(printer_link::SendUSB(&byte, 1), -1);
  EXPECT_EQ(printer_link::RecvUSB(buffer, sizeof buffer, 3000), -1);
  printer_link::CloseUSB();
  EXPECT_FALSE(printer_link::ProcessLink().Busy());
  // One message in total: the load reported its failure, and the unbound calls after it added
  // none.
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_EQ(shown.messages[0].title, "エラー");
  EXPECT_NE(shown.messages[0].text.find("DLL_CloseUSB"), std::string::npos)
      << shown.messages[0].text;

  shown.messages.clear();
  EXPECT_FALSE(printer_link::loadDLL(fs::path("/nonexistent/libWirelet.so")));
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_FALSE(shown.messages[0].text.empty());
  printer_link::SetMessageSink(nullptr);
}

TEST(UsbCommand, StatusReplies) {
  struct Case {
    const char* name;
    // A status is one signed byte or four bytes, lowest first: FF is -1, and FE FF FF then FF join
    // to -2. Parts that add up to more than four, as 2 + 3, are dropped together.
    std::vector<std::string> replies;
    std::int32_t result;
    std::int32_t status;
    // At most five reads per exchange. Silence after a partial reply ends it at once, while
    // silence from the start uses up all five.
    int reads;
  } cases[] = {
      {"one byte FF", {"\xFF"}, 1, -1, 1},
      {"four bytes FF", {"\xFF\xFF\xFF\xFF"}, 1, -1, 1},
      {"four bytes 65", {std::string("\x41\0\0\0", 4)}, 1, 65, 1},
      {"one byte 0", {std::string(1, '\0')}, 1, 0, 1},
      // A four-byte status in parts is one status; a part alone is none.
      {"two bytes, then two", {std::string("\x41\0", 2), std::string(2, '\0')}, 1, 65, 2},
      {"three bytes, then one", {std::string("\xFE\xFF\xFF", 3), "\xFF"}, 1, -2, 2},
      {"two bytes, then silence", {"ab"}, 0, -1001, 2},
      // More than four bytes is no status: the exchange reads again.
      {"five bytes skipped", {"abcde", "\x02"}, 1, 2, 2},
      {"two and three bytes skipped", {"ab", "cde", "\x03"}, 1, 3, 3},
      {"five five-byte replies",
       {"abcde", "abcde", "abcde", "abcde", "abcde", "\x01"},
       0,
       -1001,
       5},
      {"silence", {}, 0, -1001, 5},
  };
  const unsigned char command[] = {0x1B, '!', '0'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScriptedLink link;
    link.ExpectSend("\x1b!0");
    for (const std::string& reply : c.replies) link.Reply(reply);
    // Fills the script up to five reads; the cap keeps the count from going negative for the case
    // with six replies.
    link.Silence(5 - static_cast<int>(std::min<std::size_t>(c.replies.size(), 5)));
    ASSERT_EQ(link.Open(testing_support::ScriptedLink::kContainerId), 0);
    // A value no case expects, so a status left unwritten is noticed. Failures must write -1001.
    std::int32_t status = 12345;
    EXPECT_EQ(printer_link::UsbCommand(link, command, sizeof command, &status), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(link.reads(), c.reads);
    link.Close();
  }
}

// The library is loaded only from a place no other user can change.
TEST(Binding, RefusesALibraryOthersCanWrite) {
  const fs::path base = fs::temp_directory_path() / ("binding_trust_" + std::to_string(getpid()));
  // Owners and groups other than our own need root to set; those rows are
  // skipped otherwise.
  constexpr uid_t kOurs = static_cast<uid_t>(-1);
  // To chown, -1 means leave this id unchanged.
  constexpr gid_t kOurGroup = static_cast<gid_t>(-1);
  struct Case {
    const char* name;
    // The sticky bit makes a shared folder acceptable, since other users cannot rename or delete
    // files there that they do not own.
    mode_t folder_mode;
    mode_t file_mode;
    uid_t folder_owner;
    gid_t folder_group;
    bool loads;
  } cases[] = {
      {"private folder", 0755, 0755, kOurs, kOurGroup, true},
      {"sticky shared folder", 01777, 0755, kOurs, kOurGroup, true},
      {"folder others can write", 0777, 0755, kOurs, kOurGroup, false},
      {"file others can write", 0755, 0757, kOurs, kOurGroup, false},
      {"folder a shared group can write", 0775, 0755, kOurs, 4322, false},
      {"folder root's own group can write", 0775, 0755, 0, 0, true},
      {"folder of another user", 0755, 0755, 4321, kOurGroup, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts afresh, because the previous case leaves its own modes and owners behind.
    fs::remove_all(base);
    fs::create_directories(base / "program");
    const fs::path library = base / "program" / "libWirelet.so";
    fs::copy_file(fs::path(PROJ_BIN_DIR) / "libWirelet.so", library);
    // Modes are set with chmod after creation, so the umask cannot alter them.
    ASSERT_EQ(chmod(library.c_str(), c.file_mode), 0);
    ASSERT_EQ(chmod((base / "program").c_str(), c.folder_mode), 0);
    // Keeps the parent folder acceptable, so the verdict depends on the program folder and the
    // library alone.
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    if (c.folder_owner != kOurs || c.folder_group != kOurGroup) {
      if (geteuid() != 0) continue;
      ASSERT_EQ(chown((base / "program").c_str(), c.folder_owner, c.folder_group), 0);
      // Set again after the change of owner, so loadDLL meets exactly the mode of this row.
      ASSERT_EQ(chmod((base / "program").c_str(), c.folder_mode), 0);
    }
    printer_link::MessageList shown;
    printer_link::SetMessageSink(&shown);
    setenv("TESSERA_PROGRAM_DIR", (base / "program").c_str(), 1);
    EXPECT_EQ(printer_link::loadDLL(), c.loads);
    unsetenv("TESSERA_PROGRAM_DIR");
    printer_link::SetMessageSink(nullptr);
    if (c.loads) {
      EXPECT_TRUE(shown.messages.empty());
    } else {
      ASSERT_EQ(shown.messages.size(), 1u);
      EXPECT_NE(shown.messages[0].text.find("他のユーザーが書き換えられる場所"), std::string::npos)
          << shown.messages[0].text;
      EXPECT_EQ(printer_link::hModule(), nullptr);
    }
    // Needed after each case: a binding still in place would make the next loadDLL succeed without
    // checking its folder.
    printer_link::unloadDLL();
  }
  fs::remove_all(base);
}

TEST(Binding, SecondLoadKeepsTheFirstBinding) {
  ASSERT_TRUE(printer_link::loadDLL(fs::path(PROJ_BIN_DIR) / "libWirelet.so"));
  void* first = printer_link::hModule();
  EXPECT_NE(first, nullptr);
  // Succeeds although the path does not exist, because an existing binding is kept and the new
  // path is not loaded. Changing libraries takes an unloadDLL first.
  EXPECT_TRUE(printer_link::loadDLL(fs::path("/nonexistent/libWirelet.so")));
  EXPECT_EQ(printer_link::hModule(), first);
  printer_link::unloadDLL();
  EXPECT_EQ(printer_link::hModule(), nullptr);
}

}  // namespace
