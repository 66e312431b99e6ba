// Shared fixtures of the protocol tests: golden commands built from their
// item texts, and a record that sets every encoded field.
#pragma once

#include <string>
#include <vector>

#include "protocol/setting_data.h"

namespace protocol_test {

inline std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

inline std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    // The separator goes in once out holds text, so none stands before the first item or after the
    // last: "a" and "b" give "a;b".
    if (!out.empty()) out += ';';
    out += item;
  }
  return out;
}

// ESC, the letter, four length digits, ";" and the items.
inline std::string Frame(char letter, const std::vector<std::string>& items) {
  // The length counts the leading semicolon but not ESC, letter or digits. The default main items
  // have 482 characters and 10 separators, so the body is 493 long, the digits read "0493" and the
  // whole command has 499 characters.
  const std::string body = ";" + Join(items);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04zu", body.size());
  return std::string("\x1b") + letter + digits + body;
}

// The items of a new record's commands, as they go on the wire.
inline std::vector<std::string> DefaultMainItems() {
  // Widths and signs are part of the expected text: a signed value carries its plus even at zero,
  // and short numbers are padded with zeros.
  return {"00,0,1,0,1,0,0,0,0,0",
          "01,+000,+000,+000,+000,+000,+000,+000",
          "02,+000,+000,+000,+000,+000,+000,+000",
          "03,+000,+000,+000,+000",
          "04,+00,+00",
          "05,+000,+000,+000,+000,+000,+000",
          "06,1,1,00,00",
          "07,000,000,000",
          "08,000,00,+000",
          "10" + Repeat(",0000", 40),
          "99" + Repeat(",+000", 16)};
}
inline std::vector<std::string> DefaultExtensionItems() {
  return {"00,0006,0000,0000,0000",   "01,000", "03,0,0,0,0,0", "10" + Repeat(",+0000", 10),
          "11" + Repeat(",+000", 17), "12,+00"};
}

// A record with a distinct value in every encoded field.
inline protocol::CSettingData Sample() {
  // The two heads mostly get different values, so swapped heads show up in the encoded text.
  // Fractions use steps of 0.1, which the commands carry as whole tenths.
  protocol::CSettingData d;
  d.SensorSelect = 2;
  d.PrintSpeed = 1;
  d.PrintDirection = 1;
  d.PrintData = 0;
  d.RibbonWidth = 1;
  d.SeparationLabelSensor = 1;
  d.SuspectedLabeler = 0;
  d.PrintMode = 3;
  d.Labeler = 2;
  d.PositionRevisionDirectionX = {-12.3F, 4.5F};
  d.PositionRevisionDirectionY = {0.1F, -99.9F};
  // The outer index is the head and the inner one the position, so the 0.7 at the end is stored as
  // ContinuousHead25=7.
  d.Continuous = {{{1.0F, -1.0F, 2.5F, 0.0F, 99.9F}, {-0.1F, 0.0F, 0.0F, 0.0F, 0.7F}}};
  d.PositionRevision_Cut = -12.3F;
  d.PositionRevision_Detachment = 3.4F;
  d.PositionRevision_Stop = -0.1F;
  d.PositionRevision_PaperFeedStop = 5.6F;
  d.BackFeed = 99.9F;
  d.PrintConcentration = {-30, 5};
  d.Ribbon_Rewinding = {-99, 12};
  d.Ribbon_Winding = {7, 0};
  d.Tension_Winding = 3;
  d.Tension_Back = -3;
  d.RibbonSaving = {0, 1};
  d.RibbonBack = {30, 5};
  d.Threshold_Gap = 3.3F;
  d.Threshold_Reflection = 1.5F;
  d.Threshold_Penetration = 0.2F;
  d.CutNumber = 999;
  d.SeparationWaitTime = 9.9F;
  d.CarrierSpeed = -5.0F;
  d.HighCont = {{{1, 2, 3, 4, 5}, {9999, 0, 10, 200, 3000}}};
  d.LowCont = {{{11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}}};
  d.MediumCont = {{{31, 32, 33, 34, 35}, {41, 42, 43, 44, 45}}};
  d.ReserveCont = {{{-9999, 1, -1, 0, 9999}, {0, 0, 0, 0, -5}}};
  // Even entries are positive and odd ones negative, each ten times its index: entry 2 is 20 and
  // entry 15 is -150. A shifted or unsigned field therefore shows.
  for (int i = 0; i < 16; ++i) {
    d.Reserve[static_cast<std::size_t>(i)] = static_cast<int16_t>(i % 2 == 0 ? i * 10 : -i * 10);
  }
  d.LabelStepOver = 1;
  d.JobCut = 1;
  d.Version = 6;
  d.RibbonType_Head1 = 12;
  d.RibbonType_Head2 = 9999;
  d.LabelWidth = 80;
  d.LabelMode = 2;
  d.MountRewindSensor = 1;
  d.MountRewindTorque = -99;
  return d;
}

inline std::vector<std::string> SampleMainItems() {
  // SensorSelect is 2 in the record, yet item 00 starts with 0. Item 05 goes head by head,
  // rewinding before winding, then the two tensions. Item 10 has ten zeros ahead of the high, low
  // and medium energies, in that order. Item 99 carries label mode, width, torque and sensor, the
  // order in which files without a version keep them in Reserve1 to Reserve4.
  return {"00,0,1,1,0,1,1,0,3,2",
          "01,-123,+001,+010,-010,+025,+000,+999",
          "02,+045,-999,-001,+000,+000,+000,+007",
          "03,-123,+034,-001,+999",
          "04,-30,+05",
          "05,-099,+007,+012,+000,+003,-003",
          "06,0,1,30,05",
          "07,033,015,002",
          "08,999,99,-500",
          "10" + Repeat(",0000", 10) + ",0001,0002,0003,0004,0005,9999,0000,0010,0200,3000" +
              ",0011,0012,0013,0014,0015,0021,0022,0023,0024,0025" +
              ",0031,0032,0033,0034,0035,0041,0042,0043,0044,0045",
          "99,+002,+080,-099,+001" + Repeat(",+000", 12)};
}
inline std::vector<std::string> SampleExtensionItems() {
  // Item 10 holds the signed reserve energies. Item 11 starts with PositionRevision_PaperFeedStop,
  // 5.6 as +056, and the sixteen Reserve values follow, which makes seventeen.
  return {"00,0006,0000,0012,9999",
          "01,080",
          "03,2,2,1,1,1",
          "10,-9999,+0001,-0001,+0000,+9999,+0000,+0000,+0000,+0000,-0005",
          "11,+056,+000,-010,+020,-030,+040,-050,+060,-070,+080,-090,+100,-110,+120,-130,+140,"
          "-150",
          "12,-99"};
}

}  // namespace protocol_test
