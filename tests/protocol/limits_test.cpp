/*
 * Checks how limits are read from an ini file into a record and how they then fence the operator's
 * values. Loading takes the size of a number without its sign and caps it at the key's ceiling;
 * CopyLimitRange hands the limits to another record; CheckLimitRange pulls values back inside them
 * and names what it changed. Limits must therefore be loaded or copied before the check, or the
 * built-in defaults apply. File cases write a fresh Limit.ini in a scratch folder.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "protocol/setting_data.h"

namespace {

using protocol::CSettingData;

class Limits : public protocol_test::FileTest {};

TEST_F(Limits, KeysOfTheLimitFile) {
  struct Case {
    const char* name;
    const char* lines;  // below [LimitRange]
    // Expected limit of print block 1, where 10 means that the default survived.
    int16_t head1;
    const char* limit_name;
    uint8_t password_skip;
  };
  // An absent or empty key keeps the default, but text that is not a number reads as 0. Values are
  // cut before they are parsed: the ten characters 0000000025 lose the last one and give 2. A name
  // keeps 29 characters, not counting the " - " put before it, and that prefix is set even without
  // a name. PasswordSkip becomes 1 for positive numbers and 0 for -1.
  const Case cases[] = {
      {"no keys", "", 10, " - ", 0},
      {"negative loses its sign", "HEAD1=-15", 15, " - ", 0},
      {"largest", "HEAD1=30", 30, " - ", 0},
      {"beyond largest", "HEAD1=45", 30, " - ", 0},
      {"zero", "HEAD1=0", 0, " - ", 0},
      {"empty keeps", "HEAD1=", 10, " - ", 0},
      {"not a number", "HEAD1=abc", 0, " - ", 0},
      {"in quotes", "HEAD1=\"5\"", 5, " - ", 0},
      {"in single quotes", "HEAD1='-15'", 15, " - ", 0},
      {"name in quotes", "LimitRangeName=\" LineA \"", 10, " -  LineA ", 0},
      {"cut to nine characters", "HEAD1=0000000025", 2, " - ", 0},
      {"name", "LimitRangeName=LineA", 10, " - LineA", 0},
      {"name cut to 29", "LimitRangeName=123456789012345678901234567890", 10,
       " - 12345678901234567890123456789", 0},
      {"password skip 5", "PasswordSkip=5", 10, " - ", 1},
      {"password skip -1", "PasswordSkip=-1", 10, " - ", 0},
      {"password skip 1", "PasswordSkip=1", 10, " - ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing the same name again replaces the whole file, so no key of an earlier case remains.
    const auto file = Write("Limit.ini", std::string("[LimitRange]\r\n") + c.lines + "\r\n");
    CSettingData d;
    EXPECT_EQ(d.LoadLimitRange(file), CSettingData::OK);
    EXPECT_EQ(d.LimitRange_PrintConcentration[0], c.head1);
    EXPECT_EQ(d.LimitRange_Name, c.limit_name);
    EXPECT_EQ(d.PasswordSkip, c.password_skip);
  }
}

TEST_F(Limits, EveryKeyReachesItsField) {
  // Every key has a number of its own, so two swapped keys would show. The last two lie above
  // their ceilings and arrive as 30 and 99.
  const auto file = Write("Limit.ini",
                          "[LimitRange]\nHEAD1=1\nHEAD2=2\nRibbonHead1Rewinding=3\n"
                          "RibbonHead1Winding=4\nRibbonHead2Rewinding=5\nRibbonHead2Winding=6\n"
                          "TensionWinding=7\nTensionBack=8\nRibbonBackHead1=9\n"
                          "RibbonBackHead2=31\nReserve3=100\n");
  CSettingData d;
  d.LoadLimitRange(file);
  EXPECT_EQ(d.LimitRange_PrintConcentration, (CSettingData::PerBlockI16{1, 2}));
  // Pairs are grouped by block, not in file order: the keys with 3 and 5 are the rewinding limits
  // of heads 1 and 2.
  EXPECT_EQ(d.LimitRange_Ribbon_Rewinding, (CSettingData::PerBlockI16{3, 5}));
  EXPECT_EQ(d.LimitRange_Ribbon_Winding, (CSettingData::PerBlockI16{4, 6}));
  EXPECT_EQ(d.LimitRange_Tension_Winding, 7);
  EXPECT_EQ(d.LimitRange_Tension_Back, 8);
  EXPECT_EQ(d.LimitRange_RibbonBack, (CSettingData::PerBlockI16{9, 30}));
  // The torque limit is read from the key Reserve3.
  EXPECT_EQ(d.LimitRange_MountRewindTorque, 99);

  CSettingData next;
  // The copy must carry the limits and the name to a record that has not read the file.
  next.CopyLimitRange(d);
  EXPECT_EQ(next.LimitRange_RibbonBack, d.LimitRange_RibbonBack);
  EXPECT_EQ(next.LimitRange_MountRewindTorque, 99);
  EXPECT_EQ(next.LimitRange_Name, " - ");
  // Section and key are found whatever their case. The last two arguments are the ceiling and the
  // fallback, so the found 2 is returned here, and 17 for the absent key below.
  EXPECT_EQ(CSettingData::GetLimitRangeProfileToInt(file, "limitrange", "head2", 30, 10), 2);
  EXPECT_EQ(CSettingData::GetLimitRangeProfileToInt(file, "LimitRange", "none", 30, 17), 17);
}

// Each of the eleven keys is capped at its own ceiling: the ceiling itself
// loads as written, one above it loads as the ceiling.
TEST_F(Limits, EveryCeilingAtMaxAndAbove) {
  struct Ceiling {
    const char* key;
    int16_t max;
    int16_t (*field)(const CSettingData&);
  };
  const Ceiling ceilings[] = {
      {"HEAD1", 30, [](const CSettingData& d) { return d.LimitRange_PrintConcentration[0]; }},
      {"HEAD2", 30, [](const CSettingData& d) { return d.LimitRange_PrintConcentration[1]; }},
      {"RibbonHead1Rewinding", 99,
       [](const CSettingData& d) { return d.LimitRange_Ribbon_Rewinding[0]; }},
      {"RibbonHead1Winding", 99,
       [](const CSettingData& d) { return d.LimitRange_Ribbon_Winding[0]; }},
      {"RibbonHead2Rewinding", 99,
       [](const CSettingData& d) { return d.LimitRange_Ribbon_Rewinding[1]; }},
      {"RibbonHead2Winding", 99,
       [](const CSettingData& d) { return d.LimitRange_Ribbon_Winding[1]; }},
      {"TensionWinding", 99, [](const CSettingData& d) { return d.LimitRange_Tension_Winding; }},
      {"TensionBack", 99, [](const CSettingData& d) { return d.LimitRange_Tension_Back; }},
      {"RibbonBackHead1", 30, [](const CSettingData& d) { return d.LimitRange_RibbonBack[0]; }},
      {"RibbonBackHead2", 30, [](const CSettingData& d) { return d.LimitRange_RibbonBack[1]; }},
      {"Reserve3", 99, [](const CSettingData& d) { return d.LimitRange_MountRewindTorque; }},
  };
  for (const Ceiling& c : ceilings) {
    // The braces turn the 16-bit ceiling into an int, because the values in the list must share
    // one type.
    for (int value : {c.max - 1, int{c.max}, c.max + 1}) {
      SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(value));
      const auto file = Write("Limit.ini", "[LimitRange]\r\n" + std::string(c.key) + "=" +
                                               std::to_string(value) + "\r\n");
      CSettingData d;
      d.LoadLimitRange(file);
      // For HEAD1, the values 29, 30 and 31 must load as 29, 30 and 30.
      EXPECT_EQ(c.field(d), std::min(value, int{c.max}));
    }
  }
}

TEST_F(Limits, NoFileOrAFolderChangesNothing) {
  CSettingData d;
  EXPECT_EQ(d.LoadLimitRange(dir_ / "missing.ini"), CSettingData::OK);
  EXPECT_EQ(d.LoadLimitRange(dir_), CSettingData::OK);
  EXPECT_EQ(d, CSettingData());
  // An empty name tells this case from a file without keys, which sets the name to " - ".
  EXPECT_TRUE(d.LimitRange_Name.empty());
}

TEST(CheckLimitRange, EachFencedValueAtItsBounds) {
  struct Fenced {
    const char* label;
    // Returns a reference, so the same function sets the value and reads the result.
    int16_t& (*value)(CSettingData&);
    // True when the range runs from 0 to the limit, false when it runs from minus the limit to the
    // limit.
    bool from_zero;
  };
  const Fenced fenced[] = {
      {"印字濃度：印字ブロック１",
       [](CSettingData& d) -> int16_t& { return d.PrintConcentration[0]; }, false},
      {"印字濃度：印字ブロック２",
       [](CSettingData& d) -> int16_t& { return d.PrintConcentration[1]; }, false},
      {"リボントルク調整（送り）：印字ブロック１",
       [](CSettingData& d) -> int16_t& { return d.Ribbon_Rewinding[0]; }, false},
      {"リボントルク調整（巻き取り）：印字ブロック１",
       [](CSettingData& d) -> int16_t& { return d.Ribbon_Winding[0]; }, false},
      {"リボントルク調整（送り）：印字ブロック２",
       [](CSettingData& d) -> int16_t& { return d.Ribbon_Rewinding[1]; }, false},
      {"リボントルク調整（巻き取り）：印字ブロック２",
       [](CSettingData& d) -> int16_t& { return d.Ribbon_Winding[1]; }, false},
      {"テンション調整：巻き取り", [](CSettingData& d) -> int16_t& { return d.Tension_Winding; },
       false},
      {"テンション調整：バック", [](CSettingData& d) -> int16_t& { return d.Tension_Back; }, false},
      {"リボンバック：印字ブロック１", [](CSettingData& d) -> int16_t& { return d.RibbonBack[0]; },
       true},
      {"リボンバック：印字ブロック２", [](CSettingData& d) -> int16_t& { return d.RibbonBack[1]; },
       true},
      {"台紙巻取り：トルク調整", [](CSettingData& d) -> int16_t& { return d.MountRewindTorque; },
       false},
  };
  // Every limit set to 5 through the limit file's own fields.
  CSettingData limits;
  limits.LimitRange_PrintConcentration = {5, 5};
  limits.LimitRange_Ribbon_Rewinding = {5, 5};
  limits.LimitRange_Ribbon_Winding = {5, 5};
  limits.LimitRange_Tension_Winding = 5;
  limits.LimitRange_Tension_Back = 5;
  limits.LimitRange_RibbonBack = {5, 5};
  limits.LimitRange_MountRewindTorque = 5;
  for (const Fenced& f : fenced) {
    // With the limit at 5, the lowest accepted value is 0 for the ribbon back fields and -5 for
    // the others.
    const int16_t low = f.from_zero ? 0 : -5;
    struct Row {
      int16_t value, expected;
    };
    // One below, both bounds, and one above. For a range from -5 that is -6, -5, 5 and 6, of which
    // the first and last must be pulled in.
    const Row rows[] = {{static_cast<int16_t>(low - 1), low}, {low, low}, {5, 5}, {6, 5}};
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(f.label) + " " + std::to_string(row.value));
      // Only the value under test leaves its default, so the message can name no other.
      CSettingData d;
      d.CopyLimitRange(limits);
      f.value(d) = row.value;
      // Old text shows that the check replaces the message instead of adding to it, even when
      // nothing changes.
      std::string message = "stale";
      const bool changed = row.value != row.expected;
      EXPECT_EQ(d.CheckLimitRange(message), changed ? 1 : 0);
      EXPECT_EQ(f.value(d), row.expected);
      EXPECT_EQ(message, changed ? std::string("\n") + f.label : "");
    }
  }
}

TEST(CheckLimitRange, DefaultsAndOrder) {
  CSettingData d;
  d.PrintConcentration[0] = 12;
  std::string message;
  EXPECT_EQ(d.CheckLimitRange(message), 1);
  EXPECT_EQ(d.PrintConcentration[0], 10);
  EXPECT_EQ(message, "\n印字濃度：印字ブロック１");

  CSettingData several;
  // Set in reverse of the order expected in the message, which shows that the message follows the
  // order of the checks.
  several.MountRewindTorque = -4;  // default limit 3
  several.RibbonBack[1] = 5;       // default limit 0
  several.Tension_Back = 4;
  // The result says whether something changed, not how often: three corrected values still give 1.
  EXPECT_EQ(several.CheckLimitRange(message), 1);
  EXPECT_EQ(several.RibbonBack[1], 0);
  EXPECT_EQ(several.MountRewindTorque, -3);
  EXPECT_EQ(message,
            "\nテンション調整：バック\nリボンバック：印字ブロック２\n台紙巻取り：トルク調整");

  CSettingData within;
  // The message still holds three labels here and must come back empty.
  EXPECT_EQ(within.CheckLimitRange(message), 0);
  EXPECT_TRUE(message.empty());
}

}  // namespace
