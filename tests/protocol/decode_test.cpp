/*
 * Checks how a printer's reply is decoded into a settings record. A reply is a main block 'F'
 * followed by an extension block 'G', each a list of numbered items with comma-separated fields.
 * Decoding returns a status and counts clamped values in OutOfRange: clamping alone leaves the
 * status OK, gaps and unknown items give WARNING, and unusable data gives NG, which outranks a
 * warning. Most tests take the default items, change one and decode the framed result, so a
 * difference comes from that item.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/setting_data.h"
#include "test_util.h"

namespace {

using protocol::CSettingData;
using protocol_test::DefaultExtensionItems;
using protocol_test::DefaultMainItems;
using protocol_test::Frame;
using Items = std::vector<std::string>;

std::string Reply(const Items& main, const Items& extension) {
  return Frame('F', main) + Frame('G', extension);
}

// The index is a position in the list, not an item number. The two agree for the items from 00 to
// 08 changed here, but position 10 holds item 99.
Items MainWith(std::size_t index, const std::string& text) {
  Items items = DefaultMainItems();
  items[index] = text;
  return items;
}

TEST(Decode, GoldenRepliesRoundTrip) {
  struct Case {
    const char* name;
    CSettingData record;
    std::string reply;
  };
  const Case cases[] = {
      {"defaults", CSettingData(), Reply(DefaultMainItems(), DefaultExtensionItems())},
      {"every field", protocol_test::Sample(),
       Reply(protocol_test::SampleMainItems(), protocol_test::SampleExtensionItems())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the test data before the decoder sees it, since a wrong frame would make the later
    // failures misleading.
    ASSERT_EQ(c.reply.size(), 706U);
    CSettingData decoded;
    decoded.Version = 0;  // the reply must bring it
    EXPECT_EQ(decoded.SetRecvData(c.reply), CSettingData::OK);
    EXPECT_EQ(decoded.OutOfRange, 0);
    EXPECT_EQ(decoded, c.record);
    // encode -> decode -> encode gives the same bytes
    EXPECT_EQ(decoded.CreateSendData() + decoded.CreateExtensionSendData(), c.reply);
  }
}

// Each row: a reply, the expected status and clamp count, and a check of the
// decoded record.
TEST(Decode, RulesAndFailures) {
  const std::string ext = Frame('G', DefaultExtensionItems());
  // Positions 2 to 5 hold the four digits of the declared length, after the escape byte and the
  // block letter. Declaring 0494 promises more than the block has and is refused, while 0492 is
  // accepted although the block is longer.
  std::string long_length = Frame('F', DefaultMainItems());
  long_length.replace(2, 4, "0494");
  std::string short_length = long_length;
  short_length.replace(2, 4, "0492");
  Items unknown_main = DefaultMainItems();
  unknown_main.insert(unknown_main.begin() + 9, "09,1");
  // In the extension block the numbers skip 02, and position 2 holds item 03. The unknown item
  // therefore goes in at the place its number would have.
  Items unknown_ext = DefaultExtensionItems();
  unknown_ext.insert(unknown_ext.begin() + 2, "02,1");
  Items missing_item = DefaultMainItems();
  missing_item.erase(missing_item.begin() + 7);
  Items ext_sensor = DefaultExtensionItems();
  ext_sensor[2] = "03,2,0,0,0,0";

  // The check is a plain function pointer, so the lambdas in the rows can't capture anything and
  // must spell out the values they expect.
  struct Case {
    const char* name;
    std::string reply;
    CSettingData::ESTATUS status;
    int32_t out_of_range;
    bool (*check)(const CSettingData&);
  };
  auto any = [](const CSettingData&) { return true; };
  const Case cases[] = {
      {"empty", "", CSettingData::NG, 0, any},
      {"extension block only", ext, CSettingData::NG, 0, any},
      {"main block only keeps Version", Frame('F', MainWith(4, "04,+07,+00")),
       CSettingData::WARNING, 0,
       [](const CSettingData& d) { return d.Version == 3 && d.PrintConcentration[0] == 7; }},
      {"speed pair 0/0", Reply(MainWith(0, "00,0,0,0,0,0,0,0,0,0"), DefaultExtensionItems()),
       CSettingData::NG, 0, any},
      {"speed pair 0/0 stops before field 5",
       Reply(MainWith(0, "00,1,0,1,0,1,1,1,1,1"), DefaultExtensionItems()), CSettingData::NG, 0,
       [](const CSettingData& d) {
         // With the item number as field 0, PrintSpeed is field 2 and PrintData field 4. Both are
         // 0 in "00,1,0,1,0,1,...", an unusable pair, so decoding ends there. The fields before it
         // are kept, and RibbonWidth still at 0 shows that the 1s after it weren't read.
         return d.SensorSelect == 1 && d.PrintDirection == 1 && d.RibbonWidth == 0;
       }},
      {"repeated item 0 leaves the pair 0/0",
       Reply(
           [] {
             // The first item 0 sets the pair to 1/0, which is valid. The second sets PrintSpeed
             // to 0 and ends before PrintData, leaving 0/0. The pair must be judged on what the
             // record holds, or this would pass as a mere warning about missing fields.
             Items items = DefaultMainItems();
             items[0] = "00,0,1,0,0,0,0,0,0,0";  // high speed
             items.push_back("00,0,0,0");        // low speed, stops before PrintData
             return items;
           }(),
           DefaultExtensionItems()),
       CSettingData::NG, 0, any},
      {"too few fields keep what was read",
       Reply(MainWith(0, "00,1,0,1,1"), DefaultExtensionItems()), CSettingData::WARNING, 0,
       [](const CSettingData& d) {
         // SensorSelect comes again in the extension block
         return d.PrintSpeed == 0 && d.PrintDirection == 1 && d.PrintData == 1;
       }},
      {"too many fields", Reply(MainWith(4, "04,+01,+02,+03,xx"), DefaultExtensionItems()),
       CSettingData::WARNING, 0,
       [](const CSettingData& d) { return d.PrintConcentration[1] == 2; }},
      {"declared length beyond the block", long_length + ext, CSettingData::NG, 0, any},
      {"declared length short of the block", short_length + ext, CSettingData::OK, 0, any},
      {"length not a number",
       "\x1b"
       "F04x3;" +
           Frame('F', DefaultMainItems()).substr(7) + ext,
       CSettingData::NG, 0, any},
      {"head shorter than five",
       "\x1b"
       "F049;00,0,1,0,1" +
           ext,
       CSettingData::NG, 0, any},
      {"unknown main item 09", Reply(unknown_main, DefaultExtensionItems()), CSettingData::WARNING,
       0, any},
      {"unknown extension item 02", Reply(DefaultMainItems(), unknown_ext), CSettingData::WARNING,
       0, any},
      {"missing item", Reply(missing_item, DefaultExtensionItems()), CSettingData::WARNING, 0, any},
      {"missing item does not hide an unusable extension block",
       Reply(missing_item, {"00,0006,0000,0000,zz"}), CSettingData::NG, 0, any},
      {"cut 150.0 mm clamps",
       Reply(MainWith(3, "03,+1500,+000,+000,+000"), DefaultExtensionItems()), CSettingData::OK, 1,
       [](const CSettingData& d) { return d.PositionRevision_Cut == 99.9F; }},
      {"density -31 clamps", Reply(MainWith(4, "04,+05,-31"), DefaultExtensionItems()),
       CSettingData::OK, 1,
       [](const CSettingData& d) {
         // The limits are -30 and 30, so -31 becomes -30 and is counted once. The 5 beside it is
         // untouched.
         return d.PrintConcentration[0] == 5 && d.PrintConcentration[1] == -30;
       }},
      {"item 8", Reply(MainWith(8, "08,010,05,+1234"), DefaultExtensionItems()), CSettingData::OK,
       1,
       [](const CSettingData& d) {
         // The wait time is sent in tenths, so "05" gives 0.5. The single clamp is CarrierSpeed,
         // where +1234 ends at 5.0.
         return d.CutNumber == 10 && d.SeparationWaitTime == 0.5F && d.CarrierSpeed == 5.0F;
       }},
      {"overflowing field clamps",
       Reply(MainWith(4, "04,+99999999999999999999,-0"), DefaultExtensionItems()), CSettingData::OK,
       1, [](const CSettingData& d) { return d.PrintConcentration[0] == 30; }},
      {"white space around fields",
       Reply(MainWith(4, " 4 , +012 ,\t-3\r\n"), DefaultExtensionItems()), CSettingData::OK, 0,
       [](const CSettingData& d) {
         // White space around a field is dropped, line ends included, and a leading zero doesn't
         // mean octal: "+012" is 12.
         return d.PrintConcentration[0] == 12 && d.PrintConcentration[1] == -3;
       }},
      {"item number as a number", Reply(MainWith(4, "4,+01,+02"), DefaultExtensionItems()),
       CSettingData::OK, 0, [](const CSettingData& d) { return d.PrintConcentration[1] == 2; }},
      {"field not a number", Reply(MainWith(4, "04,1a,+00"), DefaultExtensionItems()),
       CSettingData::NG, 0, any},
      {"empty field", Reply(MainWith(4, "04,,+00"), DefaultExtensionItems()), CSettingData::NG, 0,
       any},
      {"trailing separator", Frame('F', DefaultMainItems()) + ";" + ext, CSettingData::NG, 0, any},
      {"ignored blocks", "junk\x1b\x1bXnoise" + Reply(DefaultMainItems(), DefaultExtensionItems()),
       CSettingData::OK, 0, any},
      {"first main block counts",
       Reply(MainWith(4, "04,+01,+01"), DefaultExtensionItems()) +
           Frame('F', MainWith(4, "04,+09,+09")),
       CSettingData::OK, 0, [](const CSettingData& d) { return d.PrintConcentration[0] == 1; }},
      {"reply ends at a zero byte", Frame('F', DefaultMainItems()) + std::string(1, '\0') + ext,
       CSettingData::WARNING, 0, any},
      {"extension sensor 2", Reply(DefaultMainItems(), ext_sensor), CSettingData::OK, 0,
       [](const CSettingData& d) { return d.SensorSelect == 2; }},
      {"extension NG after a good main block", Reply(DefaultMainItems(), {"00,0006,0000,0000,zz"}),
       CSettingData::NG, 0, any},
      {"unused extension field is clamped and counted",
       Reply(DefaultMainItems(),
             [] {
               // 12345 is too large for its field, which raises the count and leaves the status
               // OK. Text that isn't a number, as "zz" in the same item, gives NG instead.
               Items items = DefaultExtensionItems();
               items[0] = "00,0006,12345,0000,0000";
               return items;
             }()),
       CSettingData::OK, 1, any},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSettingData d;
    // A known value before decoding lets the row without an extension block show that Version is
    // kept and not reset.
    d.Version = 3;
    EXPECT_EQ(d.SetRecvData(c.reply), c.status);
    EXPECT_EQ(d.OutOfRange, c.out_of_range);
    EXPECT_TRUE(c.check(d));
  }
}

TEST(Decode, ReserveIsFilledByBothBlocks) {
  Items main = DefaultMainItems();
  // Fields 1 to 4 of item 99 come before the reserve values, so the 5 in field 5 lands in
  // Reserve[0] and the 6 in Reserve[1].
  main[10] = "99,+000,+000,+000,+000,+005,+006" + protocol_test::Repeat(",+000", 10);
  CSettingData main_only;
  EXPECT_EQ(main_only.SetRecvData(Frame('F', main)), CSettingData::WARNING);
  EXPECT_EQ(main_only.Reserve[0], 5);
  EXPECT_EQ(main_only.Reserve[1], 6);

  Items ext = DefaultExtensionItems();
  // Here the reserve values start at field 2, so the 1 goes to Reserve[0] and the -999 in field 17
  // to Reserve[15]. The extension block is applied after the main one: Reserve[0] changes from 5
  // to 1, and Reserve[1] from 6 to 0.
  ext[4] = "11,+000,+001" + protocol_test::Repeat(",+000", 14) + ",-999";
  CSettingData both;
  EXPECT_EQ(both.SetRecvData(Frame('F', main) + Frame('G', ext)), CSettingData::OK);
  EXPECT_EQ(both.Reserve[0], 1);
  EXPECT_EQ(both.Reserve[1], 0);
  EXPECT_EQ(both.Reserve[15], -999);
}

TEST(Decode, GetValueFromRecvData) {
  // Indexes count from the item number at 0, so 5 is one past the end and gives kNotFound. A
  // number outside the limits is no error: 100 comes back as 99 and adds one to OutOfRange.
  const std::string_view fields[] = {"05", "+12", " -7 ", "x", "100"};
  CSettingData d;
  EXPECT_EQ(d.GetValueFromRecvData(fields, 1, -99, 99).value(), 12);
  EXPECT_EQ(d.GetValueFromRecvData(fields, 2, -99, 99).value(), -7);
  EXPECT_EQ(d.OutOfRange, 0);
  EXPECT_EQ(d.GetValueFromRecvData(fields, 4, -99, 99).value(), 99);
  EXPECT_EQ(d.OutOfRange, 1);
  auto missing = d.GetValueFromRecvData(fields, 5, -99, 99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, platform::Errc::kNotFound);
  auto bad = d.GetValueFromRecvData(fields, 3, -99, 99);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, platform::Errc::kInvalidInput);
  EXPECT_FALSE(bad.error().detail.empty());
}

TEST(Decode, BlocksDirectly) {
  // The block functions take a block without its leading escape byte, which substr(1) removes.
  // Each accepts its own letter, and a refusal doesn't stop the same record from taking the right
  // block afterwards.
  const std::string main = Frame('F', DefaultMainItems()).substr(1);
  CSettingData d;
  EXPECT_EQ(d.PrinterCommandAnalyze(main), CSettingData::OK);
  EXPECT_EQ(d.ExtensionPrinterCommandAnalyze(main), CSettingData::NG);  // wrong letter
  EXPECT_EQ(d.ExtensionPrinterCommandAnalyze(Frame('G', DefaultExtensionItems()).substr(1)),
            CSettingData::OK);
}

}  // namespace
