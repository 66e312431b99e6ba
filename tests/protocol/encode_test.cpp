/*
 * Checks that a settings record becomes the exact text of its two commands, F and G, and that its
 * defaults, its copy and its clamping helper hold. The expected text comes from item lists in the
 * test helpers, framed with the command letter and compared whole with the encoder's result.
 * Number cases start from a default record and change one field, so a mismatch points at one item.
 * The tests share no state, so their order does not matter.
 */
#include <string>

#include <gtest/gtest.h>

#include "protocol/setting_data.h"
#include "test_util.h"

namespace {

using protocol::CSettingData;
using protocol_test::DefaultExtensionItems;
using protocol_test::DefaultMainItems;
using protocol_test::Frame;

TEST(Encode, GoldenCommands) {
  struct Case {
    const char* name;
    CSettingData record;
    std::string main;
    std::string extension;
  };
  const Case cases[] = {
      {"defaults", CSettingData(), Frame('F', DefaultMainItems()),
       Frame('G', DefaultExtensionItems())},
      {"every field", protocol_test::Sample(), Frame('F', protocol_test::SampleMainItems()),
       Frame('G', protocol_test::SampleExtensionItems())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record.CreateSendData(), c.main);
    EXPECT_EQ(c.record.CreateExtensionSendData(), c.extension);
    // The sizes fit the lengths in the frame heads: six bytes (escape, letter, four digits) come
    // before the counted part, so 499 - 6 = 493 and 207 - 6 = 201.
    EXPECT_EQ(c.record.CreateSendData().size(), 499U);
    EXPECT_EQ(c.record.CreateExtensionSendData().size(), 207U);
  }
  // The frame head of a new record, byte for byte.
  EXPECT_EQ(CSettingData().CreateSendData().substr(0, 7),
            "\x1b"
            "F0493;");
  EXPECT_EQ(CSettingData().CreateExtensionSendData().substr(0, 7),
            "\x1b"
            "G0201;");
}

// One field changed from the defaults; `item` is the expected text of the
// item that carries it, in the command `letter`.
TEST(Encode, NumberForms) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*change)(CSettingData&);
    char letter;
    int item;  // index among the items of that command
    const char* text;
  };
  // Floats are written as scaled integers without a decimal point: tenths for most, hundredths for
  // CarrierSpeed, so -5.0 becomes -500. A field in both commands can differ between them:
  // SensorSelect 2 shows as 0 in F and as 2 in G, and a torque of -99 is -099 in F but -99 in G. A
  // minus sign on an unsigned field is an extra character, as in -05 beside 00.
  const Case cases[] = {
      {"sensor 2 main", [](CSettingData& d) { d.SensorSelect = 2; }, 'F', 0,
       "00,0,1,0,1,0,0,0,0,0"},
      {"sensor 2 extension", [](CSettingData& d) { d.SensorSelect = 2; }, 'G', 2, "03,2,0,0,0,0"},
      {"stop -0.1", [](CSettingData& d) { d.PositionRevision_Stop = -0.1F; }, 'F', 3,
       "03,+000,+000,-001,+000"},
      {"stop 99.9", [](CSettingData& d) { d.PositionRevision_Stop = 99.9F; }, 'F', 3,
       "03,+000,+000,+999,+000"},
      {"carrier -5.00", [](CSettingData& d) { d.CarrierSpeed = -5.0F; }, 'F', 8, "08,000,00,-500"},
      {"carrier 0.07", [](CSettingData& d) { d.CarrierSpeed = 0.07F; }, 'F', 8, "08,000,00,+007"},
      {"carrier 1.25", [](CSettingData& d) { d.CarrierSpeed = 1.25F; }, 'F', 8, "08,000,00,+125"},
      {"half away from zero", [](CSettingData& d) { d.CarrierSpeed = -0.125F; }, 'F', 8,
       "08,000,00,-013"},
      {"gap 3.3", [](CSettingData& d) { d.Threshold_Gap = 3.3F; }, 'F', 7, "07,033,000,000"},
      {"wait 9.9", [](CSettingData& d) { d.SeparationWaitTime = 9.9F; }, 'F', 8, "08,000,99,+000"},
      {"density -30", [](CSettingData& d) { d.PrintConcentration[0] = -30; }, 'F', 4, "04,-30,+00"},
      {"density 5", [](CSettingData& d) { d.PrintConcentration[1] = 5; }, 'F', 4, "04,+00,+05"},
      {"torque -99 main", [](CSettingData& d) { d.MountRewindTorque = -99; }, 'F', 10,
       "99,+000,+000,-099,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000"},
      {"torque -99 extension", [](CSettingData& d) { d.MountRewindTorque = -99; }, 'G', 5,
       "12,-99"},
      {"reserve energy -9999", [](CSettingData& d) { d.ReserveCont[0][0] = -9999; }, 'G', 3,
       "10,-9999,+0000,+0000,+0000,+0000,+0000,+0000,+0000,+0000,+0000"},
      {"ribbon back -5 (Z form)", [](CSettingData& d) { d.RibbonBack[0] = -5; }, 'F', 6,
       "06,1,1,-05,00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSettingData d;
    c.change(d);
    auto items = c.letter == 'F' ? DefaultMainItems() : DefaultExtensionItems();
    // The index is a position in the list, not the number the item starts with: position 10 of F
    // holds item 99, and position 3 of G holds item 10.
    items[static_cast<std::size_t>(c.item)] = c.text;
    const std::string expected = Frame(c.letter, items);
    EXPECT_EQ(c.letter == 'F' ? d.CreateSendData() : d.CreateExtensionSendData(), expected);
  }
  // High energy 5 is "0005", the first of item 10's energies.
  CSettingData d;
  // Ten zero fields stand before the high energies, so the search text includes them to prove the
  // position as well as the padding.
  d.HighCont[0][0] = 5;
  EXPECT_NE(d.CreateSendData().find("10" + protocol_test::Repeat(",0000", 10) + ",0005,"),
            std::string::npos);
}

