/*
 * Checks conversion between UTF-8 and CP932, through free functions and through a reusable
 * converter, together with the UTF-8 validator. Text with a counterpart must survive both
 * directions byte for byte, while malformed or unmappable input must come back as an error.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, RoundTripAndFailures) {
  const std::string utf8 = "\xE3\x83\xA9\xE3\x83\x99\xE3\x83\xAB A";  // "ラベル A"
  auto cp932 = platform::Utf8ToCp932(utf8);
  ASSERT_TRUE(cp932);
  EXPECT_EQ(cp932.value(), "\x83\x89\x83\x78\x83\x8B A");
  EXPECT_EQ(platform::Cp932ToUtf8(cp932.value()).value(), utf8);

  // U+1F600 is well-formed UTF-8 but has no CP932 code, and 0xFF can't occur in UTF-8 at all; both
  // report kEncoding.
  EXPECT_EQ(platform::Utf8ToCp932("\xF0\x9F\x98\x80").error().code, platform::Errc::kEncoding);
  EXPECT_EQ(platform::Utf8ToCp932("\xFF").error().code, platform::Errc::kEncoding);
  EXPECT_FALSE(platform::Cp932ToUtf8("\x83"));  // a lead byte without its trail
}

TEST(Codepage, Utf8Validation) {
  // The invalid rows are an overlong two-byte form, the surrogate U+D800, a three-byte sequence
  // cut after two bytes, and U+110000, one past the last code point.
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {{"plain", true},         {"\xE7\x94\xA8", true}, {"\xC0\xAF", false},
               {"\xED\xA0\x80", false}, {"\xE7\x94", false},    {"\xF4\x90\x80\x80", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(platform::IsValidUtf8(c.bytes), c.valid);
  }
}

// A kept converter gives the same results, and a failure does not spoil the
// conversions after it.
TEST(Codepage, KeptConverter) {
  platform::Cp932Converter converter;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(converter.FromUtf8("\xE3\x83\xA9\xE3\x83\x99\xE3\x83\xAB A").value(),
              "\x83\x89\x83\x78\x83\x8B A");
    EXPECT_EQ(converter.ToUtf8("\x83\x89 A").value(), "\xE3\x83\xA9 A");
    EXPECT_EQ(converter.FromUtf8("\xF0\x9F\x98\x80").error().code, platform::Errc::kEncoding);
    EXPECT_FALSE(converter.ToUtf8("\x83"));
  }
}

}  // namespace
