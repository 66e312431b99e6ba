// Setting files as the main window loads and saves them: what the new record
// keeps of the current one, the energies, the damage and limit messages, the
// remembered folder.
#include "link/setting_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "energy_rows.h"
#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "platform/read_file.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using printer_link::Icon;
using printer_link::Message;
using protocol::CSettingData;

// The same message covers a file edited by hand, one that cannot be read, and one whose energies
// no longer match the table.
const Message kDamaged{"エラー",
                       "設定ファイルが壊れています。\n値を確認＆修正後、保存し直してください。",
                       Icon::kError};

using link_test::Row;

class SettingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "program");
    fs::create_directories(dir_ / "work");
    table_.Set_SerialNumberMax(2);
    ASSERT_EQ(table_.Set(Row("1", 1200)), 1);
    ASSERT_EQ(table_.Set(Row("2", 1300)), 1);
    current_.PrinterName = "plm";
    current_.LimitRange_PrintConcentration = {8, 10};
    current_.LimitRange_Name = " - 現場A";
    current_.PasswordSkip = 1;
  }

  // A whole file of a record that names energy records 1 and 2.
  fs::path SavedFile(void (*change)(CSettingData&) = nullptr) {
    CSettingData record;
    record.RibbonType_Head1 = 1;
    record.RibbonType_Head2 = 2;
    if (change != nullptr) change(record);
    const fs::path file = dir_ / "work" / "a.ini";
    // Without a program folder there is nowhere to remember the work folder, so this helper leaves
    // SettingTool.dat alone.
    auto saved = printer_link::SaveSettingFile(file, record, table_, std::nullopt);
    EXPECT_TRUE(saved.saved);
    return file;
  }
  std::string RememberedFolder() {
    auto profile = platform::Profile::Load(dir_ / "program" / "SettingTool.dat");
    const std::string* folder = profile ? profile->Find("Folder", "Data") : nullptr;
    // A missing file and a missing key both give "(none)", so a failed comparison shows that
    // nothing was remembered.
    return folder != nullptr ? *folder : "(none)";
  }

  testing_support::ScratchFolder scratch_{"setting_files"};
  fs::path dir_ = scratch_.path();
  energy::CPrintEnergyTable table_;
  CSettingData current_;
};

TEST_F(SettingFiles, SaveThenLoadKeepsTheWindowsQueueAndLimits) {
  CSettingData record;
  // The ribbon types are crossed on purpose: head 1 uses record 2, so the 1300 below proves that
  // the energies are looked up by ribbon type and not by head.
  record.RibbonType_Head1 = 2;
  record.RibbonType_Head2 = 1;
  record.Version = 4;
  record.PrintConcentration = {5, -4};
  const fs::path file = dir_ / "work" / "a.ini";
  auto saved = printer_link::SaveSettingFile(file, record, table_, dir_ / "program");
  EXPECT_TRUE(saved.saved);
  EXPECT_TRUE(saved.messages.empty());
  // Saving changes the caller's record as well: the version goes from 4 to 6 and the energies are
  // filled in.
  EXPECT_EQ(record.Version, 6);
  EXPECT_EQ(record.HighCont[0][0], 1300) << "energies not filled before the save";
  EXPECT_EQ(RememberedFolder(), (dir_ / "work").string());

  // The remembered folder is deleted so that the next check can succeed only if loading stores it
  // too.
  fs::remove(dir_ / "program" / "SettingTool.dat");
  auto loaded = printer_link::LoadSettingFile(file, current_, table_, dir_ / "program");
  EXPECT_TRUE(loaded.whole);
  EXPECT_TRUE(loaded.messages.empty());
  EXPECT_EQ(RememberedFolder(), (dir_ / "work").string());
  // The settings that go to the printer come from the file; the fields compared below come from
  // current_.
  EXPECT_EQ(loaded.record.CreateSendData(), record.CreateSendData());
  EXPECT_EQ(loaded.record.PrinterName, "plm");
  EXPECT_EQ(loaded.record.LimitRange_PrintConcentration, current_.LimitRange_PrintConcentration);
  EXPECT_EQ(loaded.record.LimitRange_Name, " - 現場A");
  EXPECT_EQ(loaded.record.PasswordSkip, 1);
}