TEST(Encode, ValueOutsideItsRangeWidensTheFieldAndTheLength) {
  CSettingData d;
  // The field is three digits wide and the encoder does not clamp. 1000 is written in full, which
  // takes the size from 499 to 500 and the length in the head from 0493 to 0494.
  d.CutNumber = 1000;
  const std::string main = d.CreateSendData();
  EXPECT_EQ(main.size(), 500U);
  EXPECT_EQ(main.substr(0, 7),
            "\x1b"
            "F0494;");
  EXPECT_NE(main.find(";08,1000,00,+000;"), std::string::npos);
  // Floats far outside saturate instead of overflowing.
  d.PositionRevision_Cut = 1e30F;
  // In C++, converting a float that does not fit the integer type is undefined, so the limit must
  // be applied before the conversion. The expected number is the largest 32-bit signed value.
  EXPECT_NE(d.CreateSendData().find(";03,+2147483647,"), std::string::npos);
}

TEST(Encode, FieldsThatAreNotEncodedLeaveTheCommandsAlone) {
  const CSettingData plain;
  CSettingData other;
  other.PrinterName = "PLM730K";
  other.PrintEnergySelect = "用紙A";
  other.LabelSelectNo = 7;
  other.OutOfRange = 3;
  other.LimitRange_PrintConcentration = {1, 2};
  other.LimitRange_RibbonBack = {30, 30};
  other.LimitRange_MountRewindTorque = 0;
  other.LimitRange_Name = " - LineA";
  other.PasswordSkip = 1;
  // The values set above differ from the defaults, so a field that leaked into either command
  // would change its text.
  EXPECT_EQ(other.CreateSendData(), plain.CreateSendData());
  EXPECT_EQ(other.CreateExtensionSendData(), plain.CreateExtensionSendData());
}

TEST(Record, DefaultsAndClone) {
  const CSettingData d;
  EXPECT_EQ(d.PrintSpeed, 1);
  EXPECT_EQ(d.PrintData, 1);
  EXPECT_EQ(d.RibbonSaving, (CSettingData::PerBlockU8{1, 1}));
  EXPECT_EQ(d.Version, 6);
  EXPECT_EQ(d.LimitRange_PrintConcentration, (CSettingData::PerBlockI16{10, 10}));
  EXPECT_EQ(d.LimitRange_Tension_Back, 3);
  EXPECT_EQ(d.LimitRange_RibbonBack, (CSettingData::PerBlockI16{0, 0}));
  // The casts pin the numbers behind the names, which code comparing results with plain integers
  // relies on.
  EXPECT_EQ(static_cast<int>(CSettingData::NG), -1);
  EXPECT_EQ(static_cast<int>(CSettingData::WARNING), 1);

  CSettingData sample = protocol_test::Sample();
  // Neither this field nor the limit name reaches the commands, so the encoded text below cannot
  // tell whether the clone kept them.
  sample.PrinterName = "queue";
  sample.LimitRange_Name = " - x";
  const CSettingData copy = sample.Clone();
  EXPECT_EQ(copy, sample);
  EXPECT_EQ(copy.CreateSendData() + copy.CreateExtensionSendData(),
            sample.CreateSendData() + sample.CreateExtensionSendData());
}

// CheckRange clamps its first argument in place and returns 1 if it changed the value, otherwise
// 0. A value equal to a bound counts as unchanged.
TEST(CheckRange, BoundsAndEveryOverload) {
  struct Case {
    int32_t value, min, max, expected, changed;
  };
  const Case cases[] = {
      {-31, -30, 30, -30, 1}, {-30, -30, 30, -30, 0}, {30, -30, 30, 30, 0}, {31, -30, 30, 30, 1},
      {0, -30, 30, 0, 0},     {5, 10, 0, 0, 1},  // inverted bounds: the upper one is tested first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int32_t v32 = c.value;
    EXPECT_EQ(CSettingData::CheckRange(v32, c.min, c.max), c.changed);
    EXPECT_EQ(v32, c.expected);
    const auto s = [](int32_t v) { return static_cast<int16_t>(v); };
    // Each overload gets its own copy, since the call overwrites its argument. The four calls
    // cover 16-bit and 32-bit types for either bound.
    int16_t a = s(c.value), b = s(c.value), e = s(c.value), f = s(c.value);
    EXPECT_EQ(CSettingData::CheckRange(a, s(c.min), s(c.max)), c.changed);
    EXPECT_EQ(CSettingData::CheckRange(b, s(c.min), c.max), c.changed);
    EXPECT_EQ(CSettingData::CheckRange(e, c.min, s(c.max)), c.changed);
    EXPECT_EQ(CSettingData::CheckRange(f, c.min, c.max), c.changed);
    for (int16_t v : {a, b, e, f}) EXPECT_EQ(v, c.expected);
  }
  // 32-bit bounds beyond the 16-bit value's range store a value it can hold.
  int16_t v = 5;
  // 5 lies above the upper bound of -50000, which does not fit 16 bits. Cut down to 16 bits it
  // would wrap to 15536, so the lowest 16-bit value is stored instead.
  EXPECT_EQ(CSettingData::CheckRange(v, int32_t{-100000}, int32_t{-50000}), 1);
  EXPECT_EQ(v, INT16_MIN);
  v = 5;
  // Bounds wider than the type must not disturb a value that lies between them.
  EXPECT_EQ(CSettingData::CheckRange(v, int32_t{-100000}, int32_t{100000}), 0);
  EXPECT_EQ(v, 5);
}

}  // namespace
