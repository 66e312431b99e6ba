/*
 * Checks the INI-style profile code from text to disk: parsing and lookup, decoding of several
 * encodings, number parsing, and reads and writes of single values. Parsing must accept whatever a
 * file holds, and what it serializes must read back unchanged. Writes must keep content they don't
 * concern, and a failed write must leave the old file as it was with nothing beside it. The file
 * tests each work in a scratch folder of their own, so they can count its entries.
 */
#include "platform/profile.h"

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.emplace("profile_test").path(); }
  void TearDown() override { scratch_.reset(); }
  void WriteRaw(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::string ReadRaw(const fs::path& file) { return platform::ReadFile(file).value(); }
  // Optional because the folder is made in SetUp, not with the fixture; TearDown destroys it by
  // resetting.
  std::optional<testing_support::ScratchFolder> scratch_;
  fs::path dir_;
};

TEST(ProfileParse, LookupRules) {
  // The literal is split after \x1b because a hex escape takes every hex digit that follows, and
  // the F would become part of it. Line ends are mixed on purpose: both CRLF and a bare LF must
  // end a line.
  const auto profile = platform::Profile::Parse(
      "key=before any section\r\n"
      "[Main]\r\n"
      "  Alpha  =  one two  \r\n"
      "; comment=not a key\r\n"
      "Beta=a;b,c\x1b"
      "F\r\n"
      "Empty=\r\n"
      "[main]\r\n"
      "Gamma=second section of the same name\n"
      "[ Other ]\n"
      "alpha=other\n"
      "[Quotes]\n"
      "Double=\"5\"\n"
      "Single= '5' \n"
      "Inner=\" a \"\n"
      "Empty=\"\"\n"
      "Lone=\"\n"
      "Mixed=\"5'\n"
      "Twice=\"\"5\"\"\n"
      "Middle=a\"b\"\n"
      "[Tabs]\n"
      "Value=\t7\t\n"
      "\tKey \t=\t 8 \t\n"
      "Inside=a\tb\n");
  // Null and "" are different answers: "Empty=" is present with an empty value, whereas a
  // commented key, a key before the first section or one in a repeated section isn't found at all.
  struct Case {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: absent
  } cases[] = {
      {"Main", "Alpha", "one two"},
      {"MAIN", "alpha", "one two"},
      {"main", "Beta",
       "a;b,c\x1b"
       "F"},
      {"Main", "Empty", ""},
      {"Main", "; comment", nullptr},
      {"Main", "Gamma", nullptr},  // first section wins
      {"other", "ALPHA", "other"},
      {"", "key", nullptr},
      {"Missing", "Alpha", nullptr},
      // One pair of matching quotes around a value is dropped, nothing more.
      {"Quotes", "Double", "5"},
      {"Quotes", "Single", "5"},
      {"Quotes", "Inner", " a "},
      {"Quotes", "Empty", ""},
      {"Quotes", "Lone", "\""},
      {"Quotes", "Mixed", "\"5'"},
      {"Quotes", "Twice", "\"5\""},
      {"Quotes", "Middle", "a\"b\""},
      // Tabs around a key or a value are blanks like spaces; inside they stay.
      {"Tabs", "Value", "7"},
      {"Tabs", "Key", "8"},
      {"Tabs", "Inside", "a\tb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    const std::string* value = profile.Find(c.section, c.key);
    if (c.expected == nullptr) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, c.expected);
    }
  }
}