TEST_F(SettingFiles, LoadOutcomes) {
  struct Case {
    const char* name;
    // A function, so that each file is made just before its own case runs; the cases write to the
    // same a.ini.
    std::function<fs::path()> file;
    std::vector<Message> messages;
    // When nothing could be read, this is 0.
    std::int16_t concentration;  // print block 1 as loaded
  } cases[] = {
      {"edited by hand: damaged, the edited value stays",
       [&] {
         fs::path file = SavedFile();
         // The edit goes past SaveSettingFile, so the fingerprint in the file no longer fits the
         // value.
         EXPECT_TRUE(platform::WriteProfileString(file, "PrintConcentration", "HEAD1", "3"));
         return file;
       },
       {kDamaged},
       3},
      // The fingerprint is taken before the limit check: a whole file with a
      // value beyond the current limit warns, it is not damaged.
      {"whole, beyond the window's limit",
       [&] { return SavedFile([](CSettingData& r) {
               // Block 1 is over its limit of 8 and is cut to it. The -10 of block 2 is still
               // within its limit of 10, so the warning names block 1 alone.
               r.PrintConcentration = {12, -10};
             }); },
       {Message{"警告",
                "範囲外の値を読み込みました。\n値を確認＆修正後、保存し直してください。\n"
                "\n印字濃度：印字ブロック１",
                Icon::kWarning}},
       8},
      {"edited and beyond the limit: only the damage",
       [&] {
         fs::path file = SavedFile();
         // The 20 is still cut to 8, although the message speaks only of the damage.
         EXPECT_TRUE(platform::WriteProfileString(file, "PrintConcentration", "HEAD1", "20"));
         return file;
       },
       {kDamaged},
       8},
      {"missing file", [&] { return dir_ / "work" / "none.ini"; }, {kDamaged}, 0},
      {"a folder", [&] { return dir_ / "work"; }, {kDamaged}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = printer_link::LoadSettingFile(c.file(), current_, table_, std::nullopt);
    EXPECT_EQ(loaded.messages, c.messages);
    EXPECT_EQ(loaded.record.PrintConcentration[0], c.concentration);
    EXPECT_EQ(loaded.record.PrinterName, "plm");
    // A file with a warning counts as whole; only the damage message makes it not whole.
    // messages[0] is read only when there is a message.
    EXPECT_EQ(loaded.whole, c.messages.empty() || c.messages[0].icon == Icon::kWarning);
  }
}

// A file that announces UTF-16 and is none is refused with the reason: read
// as UTF-8 or CP932 it would hold no keys, that is factory settings. Whole
// UTF-16 text reads like the same file in UTF-8.
TEST_F(SettingFiles, ReadRefusesTextThatIsNoUtf16) {
  const std::string utf8 = platform::ReadFile(SavedFile()).value_or("");
  // The byte order marks: FF FE announces little-endian text, FE FF big-endian.
  std::string le = "\xFF\xFE";
  std::string be = "\xFE\xFF";
  for (char c : utf8) {
    // Widening each byte with a NUL gives correct UTF-16 only for ASCII, so the saved file must
    // hold nothing else.
    ASSERT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << "not ASCII";
    // The pair is given as a list of characters, since a string literal would end at the NUL.
    // Little-endian puts the letter first, big-endian the NUL.
    le += {c, '\0'};
    be += {'\0', c};
  }
  struct Case {
    const char* name;
    std::string bytes;
    const char* problem;  // in the error; nullptr: read, whole
  } cases[] = {
      {"UTF-8", utf8, nullptr},
      {"UTF-16LE", le, nullptr},
      {"UTF-16LE, its last byte lost", le.substr(0, le.size() - 1), "odd number"},
      {"UTF-16LE, an unpaired surrogate", le + std::string("\x00\xD8", 2), "not valid UTF-16"},
      {"UTF-16BE", be, "big-endian"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "work" / "b.ini";
    ASSERT_TRUE(platform::WriteFileAtomically(file, c.bytes));
    auto read = printer_link::ReadSettingProfile(file);
    if (c.problem == nullptr) {
      ASSERT_TRUE(read) << read.error().detail;
      // Reading without an error is not enough: the fingerprint must also fit after the conversion
      // from UTF-16.
      EXPECT_TRUE(printer_link::LoadSettingFile(*read, current_, table_).whole);
      continue;
    }
    ASSERT_FALSE(read);
    // Big-endian text is refused with the same code even when well formed; the detail tells the
    // cases apart and names the file.
    EXPECT_EQ(read.error().code, platform::Errc::kEncoding);
    EXPECT_NE(read.error().detail.find(c.problem), std::string::npos) << read.error().detail;
    EXPECT_NE(read.error().detail.find("b.ini"), std::string::npos) << read.error().detail;
  }
  // Here a missing file has its own error code, while loading by path reports it to the user as
  // damaged.
  EXPECT_EQ(printer_link::ReadSettingProfile(dir_ / "none.ini").error().code,
            platform::Errc::kNotFound);
}

// Bytes that are no setting file at all (an image renamed .ini, a program,
// text of another kind) are refused as unreadable, so the window keeps its
// settings instead of loading zeros as a damaged file. A damaged file that
// still is a setting file reads as before.
TEST_F(SettingFiles, ReadRefusesWhatIsNoSettingFile) {
  const std::string saved = platform::ReadFile(SavedFile()).value_or("");
  // A whole 1x1 PNG image.
  std::string png;
  for (const char* hex =
           "89504e470d0a1a0a0000000d494844520000000100000001080600000"
           "01f15c4890000000d4944415478da63f8ffff3f0005fe02fea7358184000000004945"
           "4e44ae426082";
       hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
    png += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
  }
  std::string utf16 = "\xFF\xFE";
  for (char c : saved) utf16 += {c, '\0'};
  std::string damaged = saved;
  damaged.replace(damaged.find("HEAD1="), 7, "HEAD1=3");
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"a PNG image", png, true},
      {"an ELF program",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                   16),
       true},
      {"an empty file", "", true},
      {"ini text of another program", "[General]\r\nName=x\r\n", true},
      {"a setting file", saved, false},
      {"a damaged setting file", damaged, false},
      {"a setting file with zeros after it", saved + std::string(512, '\0'), false},
      {"a setting file in UTF-16", utf16, false},
      {"the printer's section only", "[PrintConcentration]\r\nHEAD1=3\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "work" / "x.ini";
    ASSERT_TRUE(platform::WriteFileAtomically(file, c.bytes));
    auto read = printer_link::ReadSettingProfile(file);
    ASSERT_EQ(!read.ok(), c.refused);
    if (!c.refused) continue;
    EXPECT_EQ(read.error().code, platform::Errc::kInvalidInput);
    EXPECT_NE(read.error().detail.find("'" + file.string() + "' is no setting file"),
              std::string::npos)
        << read.error().detail;
  }
}

