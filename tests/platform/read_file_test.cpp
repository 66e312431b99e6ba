/*
 * Checks a file reader that accepts regular files up to a size cap and refuses other kinds with a
 * specific error code, and a trimmer that removes Unicode white space from both ends of UTF-8
 * text. The reader is tried on a small tree of real files, a link, a folder and a pipe, and on
 * system devices.
 */
#include "platform/read_file.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, OnlyRegularFilesUpToTheirCap) {
  const fs::path dir = fs::temp_directory_path() / ("read_file_test_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
  std::ofstream(dir / "empty", std::ios::binary);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The target is relative and resolves against the folder of the link. Links are followed, so
  // this one reads like "ten" itself.
  fs::create_symlink("ten", dir / "link");
  // The cap is inclusive: ten bytes pass at 10 and give kTooLong at 9, and an empty file passes
  // even at 0.
  struct Case {
    std::string path;
    std::size_t cap;
    const char* bytes;  // nullptr: refused with `code`
    platform::Errc code;
  } cases[] = {
      {"ten", 10, "0123456789", {}},
      {"link", 10, "0123456789", {}},
      {"empty", 0, "", {}},
      {"ten", 9, nullptr, platform::Errc::kTooLong},
      {"missing", 10, nullptr, platform::Errc::kNotFound},
      {"folder", 10, nullptr, platform::Errc::kInvalidInput},
      {"fifo", 10, nullptr, platform::Errc::kInvalidInput},  // must not block
      {"/dev/zero", 1 << 20, nullptr, platform::Errc::kInvalidInput},
      {"/dev/null", 10, nullptr, platform::Errc::kInvalidInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Device paths are used as they are; the other names belong to the scratch folder.
    const fs::path file = c.path.front() == '/' ? fs::path(c.path) : dir / c.path;
    auto read = platform::ReadRegularFile(file, c.cap);
    if (c.bytes != nullptr) {
      ASSERT_TRUE(read) << read.error().detail;
      EXPECT_EQ(read.value(), c.bytes);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().code, c.code);
      EXPECT_FALSE(read.error().detail.empty());
    }
  }
  fs::remove_all(dir);
}

TEST(TrimWhiteSpace, AllUnicodeWhiteSpace) {
  // The literals are split before each "A", which is a hex digit and would otherwise join the
  // escape in front of it. Trimming must work on whole characters: 0xA0 is the second byte of
  // U+00A0, but alone it stays.
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {" \t\r\n\v\fA B\t", "A B"},
      {"\xE3\x80\x80"
       "A"
       "\xE3\x80\x80",
       "A"},  // U+3000
      {"\xC2\xA0\xC2\x85"
       "A"
       "\xE2\x80\x83",
       "A"},  // U+00A0 U+0085 / U+2003
      {"\xE1\x9A\x80\xE2\x80\xA8"
       "A"
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F",
       "A"},
      {"\xE2\x80\x8B"
       "A",
       "\xE2\x80\x8B"
       "A"},  // U+200B is no white space
      {"\xA0"
       "A",
       "\xA0"
       "A"},  // a stray byte is none either
      {"\xE3\x80\x80 \xC2\xA0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::TrimWhiteSpace(c.text), c.trimmed);
  }
}

}  // namespace
