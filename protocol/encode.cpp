// The two setting commands. Frame: ESC, letter, four length digits (bytes
// after them: ";" and the body), ";", then items "NN,f1,f2,..." joined by
// ";". Every field has a minimum width; a wider value keeps all its digits.
#include <cstdint>
#include <string>

#include "protocol/setting_data.h"

namespace protocol {
namespace {

class CommandBuilder {
 public:
  explicit CommandBuilder(char letter) {
    text_.reserve(512);
    text_ += '\x1b';
    text_ += letter;
    text_ += "0000;";  // length patched in Finish()
  }

  void Item(const char* number) {
    if (!first_item_) text_ += ';';
    first_item_ = false;
    text_ += number;
  }
  // "+"/"-" then at least `width` digits (S2, S3, S4).
  void Signed(int64_t value, int width) {
    text_ += ',';
    text_ += value < 0 ? '-' : '+';
    Digits(Magnitude(value), width);
  }
  // "-" only when negative, then at least `width` digits (Z2, Z3, Z4).
  void Zero(int64_t value, int width) {
    text_ += ',';
    if (value < 0) text_ += '-';
    Digits(Magnitude(value), width);
  }
  // Plain digits (D).
  void Plain(int64_t value) { Zero(value, 1); }
  void Constant(const char* text, int times) {
    for (int i = 0; i < times; ++i) {
      text_ += ',';
      text_ += text;
    }
  }

  std::string Finish() && {
    // Everything after the four digits: the ";" and the body.
    const std::string count = std::to_string(text_.size() - 6);
    if (count.size() <= 4) {
      text_.replace(6 - count.size(), count.size(), count);
    } else {
      text_.replace(2, 4, count);
    }
    return std::move(text_);
  }

 private:
  static uint64_t Magnitude(int64_t value) {
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  }
  void Digits(uint64_t magnitude, int width) {
    char buffer[24];
    int length = 0;
    do {
      buffer[length++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    for (int i = length; i < width; ++i) text_ += '0';
    while (length > 0) text_ += buffer[--length];
  }

  std::string text_;
  bool first_item_ = true;
};

int64_t Tenths(float value) { return IntegerForm(value, 10); }
int64_t Hundredths(float value) { return IntegerForm(value, 100); }

}  // namespace

std::string CSettingData::CreateSendData() const {
  CommandBuilder c('F');
  c.Item("00");
  c.Plain(SensorSelect == 1 ? 1 : 0);  // the main command knows two sensors only
  c.Plain(PrintSpeed);
  c.Plain(PrintDirection);
  c.Plain(PrintData);
  c.Plain(RibbonWidth);
  c.Plain(SeparationLabelSensor);
  c.Plain(SuspectedLabeler);
  c.Plain(PrintMode);
  c.Plain(Labeler);
  for (std::size_t block = 0; block < 2; ++block) {
    c.Item(block == 0 ? "01" : "02");
    c.Signed(Tenths(PositionRevisionDirectionX[block]), 3);
    c.Signed(Tenths(PositionRevisionDirectionY[block]), 3);
    for (float step : Continuous[block]) c.Signed(Tenths(step), 3);
  }
  c.Item("03");
  c.Signed(Tenths(PositionRevision_Cut), 3);
  c.Signed(Tenths(PositionRevision_Detachment), 3);
  c.Signed(Tenths(PositionRevision_Stop), 3);
  c.Signed(Tenths(BackFeed), 3);
  c.Item("04");
  c.Signed(PrintConcentration[0], 2);
  c.Signed(PrintConcentration[1], 2);
  c.Item("05");
  c.Signed(Ribbon_Rewinding[0], 3);
  c.Signed(Ribbon_Winding[0], 3);
  c.Signed(Ribbon_Rewinding[1], 3);
  c.Signed(Ribbon_Winding[1], 3);
  c.Signed(Tension_Winding, 3);
  c.Signed(Tension_Back, 3);
  c.Item("06");
  c.Plain(RibbonSaving[0]);
  c.Plain(RibbonSaving[1]);
  c.Zero(RibbonBack[0], 2);
  c.Zero(RibbonBack[1], 2);
  c.Item("07");
  c.Zero(Tenths(Threshold_Gap), 3);
  c.Zero(Tenths(Threshold_Reflection), 3);
  c.Zero(Tenths(Threshold_Penetration), 3);
  c.Item("08");
  c.Zero(CutNumber, 3);
  c.Zero(Tenths(SeparationWaitTime), 2);
  c.Signed(Hundredths(CarrierSpeed), 3);
  // Energies: ten unused slots, then high, low and medium (low before medium).
  c.Item("10");
  c.Constant("0000", 10);
  for (const PerStepI16* set : {&HighCont, &LowCont, &MediumCont}) {
    for (const auto& block : *set) {
      for (int16_t energy : block) c.Zero(energy, 4);
    }
  }
  c.Item("99");
  c.Signed(LabelMode, 3);
  c.Signed(LabelWidth, 3);
  c.Signed(MountRewindTorque, 3);
  c.Signed(MountRewindSensor, 3);
  c.Constant("+000", 12);
  return std::move(c).Finish();
}

std::string CSettingData::CreateExtensionSendData() const {
  CommandBuilder c('G');
  c.Item("00");
  c.Zero(Version, 4);
  c.Constant("0000", 1);
  c.Zero(RibbonType_Head1, 4);
  c.Zero(RibbonType_Head2, 4);
  c.Item("01");
  c.Zero(LabelWidth, 3);
  c.Item("03");
  c.Plain(SensorSelect);
  c.Plain(LabelMode);
  c.Plain(JobCut);
  c.Plain(LabelStepOver);
  c.Plain(MountRewindSensor);
  c.Item("10");
  for (const auto& block : ReserveCont) {
    for (int16_t energy : block) c.Signed(energy, 4);
  }
  c.Item("11");
  c.Signed(Tenths(PositionRevision_PaperFeedStop), 3);
  for (int16_t value : Reserve) c.Signed(value, 3);
  c.Item("12");
  c.Signed(MountRewindTorque, 2);
  return std::move(c).Finish();
}

}  // namespace protocol
