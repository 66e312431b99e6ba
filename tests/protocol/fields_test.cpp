/*
 * Checks the table that ties record members to their names, ranges and screen controls. Lookups by
 * field or control name must lead back to the same row, and writing through one row must leave the
 * others as they were. Values typed in the shown unit are then followed into a record and back,
 * including the clamp and the rounding. The last test shows how limits held in the record narrow
 * the bounds offered for a control.
 */
#include "protocol/fields.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "protocol/setting_data.h"

namespace {

using protocol::CSettingData;
using protocol::Field;

// The name must exist in the table, because the result is a reference to the row itself.
const Field& Row(const char* name) {
  const Field* field = protocol::FindField(name);
  EXPECT_NE(field, nullptr) << name;
  return *field;
}

TEST(Fields, EveryRowHasAMemberOfItsOwn) {
  // A row that reads or writes another row's member (a copy-paste slip)
  // shows as a second row that moves with it.
  const auto rows = protocol::Fields();
  std::set<std::string> names;
  for (const Field& moved : rows) {
    SCOPED_TRACE(moved.name);
    EXPECT_TRUE(names.insert(moved.name).second) << "name twice";
    EXPECT_EQ(protocol::FindField(moved.name), &moved);
    // Rows without a setter still have their name checked above, but they cannot be moved.
    if (moved.set == nullptr) continue;
    CSettingData d;
    // Putting each settable row at its own minimum first gives a known value to compare with,
    // whatever the defaults are.
    for (const Field& field : rows) {
      if (field.set != nullptr) field.set(d, field.min);
    }
    // One above the minimum is still inside the range, so a clamp cannot hide the change. This
    // needs a range of at least two values.
    moved.set(d, moved.min + 1);
    for (const Field& field : rows) {
      if (field.get == nullptr) continue;
      EXPECT_EQ(field.get(d), &field == &moved ? field.min + 1 : field.min) << field.name;
    }
  }
}

TEST(Fields, ControlsFindTheirRows) {
  std::set<std::string> controls;
  for (const Field& field : protocol::Fields()) {
    if (field.view.name == nullptr) continue;
    SCOPED_TRACE(field.view.name);
    EXPECT_TRUE(controls.insert(field.view.name).second) << "control twice";
    EXPECT_EQ(protocol::FindControl(field.view.name), &field);
    // A radio row lists its buttons as choices; a row with another kind of control must have none.
    EXPECT_EQ(field.view.control == protocol::Control::kRadio, !field.view.choices.empty());
  }
  // A single radio button's name finds the row of the whole group.
  EXPECT_EQ(protocol::FindControl("SensorSelect_GapIgnore"), &Row("SensorSelect"));
  // Control names count from 1 and members from 0, so head 2, number 5 is [1][4].
  EXPECT_EQ(protocol::FindControl("Continuous_Head2_5"), &Row("Continuous[1][4]"));
  EXPECT_EQ(protocol::FindControl("Ribbon_Head2_Winding"), &Row("Ribbon_Winding[1]"));
  EXPECT_EQ(protocol::FindControl("Reserve_16"), &Row("Reserve[15]"));
  EXPECT_EQ(protocol::FindControl("PrintType_High"), nullptr);
  EXPECT_EQ(Row("LabelMode").view.choices[2], std::string("LabelMode_Ori"));
}

TEST(Fields, ShownValues) {
  struct Case {
    const char* field;
    double in;     // as typed, in the shown unit
    double shown;  // as shown again
    int decimals;
  };
  const Case cases[] = {
      {"PositionRevision_Cut", -12.3, -12.3, 1},
      {"PositionRevision_Cut", 150.0, 99.9, 1},  // kept inside the accepted range
      {"Threshold_Gap", 1.5, 1.5, 1},
      {"Threshold_Gap", 1.26, 1.3, 1},  // rounded to the box's decimals
      {"CarrierSpeed", -4.99, -4.99, 2},
      {"CarrierSpeed", 0.07, 0.07, 2},
      {"SeparationWaitTime", 9.9, 9.9, 1},
      {"CutNumber", 999.0, 999.0, 0},
      {"CutNumber", -1.0, 0.0, 0},
      {"Reserve[0]", -999.0, -999.0, 0},
      {"RibbonType_Head2", 1234.0, 1234.0, 0},
      {"PrintMode", 3.0, 3.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.in));
    const Field& field = Row(c.field);
    CSettingData d;
    // The value is clamped and rounded on the way in: 150.0 becomes 99.9, and 1.26 becomes 1.3
    // with one decimal.
    protocol::SetShownValue(field, d, c.in);
    EXPECT_DOUBLE_EQ(protocol::ShownValue(field, d), c.shown);
    EXPECT_EQ(protocol::Decimals(field), c.decimals);
  }
  // A decimal lands as the float nearest to it, as a reply would store it.
  CSettingData typed;
  protocol::SetShownValue(Row("PositionRevisionDirectionY[1]"), typed, 12.3);
  // Exact equality is intended. 12.3 has no exact binary form, so a result reached by inexact
  // float steps could differ in the last bit.
  EXPECT_EQ(typed.PositionRevisionDirectionY[1], 12.3F);
  CSettingData received;
  // The record's own two commands, joined, serve as the reply, which takes 12.3 through its text
  // form and back.
  ASSERT_NE(received.SetRecvData(typed.CreateSendData() + typed.CreateExtensionSendData()),
            CSettingData::NG);
  EXPECT_EQ(received.PositionRevisionDirectionY[1], typed.PositionRevisionDirectionY[1]);
}

TEST(Fields, BoundsFollowTheLimits) {
  CSettingData d;
  d.LimitRange_RibbonBack = {5, 0};
  d.LimitRange_PrintConcentration = {10, 0};
  d.LimitRange_MountRewindTorque = 20;
  struct Case {
    const char* control;
    double min, max;
    bool enabled;
  };
  // A limit of 5 gives 0 to 5 for RibbonBack, while 10 gives -10 to 10 for PrintConcentration. A
  // limit of 0 leaves one possible value, so the control is disabled.
  const Case cases[] = {
      {"RibbonBack_Head1", 0, 5, true},
      {"RibbonBack_Head2", 0, 0, false},
      {"PrintConcentration_Head1", -10, 10, true},
      {"PrintConcentration_Head2", 0, 0, false},
      {"MountRewindTorque", -20, 20, true},
      {"Tension_Back", -3, 3, true},  // the built-in limit
      {"Threshold_Gap", 0, 3.3, true},
      {"CarrierSpeed", -5, 5, true},
      {"LabelWidth", 0, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const Field* field = protocol::FindControl(c.control);
    ASSERT_NE(field, nullptr);
    const protocol::ShownBounds bounds = protocol::BoundsOf(*field, d);
    EXPECT_DOUBLE_EQ(bounds.min, c.min);
    EXPECT_DOUBLE_EQ(bounds.max, c.max);
    EXPECT_EQ(bounds.enabled, c.enabled);
  }
}

}  // namespace