// Saving through another user's link in a folder that others can write to
// (a sticky /tmp) is refused and leaves the link's target as it was.
TEST_F(SettingFiles, SaveFollowsNoLinkOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user can be made only by root";
  const fs::path target = dir_ / "work" / "root.ini";
  ASSERT_TRUE(platform::WriteFileAtomically(target, "root's"));
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  fs::create_symlink(target, shared / "a.ini");
  ASSERT_EQ(lchown((shared / "a.ini").c_str(), 4321, 4321), 0);
  CSettingData record;
  auto saved = printer_link::SaveSettingFile(shared / "a.ini", record, table_, std::nullopt);
  EXPECT_FALSE(saved.saved);
  ASSERT_TRUE(saved.error.has_value());
  EXPECT_NE(saved.error->detail.find("another user"), std::string::npos) << saved.error->detail;
  EXPECT_EQ(platform::ReadFile(target).value_or(""), "root's");
}

// The energies come from the table, not the file: a table whose record 1
// changed since the save makes the file read as damaged.
TEST_F(SettingFiles, EnergiesComeFromTheTable) {
  const fs::path file = SavedFile();
  energy::CPrintEnergyTable changed;
  changed.Set_SerialNumberMax(2);
  ASSERT_EQ(changed.Set(Row("1", 1100)), 1);
  ASSERT_EQ(changed.Set(Row("2", 1300)), 1);
  auto loaded = printer_link::LoadSettingFile(file, current_, changed, std::nullopt);
  // The file was saved with 1200 for record 1, but the loaded record holds the new table's 1100.
  // The fingerprint covers the energies, so it no longer fits.
  EXPECT_EQ(loaded.record.HighCont[0][0], 1100);
  EXPECT_EQ(loaded.messages, std::vector<Message>{kDamaged});
}

TEST_F(SettingFiles, FailedSaveIsReported) {
  // SetUp does not create this folder, and saving does not create it either, so the write fails.
  const fs::path file = dir_ / "gone" / "a.ini";
  CSettingData record;
  auto saved = printer_link::SaveSettingFile(file, record, table_, dir_ / "program");
  EXPECT_FALSE(saved.saved);
  ASSERT_TRUE(saved.error.has_value());
  EXPECT_EQ(saved.messages,
            (std::vector<Message>{
                {"エラー", "設定ファイルの保存に失敗しました。\n" + file.string(), Icon::kError}}));
}

TEST_F(SettingFiles, SendCommandsSpeakVersion6WithTheTablesEnergies) {
  CSettingData record;
  record.Version = 3;
  record.RibbonType_Head1 = 1;
  record.RibbonType_Head2 = 2;
  auto commands = printer_link::SendCommands(record, table_);
  // The record is brought from version 3 to 6 in place, before the commands are built; that is why
  // building them again from the record below gives the same bytes.
  EXPECT_EQ(record.Version, 6);
  // Index 1 is head 2, whose ribbon type 2 selects the record with 1300.
  EXPECT_EQ(record.HighCont[1][0], 1300);
  EXPECT_EQ(commands.main, record.CreateSendData());
  EXPECT_EQ(commands.extension, record.CreateExtensionSendData());
  EXPECT_EQ(commands.main.size() + commands.extension.size(), 706u);
}

}  // namespace