TEST(ProfileParse, Encodings) {
  // "用紙" in each encoding a Japanese Windows system may have written.
  const std::string utf8 = "\xE7\x94\xA8\xE7\xB4\x99";
  // UTF-16LE with its mark; the bytes 28 75 19 7D are U+7528 and U+7D19. The text holds zero
  // bytes, so the string is built from sizeof less one, which drops the closing zero. Built from
  // the pointer alone it would end after "[".
  static const char kUtf16[] = "\xFF\xFE[\0P\0]\0\n\0N\0a\0m\0e\0=\0\x28\x75\x19\x7D\n\0";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf8", "[P]\nName=" + utf8 + "\n"},
      {"utf8 bom", "\xEF\xBB\xBF[P]\nName=" + utf8 + "\n"},
      {"cp932", "[P]\r\nName=\x97\x70\x8E\x86\r\n"},
      {"utf16le bom", std::string(kUtf16, sizeof(kUtf16) - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto profile = platform::Profile::Parse(c.bytes);
    ASSERT_NE(profile.Find("p", "name"), nullptr);
    EXPECT_EQ(*profile.Find("p", "name"), utf8);
  }
}

// Whatever a file holds, writing it back and reading it again gives the
// same document: nothing is decoded one way on the first read and another
// way after a rewrite.
TEST(ProfileParse, RewriteReadsBackTheSame) {
  // Explicit lengths matter here. The 15 of the first row takes in the literal's closing zero, so
  // 13 bytes follow the mark, an odd number that can't be whole UTF-16 units.
  const std::string cases[] = {
      std::string("\xFF\xFE\xFF\xFF[S]\r\nK=v\r\n", 15),      // a mark, then no UTF-16
      std::string("\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nK=v\r\n"),  // two marks
      std::string("[S]\r\nK=\x80\x81\xFF\r\n"),               // neither UTF-8 nor CP932
      std::string("[S]\r\nK=a\rb\r\r\nL= x \t\n", 20),
      std::string("[S]\r\n=[T]\r\nK=v\r\n"),  // no key name: a section after a rewrite?
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    // Values of 0, 1 and 2 bytes make the written length both odd and even, so a decoding choice
    // that depends on the length would show.
    for (const char* added : {"", "x", "xy"}) {
      platform::Profile profile = platform::Profile::Parse(bytes);
      profile.Set("New", "Key", added);  // a write that changes the file's length
      const std::string once = profile.Serialize();
      // The first pass may change the bytes, for instance where some can't be decoded. From then
      // on the text must be stable.
      EXPECT_EQ(platform::Profile::Parse(once).Serialize(), once) << added;
    }
  }
  // A byte that fits no encoding becomes U+FFFD, and the characters around it stay.
  EXPECT_EQ(*platform::Profile::Parse("[S]\nK=a\xFFz\n").Find("S", "K"), "a\xEF\xBF\xBDz");
  // If the rewrite dropped the "=" of the nameless line, "[T]" would open a section and K would no
  // longer be found in S.
  const auto rewritten =
      platform::Profile::Parse(platform::Profile::Parse("[S]\r\n=[T]\r\nK=v\r\n").Serialize());
  ASSERT_NE(rewritten.Find("S", "K"), nullptr);
  EXPECT_EQ(*rewritten.Find("S", "K"), "v");
}

TEST(LeadingInteger, Rules) {
  // Blanks and one sign may come first, and reading stops at the first character that isn't a
  // digit. No digits give 0, and values beyond the range stop at its ends instead of wrapping.
  struct Case {
    const char* text;
    long long expected;
  } cases[] = {
      {"42", 42},
      {"  -7x", -7},
      {"+3", 3},
      {"abc", 0},
      {"", 0},
      {"12.9", 12},
      {"99999999999999999999999", LLONG_MAX},
      {"-99999999999999999999999", LLONG_MIN},
      {"9223372036854775807", LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::LeadingInteger(c.text), c.expected);
  }
}

TEST_F(ProfileFileTest, WriteKeepsUnknownContentAndAppendsNewKeysToTheirSection) {
  const fs::path file = dir_ / "a.ini";
  WriteRaw(file, "; header comment\r\n[One]\r\nA=1\r\nUnknown=x\r\n\r\n[Two]\r\nB=2\r\n");
  // Names match without regard to case, and the file keeps its own spelling: "a" changes the line
  // "A=". A new key goes after the last entry of its section, ahead of the blank line, and a new
  // section goes to the end.
  ASSERT_TRUE(platform::WriteProfileString(file, "one", "a", "10"));
  ASSERT_TRUE(platform::WriteProfileString(file, "One", "C", "3"));
  ASSERT_TRUE(platform::WriteProfileString(file, "Three", "D", "4"));
  EXPECT_EQ(ReadRaw(file),
            "; header comment\r\n[One]\r\nA=10\r\nUnknown=x\r\nC=3\r\n\r\n[Two]\r\nB=2\r\n"
            "[Three]\r\nD=4\r\n");
}

TEST_F(ProfileFileTest, ReadWithDefaultAndLength) {
  const fs::path file = dir_ / "b.ini";
  ASSERT_TRUE(platform::WriteProfileString(file, "S", "Name", "\xE7\x94\xA8\xE7\xB4\x99XYZ"));
  // The length counts characters, not bytes: 3 keeps two kanji of three bytes each and the X, 7
  // bytes in all. The default is cut the same way, "dflt" to "df" at 2.
  EXPECT_EQ(platform::GetProfileString(file, "s", "name", "dflt", 3), "\xE7\x94\xA8\xE7\xB4\x99X");
  EXPECT_EQ(platform::GetProfileString(file, "S", "None", "dflt", 29), "dflt");
  EXPECT_EQ(platform::GetProfileString(dir_ / "missing.ini", "S", "Name", "dflt", 2), "df");
  EXPECT_EQ(platform::GetProfileInteger(file, "S", "None", 9999), 9999);
  ASSERT_TRUE(platform::WriteProfileString(file, "S", "Empty", ""));
  // An empty value counts as no number and gives the default, unlike LeadingInteger, which returns
  // 0 for empty text.
  EXPECT_EQ(platform::GetProfileInteger(file, "S", "Empty", 9999), 9999);
}

// A full disk, simulated with a file size limit (works for root too).
TEST_F(ProfileFileTest, FailedWriteLeavesOldFileAndReportsIt) {
  const fs::path file = dir_ / "c.ini";
  WriteRaw(file, "[S]\r\nK=old\r\n");
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Lowering just the soft limit lets the test raise it again without privileges. The value of
  // 100000 bytes is far beyond 4096.
  small.rlim_cur = 4096;
  // By default this signal ends the process when the limit is hit. Ignored, the write fails with
  // an error that the code can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = platform::WriteProfileString(file, "S", "K", std::string(100000, 'x'));
  // Limit and handler go back before the first assertion, because a failed ASSERT returns at once
  // and would leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, platform::Errc::kIo);
  EXPECT_FALSE(result.error().detail.empty());
  EXPECT_EQ(ReadRaw(file), "[S]\r\nK=old\r\n");
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++count;
  EXPECT_EQ(count, 1) << "the temporary file was left behind";
}

TEST_F(ProfileFileTest, WriteIntoMissingFolderFailsWithoutLeftovers) {
  auto result = platform::WriteProfileString(dir_ / "no" / "d.ini", "S", "K", "v");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().detail.empty());
  // The missing parent folder isn't created on the way either.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ProfileFileTest, AtomicWriteLeavesNoTemporaryFiles) {
  const fs::path file = dir_ / "e.ini";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(platform::WriteProfileString(file, "S", "K" + std::to_string(i), "v"));
  }
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++count;
  EXPECT_EQ(count, 1);
}

}  // namespace
