// Every number that comes from outside, at min-1, min, max and max+1 of its
// accepted range: clamped into it, and counted where the reply says so.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "platform/profile.h"
#include "protocol/setting_data.h"
#include "protocol/setting_file.h"
#include "test_util.h"

namespace {

using protocol::CSettingData;
using Get = std::function<int64_t(const CSettingData&)>;

// Wraps a member as a function to a common 64-bit result, so fields of different types fit in one
// table. The overload is chosen by the member's type.
Get Int(int16_t CSettingData::*field) {
  return [field](const CSettingData& d) { return d.*field; };
}
Get Int(uint8_t CSettingData::*field) {
  return [field](const CSettingData& d) { return d.*field; };
}
// Compares a float by its tenths, the unit used on the wire, so -99.9 is checked as -999 without
// float error.
Get Tenths(float CSettingData::*field) {
  return [field](const CSettingData& d) { return protocol::IntegerForm(d.*field, 10); };
}

// One number in a reply: where it stands, the range it is held to and how to read the stored
// result.
struct ReplyField {
  char letter;
  std::size_t item;   // index among the default items of that block
  std::size_t field;  // field number after the item number
  int32_t min, max;
  Get get;  // nullptr: read and clamped, not stored
};

// Builds the table of reply numbers. Single fields are listed by hand; those repeated per print
// block or per index come from loops that compute their position.
std::vector<ReplyField> ReplyFields() {
  using D = CSettingData;
  // The same member may appear under both letters with different ranges. SensorSelect accepts 0 to
  // 1 in F but 0 to 2 in G.
  std::vector<ReplyField> rows = {
      {'F', 0, 1, 0, 1, Int(&D::SensorSelect)},
      {'F', 0, 2, 0, 1, Int(&D::PrintSpeed)},
      {'F', 0, 3, 0, 1, Int(&D::PrintDirection)},
      {'F', 0, 4, 0, 1, Int(&D::PrintData)},
      {'F', 0, 5, 0, 1, Int(&D::RibbonWidth)},
      {'F', 0, 6, 0, 1, Int(&D::SeparationLabelSensor)},
      {'F', 0, 7, 0, 1, Int(&D::SuspectedLabeler)},
      {'F', 0, 8, 0, 3, Int(&D::PrintMode)},
      {'F', 0, 9, 0, 3, Int(&D::Labeler)},
      {'F', 3, 1, -999, 999, Tenths(&D::PositionRevision_Cut)},
      {'F', 3, 2, -999, 999, Tenths(&D::PositionRevision_Detachment)},
      {'F', 3, 3, -999, 999, Tenths(&D::PositionRevision_Stop)},
      {'F', 3, 4, -999, 999, Tenths(&D::BackFeed)},
      {'F', 5, 5, -99, 99, Int(&D::Tension_Winding)},
      {'F', 5, 6, -99, 99, Int(&D::Tension_Back)},
      {'F', 7, 1, 0, 33, Tenths(&D::Threshold_Gap)},
      {'F', 7, 2, 0, 33, Tenths(&D::Threshold_Reflection)},
      {'F', 7, 3, 0, 33, Tenths(&D::Threshold_Penetration)},
      {'F', 8, 1, 0, 999, Int(&D::CutNumber)},
      {'F', 8, 2, 0, 99, Tenths(&D::SeparationWaitTime)},
      {'F', 8, 3, -500, 500, [](const D& d) { return protocol::IntegerForm(d.CarrierSpeed, 100); }},
      {'F', 10, 1, 0, 2, Int(&D::LabelMode)},
      {'F', 10, 2, 0, 200, Int(&D::LabelWidth)},
      {'F', 10, 3, -99, 99, Int(&D::MountRewindTorque)},
      {'F', 10, 4, 0, 1, Int(&D::MountRewindSensor)},
      {'G', 0, 1, 0, 9999, Int(&D::Version)},
      {'G', 0, 2, 0, 9999, nullptr},
      {'G', 0, 3, 0, 9999, [](const D& d) { return d.RibbonType_Head1; }},
      {'G', 0, 4, 0, 9999, [](const D& d) { return d.RibbonType_Head2; }},
      {'G', 1, 1, 0, 200, Int(&D::LabelWidth)},
      {'G', 2, 1, 0, 2, Int(&D::SensorSelect)},
      {'G', 2, 2, 0, 2, Int(&D::LabelMode)},
      {'G', 2, 3, 0, 1, Int(&D::JobCut)},
      {'G', 2, 4, 0, 1, Int(&D::LabelStepOver)},
      {'G', 2, 5, 0, 1, Int(&D::MountRewindSensor)},
      {'G', 4, 1, -999, 999, Tenths(&D::PositionRevision_PaperFeedStop)},
      {'G', 5, 1, -99, 99, Int(&D::MountRewindTorque)},
  };
  // b is the print block from 0. Items 1 and 2 belong to one block each, while later items hold
  // both blocks side by side.
  for (std::size_t b = 0; b < 2; ++b) {
    rows.push_back({'F', 1 + b, 1, -999, 999, [b](const D& d) {
                      return protocol::IntegerForm(d.PositionRevisionDirectionX[b], 10);
                    }});
    rows.push_back({'F', 1 + b, 2, -999, 999, [b](const D& d) {
                      return protocol::IntegerForm(d.PositionRevisionDirectionY[b], 10);
                    }});
    rows.push_back({'F', 4, 1 + b, -30, 30, [b](const D& d) { return d.PrintConcentration[b]; }});
    // Rewinding and winding alternate by block: fields 1 and 2 for the first, 3 and 4 for the
    // second. The two tension values follow as fields 5 and 6.
    rows.push_back({'F', 5, 1 + 2 * b, -99, 99, [b](const D& d) { return d.Ribbon_Rewinding[b]; }});
    rows.push_back({'F', 5, 2 + 2 * b, -99, 99, [b](const D& d) { return d.Ribbon_Winding[b]; }});
    rows.push_back({'F', 6, 1 + b, 0, 1, [b](const D& d) { return d.RibbonSaving[b]; }});
    // The two saving flags come first, so the ribbon back values start at field 3.
    rows.push_back({'F', 6, 3 + b, 0, 30, [b](const D& d) { return d.RibbonBack[b]; }});
    for (std::size_t s = 0; s < 5; ++s) {
      rows.push_back({'F', 1 + b, 3 + s, -999, 999, [b, s](const D& d) {
                        return protocol::IntegerForm(d.Continuous[b][s], 10);
                      }});
      // Item 10: ten unused fields, then high, low, medium, block 1 before block 2.
      rows.push_back(
          {'F', 9, 11 + 5 * b + s, 0, 9999, [b, s](const D& d) { return d.HighCont[b][s]; }});
      rows.push_back(
          {'F', 9, 21 + 5 * b + s, 0, 9999, [b, s](const D& d) { return d.LowCont[b][s]; }});
      rows.push_back(
          {'F', 9, 31 + 5 * b + s, 0, 9999, [b, s](const D& d) { return d.MediumCont[b][s]; }});
      // The extension's energies may be negative, unlike those of the main block. Five per block
      // fill fields 1 to 10.
      rows.push_back(
          {'G', 3, 1 + 5 * b + s, -9999, 9999, [b, s](const D& d) { return d.ReserveCont[b][s]; }});
    }
  }
  for (std::size_t i = 0; i < 16; ++i) {
    // The main block has room for twelve reserve values, fields 5 to 16. The extension carries all
    // sixteen, from field 2 on.
    if (i < 12)
      rows.push_back({'F', 10, 5 + i, -999, 999, [i](const D& d) { return d.Reserve[i]; }});
    rows.push_back({'G', 4, 2 + i, -999, 999, [i](const D& d) { return d.Reserve[i]; }});
  }
  return rows;
}

// Replaces one comma-separated field and keeps the rest. Field 1 of "08,000,00,+000" set to 1000
// gives "08,1000,00,+000". The number goes in without padding or plus sign, so the reader must not
// depend on fixed widths.
std::string WithField(const std::string& item, std::size_t field, int64_t value) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  // The step expression searches from the new begin. At the last field find returns npos, the
  // substring then takes the rest of the text, and the loop ends after storing it.
  for (std::size_t comma = item.find(',');; comma = item.find(',', begin)) {
    fields.push_back(item.substr(begin, comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  // at() throws for a field number the item does not have, so a wrong table entry cannot pass
  // unnoticed.
  fields.at(field) = std::to_string(value);
  std::string out;
  // An empty result means that no separator is due yet. This works because the first field, the
  // item number, is not empty.
  for (const std::string& f : fields) out += (out.empty() ? "" : ",") + f;
  return out;
}

TEST(Ranges, EveryReplyField) {
  for (const ReplyField& row : ReplyFields()) {
    for (int64_t value :
         {int64_t{row.min} - 1, int64_t{row.min}, int64_t{row.max}, int64_t{row.max} + 1}) {
      SCOPED_TRACE(std::string(1, row.letter) + " item " + std::to_string(row.item) + " field " +
                   std::to_string(row.field) + " = " + std::to_string(value));
      auto main = protocol_test::DefaultMainItems();
      auto extension = protocol_test::DefaultExtensionItems();
      auto& items = row.letter == 'F' ? main : extension;
      // Everything else keeps its default, so the count checked below can come from this field
      // alone.
      items[row.item] = WithField(items[row.item], row.field, value);
      // Main fields that the extension block carries again are read from
      // a reply without it.
      const std::string reply = row.letter == 'F' ? protocol_test::Frame('F', main)
                                                  : protocol_test::Frame('F', main) +
                                                        protocol_test::Frame('G', extension);
      CSettingData d;
      // A number outside its range is corrected and counted, but it does not make the reply fail.
      EXPECT_NE(d.SetRecvData(reply), CSettingData::NG);
      const int64_t expected = value < row.min ? row.min : (value > row.max ? row.max : value);
      // For CutNumber, 1000 is stored as 999 and counted once, while 999 itself leaves the count
      // at 0.
      EXPECT_EQ(d.OutOfRange, expected != value ? 1 : 0);
      // A field that is not stored is judged by the count alone.
      if (row.get) {
        EXPECT_EQ(row.get(d), expected);
      }
    }
  }
}

class FileRanges : public protocol_test::FileTest {};

TEST_F(FileRanges, EveryFileKey) {
  // The accepted ranges in integer form, as the setting file stores them.
  std::map<std::string, std::pair<int32_t, int32_t>> ranges = {
      {"SensorSelect", {0, 2}},
      {"PrintSpeed", {0, 1}},
      {"PrintDirection", {0, 1}},
      {"PrintData", {0, 1}},
      {"RibbonWidth", {0, 1}},
      {"SeparationLabelSensor", {0, 1}},
      {"SuspectedLabeler", {0, 1}},
      {"PrintMode", {0, 3}},
      {"Labeler", {0, 3}},
      {"Cut", {-999, 999}},
      {"Detachment", {-999, 999}},
      {"Stop", {-999, 999}},
      {"BackFeed", {-999, 999}},
      {"PaperFeedStop", {-999, 999}},
      {"HEAD1", {-30, 30}},
      {"HEAD2", {-30, 30}},
      {"TensionWinding", {-99, 99}},
      {"TensionBack", {-99, 99}},
      {"RibbonSavingHead1", {0, 1}},
      {"RibbonSavingHead2", {0, 1}},
      {"RibbonBackHead1", {0, 30}},
      {"RibbonBackHead2", {0, 30}},
      {"Gap", {0, 33}},
      {"Reflection", {0, 33}},
      {"Penetration", {0, 33}},
      {"CutNumber", {0, 999}},
      {"SeparationWaitTime", {0, 99}},
      {"CarrierSpeed", {-500, 500}},
      {"Version", {0, 9999}},
      {"LabelStepOver", {0, 1}},
      {"JobCut", {0, 1}},
      {"RibbonTypeHead1", {0, 9999}},
      {"RibbonTypeHead2", {0, 9999}},
      {"Width", {0, 200}},
      {"Mode", {0, 2}},
      {"Torque", {-99, 99}},
      {"Sensor", {0, 1}},
  };
  for (const char* key :
       {"DirectionXHead1", "DirectionYHead1", "DirectionXHead2", "DirectionYHead2"}) {
    ranges[key] = {-999, 999};
  }
  for (int b = 1; b <= 2; ++b) {
    // The key's number joins block and position: 10 * 2 + 3 = 23 is the third value of block 2.
    for (int s = 1; s <= 5; ++s)
      ranges["ContinuousHead" + std::to_string(10 * b + s)] = {-999, 999};
    for (const char* side : {"Rewinding", "Winding"}) {
      ranges["RibbonHead" + std::to_string(b) + side] = {-99, 99};
    }
  }
  for (int i = 1; i <= 16; ++i) ranges["Reserve" + std::to_string(i)] = {-999, 999};

  // The loop follows the program's own key list, so a numeric key added there without a range in
  // this map stops the test with its name.
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    if (key.layout == protocol::Layout::kText) continue;
    ASSERT_EQ(ranges.count(key.key), 1U) << key.key;
    const auto [min, max] = ranges[key.key];
    for (int64_t value : {int64_t{min} - 1, int64_t{min}, int64_t{max}, int64_t{max} + 1}) {
      SCOPED_TRACE(std::string(key.key) + "=" + std::to_string(value));
      platform::Profile file;
      file.Set("PrinterMode", "PrintSpeed", "1");
      file.Set("PrinterMode", "PrintData", "1");
      // A version of 5 or later makes the label settings load from their own keys instead of the
      // old reserve keys tested below.
      file.Set("ETC", "Version", "6");
      // Set last, so it overrides the base values when the key under test is PrintSpeed, PrintData
      // or Version itself.
      file.Set(key.section, key.key, std::to_string(value));
      const CSettingData d = CSettingData::Load(file);
      // The key's getter returns the stored integer form, so Gap at 34 is expected back as 33, not
      // 3.3.
      EXPECT_EQ(key.get(d), value < min ? min : (value > max ? max : value));
    }
  }
  // The label settings of files before version 5.
  const struct {
    // Each of these reserve keys held a label setting, so it is held to that setting's range and
    // not to the -999 to 999 of a reserve value.
    const char* key;
    int32_t min, max;
    Get get;
  } old_keys[] = {{"Reserve1", 0, 2, Int(&CSettingData::LabelMode)},
                  {"Reserve2", 0, 200, Int(&CSettingData::LabelWidth)},
                  {"Reserve3", -99, 99, Int(&CSettingData::MountRewindTorque)},
                  {"Reserve4", 0, 1, Int(&CSettingData::MountRewindSensor)}};
  for (const auto& old : old_keys) {
    for (int64_t value :
         {int64_t{old.min} - 1, int64_t{old.min}, int64_t{old.max}, int64_t{old.max} + 1}) {
      SCOPED_TRACE(std::string(old.key) + "=" + std::to_string(value));
      platform::Profile file;
      // No version is set in this profile, which makes it load as an old file. Reserve2=201 must
      // then arrive as a LabelWidth of 200.
      file.Set("Reserve", old.key, std::to_string(value));
      EXPECT_EQ(old.get(CSettingData::Load(file)),
                value < old.min ? old.min : (value > old.max ? old.max : value));
    }
  }
}

}  // namespace
