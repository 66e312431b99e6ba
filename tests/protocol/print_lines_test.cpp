// The texts an operator reads the settings by, all from the field table's
// rows: the test print's lines and the setting comparison's rows against
// golden files taken from the windows' own texts (data/print_lines.txt,
// data/setting_diff.txt), and the print speed pair.
#include "protocol/print_lines.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/fields.h"
#include "protocol/setting_diff.h"

namespace {

using protocol::CSettingData;
using protocol::Speed;

// Every field at its least value + k (a fenced one inside its largest
// limit, which the record then allows), the paper "紙k" and ribbons 1 and 2.
CSettingData Shifted(int k) {
  CSettingData r;
  for (const protocol::Field& f : protocol::Fields()) {
    if (f.set != nullptr && f.limit.key == nullptr) f.set(r, std::min(f.max, f.min + k));
  }
  for (const protocol::Field& f : protocol::Fields()) {
    if (f.limit.key == nullptr) continue;
    f.limit.field(r) = f.limit.largest;
    f.set(r, std::min(f.max, (f.limit.from_zero ? 0 : -f.limit.largest) + k));
  }
  r.PrintEnergySelect = "紙" + std::to_string(k);
  r.RibbonType_Head1 = 1;
  r.RibbonType_Head2 = 2;
  return r;
}

CSettingData WithSpeed(CSettingData r, int speed, int data) {
  r.PrintSpeed = static_cast<uint8_t>(speed);
  r.PrintData = static_cast<uint8_t>(data);
  return r;
}

// The lines of a golden file without its comments, each block under its
// "== name" line.
std::map<std::string, std::vector<std::string>> Golden(const char* file) {
  std::ifstream in(std::string(PROJ_TEST_DATA_DIR) + "/" + file);
  EXPECT_TRUE(in) << file;
  std::map<std::string, std::vector<std::string>> blocks;
  std::string block;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("== ", 0) == 0) {
      block = line.substr(3);
      continue;
    }
    blocks[block].push_back(line);
  }
  return blocks;
}

const protocol::EnergyNames kNames{"標準ラベル", {"黒リボン", "赤リボン"}};

TEST(PrintLines, GoldenSheets) {
  const auto golden = Golden("print_lines.txt");
  const struct {
    const char* name;
    CSettingData record;
  } cases[] = {
      {"default", CSettingData{}},
      {"shift1", Shifted(1)},
      {"shift2", Shifted(2)},
      {"shift3", Shifted(3)},
      {"max", WithSpeed(Shifted(2000000), 1, 0)},
      {"min", WithSpeed(Shifted(0), 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(golden.count(c.name), 1U);
    EXPECT_EQ(protocol::PrintLines(c.record, kNames), golden.at(c.name));
  }
}

// Odd values and names as the detail window shows them: a choice out of its
// range reads as the first, a number keeps its decimals, no paper at all
// leaves the names empty.
TEST(PrintLines, ValuesAndNames) {
  CSettingData r;
  r.PrintMode = 2;
  SetSpeed(r, Speed::kLow);
  r.Labeler = 3;
  r.Tension_Winding = -2;
  r.SuspectedLabeler = 1;
  r.SeparationLabelSensor = 7;  // not 1: unchecked
  r.SensorSelect = 5;
  r.LabelMode = 1;
  r.BackFeed = -1.5F;
  r.Ribbon_Rewinding = {3, -4};
  r.Continuous[0][0] = 1.2F;
  r.Continuous[1][0] = -0.5F;
  r.CarrierSpeed = -1.25F;
  r.Reserve[15] = -999;
  const std::vector<std::string> lines = protocol::PrintLines(r, {});
  ASSERT_EQ(lines.size(), 56U);
  const std::map<std::size_t, std::string> expected = {
      {0, "センサー選択: 反射"},
      {16, "プリンタモード: 剥離自動貼"},
      {17, "印字速度: 低速"},
      {19, "ラベラー設定種別: ｔｙｐｅ４"},
      {20, "ラベラー設定 テンション調整(巻き取り): -2"},
      {22, "疑似ラベラー: 有効"},
      {24, "ラベル設定 様式: 内巻き"},
      {25, "バックフィード量: -1.5"},
      {26, "使用ラベルの種類: "},
      {27, "使用リボンの種類: /"},
      {28, "リボントルク調整(送り): 3/-4"},
      {30, "剥離ラベル検出センサー: 無効"},
      {34, "搬送速度調整: -1.25"},
      {35, "連続印字開始位置補正 （mm）(１枚目): 1.2/-0.5"},
      {55, "予約 １６: -999"},
  };
  for (const auto& [at, line] : expected) EXPECT_EQ(lines[at], line) << at;
}

TEST(SettingDiff, GoldenRows) {
  const auto golden = Golden("setting_diff.txt");
  std::vector<std::string> rows;
  auto add = [&rows](const CSettingData& a, const CSettingData& b) {
    for (const protocol::SettingDiff& row : protocol::DiffSettings(a, b)) {
      rows.push_back(row.name + "\t" + row.label + "\t" + row.first + "\t" + row.second);
    }
  };
  for (int k = 0; k < 3; ++k) add(Shifted(k), Shifted(k + 1));
  const CSettingData low = WithSpeed({}, 0, 1);
  const CSettingData high = WithSpeed({}, 1, 0);
  add(low, high);
  add(high, CSettingData{});
  add(WithSpeed({}, 0, 0), low);
  EXPECT_EQ(rows, golden.at(""));
}

TEST(Speed, OnePairRule) {
  const struct {
    int speed, data;
    Speed read;
    bool printable;
  } cases[] = {
      {1, 0, Speed::kHigh, true},
      {1, 1, Speed::kMedium, true},
      {0, 1, Speed::kLow, true},
      {0, 0, Speed::kMedium, false},
  };
  for (const auto& c : cases) {
    const CSettingData r = WithSpeed({}, c.speed, c.data);
    EXPECT_EQ(protocol::SpeedOf(r), c.read) << c.speed << c.data;
    EXPECT_EQ(protocol::SpeedPrintable(r), c.printable) << c.speed << c.data;
  }
  for (const Speed speed : {Speed::kHigh, Speed::kMedium, Speed::kLow}) {
    CSettingData r = WithSpeed({}, 0, 0);
    SetSpeed(r, speed);
    EXPECT_EQ(protocol::SpeedOf(r), speed);
    EXPECT_TRUE(protocol::SpeedPrintable(r));
  }
  EXPECT_STREQ(protocol::SpeedName(Speed::kHigh), "高速");
  EXPECT_STREQ(protocol::SpeedName(Speed::kMedium), "中速");
  EXPECT_STREQ(protocol::SpeedName(Speed::kLow), "低速");
}

}  // namespace
