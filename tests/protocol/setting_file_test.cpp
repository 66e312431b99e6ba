#include "protocol/setting_file.h"

#include <string>

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "platform/profile.h"
#include "protocol/setting_data.h"
#include "protocol/tool_settings.h"
#include "test_util.h"

namespace {

using protocol::CSettingData;

class SettingFile : public protocol_test::FileTest {};

// The whole text Save writes into a new file for the sample record: the
// sections in order of their first key, later keys at the end of their section.
std::string SampleFileText() {
  // The Data line is computed, while the other keys are literal, so a changed scale or order shows
  // up. d has no paper name but the saved record has one, so the comparison also requires that the
  // name leaves both commands unchanged.
  const CSettingData d = protocol_test::Sample();
  // Fractions are stored as whole numbers, in tenths for positions, thresholds and the wait time
  // and in hundredths for CarrierSpeed: -12.3 becomes -123, 3.3 becomes 33 and -5.0 becomes -500.
  return "[PrinterMode]\r\nSensorSelect=2\r\nPrintSpeed=1\r\nPrintDirection=1\r\nPrintData=0\r\n"
         "RibbonWidth=1\r\nSeparationLabelSensor=1\r\nSuspectedLabeler=0\r\nPrintMode=3\r\n"
         "Labeler=2\r\nLabelStepOver=1\r\n"
         "[PositionRevision]\r\nDirectionXHead1=-123\r\nDirectionYHead1=1\r\n"
         "ContinuousHead11=10\r\nContinuousHead12=-10\r\nContinuousHead13=25\r\n"
         "ContinuousHead14=0\r\nContinuousHead15=999\r\nDirectionXHead2=45\r\n"
         "DirectionYHead2=-999\r\nContinuousHead21=-1\r\nContinuousHead22=0\r\n"
         "ContinuousHead23=0\r\nContinuousHead24=0\r\nContinuousHead25=7\r\n"
         "[PositionRevisionEtc]\r\nCut=-123\r\nDetachment=34\r\nStop=-1\r\nBackFeed=999\r\n"
         "PaperFeedStop=56\r\n"
         "[PrintConcentration]\r\nHEAD1=-30\r\nHEAD2=5\r\n"
         "[TorqueAdjustment]\r\nRibbonHead1Rewinding=-99\r\nRibbonHead1Winding=7\r\n"
         "RibbonHead2Rewinding=12\r\nRibbonHead2Winding=0\r\nTensionWinding=3\r\n"
         "TensionBack=-3\r\n"
         "[RibbonSaving]\r\nRibbonSavingHead1=0\r\nRibbonSavingHead2=1\r\nRibbonBackHead1=30\r\n"
         "RibbonBackHead2=5\r\n"
         "[Threshold]\r\nGap=33\r\nReflection=15\r\nPenetration=2\r\n"
         "[ETC]\r\nCutNumber=999\r\nSeparationWaitTime=99\r\nCarrierSpeed=-500\r\n"
         "PrintEnergy=用紙A\r\nVersion=6\r\nJobCut=1\r\n"
         "[Reserve]\r\nReserve1=0\r\nReserve2=-10\r\nReserve3=20\r\nReserve4=-30\r\n"
         "Reserve5=40\r\nReserve6=-50\r\nReserve7=60\r\nReserve8=-70\r\nReserve9=80\r\n"
         "Reserve10=-90\r\nReserve11=100\r\nReserve12=-110\r\nReserve13=120\r\n"
         "Reserve14=-130\r\nReserve15=140\r\nReserve16=-150\r\n"
         "[PrintEnergyTable]\r\nRibbonTypeHead1=12\r\nRibbonTypeHead2=9999\r\n"
         "[Label]\r\nWidth=80\r\nMode=2\r\n"
         "[MountRewind]\r\nTorque=-99\r\nSensor=1\r\n"
         "[SendData]\r\nData=" +
         d.CreateSendData() + d.CreateExtensionSendData() + "\r\n";
}

CSettingData SampleWithPaper() {
  CSettingData d = protocol_test::Sample();
  d.PrintEnergySelect = "用紙A";
  return d;
}

TEST_F(SettingFile, NewFileLayoutAndRoundTrip) {
  const auto file = dir_ / "a.ini";
  ASSERT_TRUE(CSettingData::Save(file, SampleWithPaper()));
  const std::string first = Read(file);
  EXPECT_EQ(first, SampleFileText());

  // save -> load -> save gives the same bytes; the loaded record encodes to
  // the stored fingerprint.
  const CSettingData loaded = CSettingData::Load(file);
  CSettingData expected = SampleWithPaper();
  // Energies are not stored; they come from the energy table later.
  expected.HighCont = expected.MediumCont = expected.LowCont = expected.ReserveCont = {};
  EXPECT_EQ(loaded, expected);
  // This Save meets an existing file and must update its keys in place; appended duplicates or a
  // moved section would change the bytes.
  ASSERT_TRUE(CSettingData::Save(file, SampleWithPaper()));
  EXPECT_EQ(Read(file), first);

  // The file above was fingerprinted with the energies still in the record, and Load brings them
  // back as zero, so its Data line cannot be rebuilt from the loaded record. The match is
  // therefore checked on a record that has no energies to lose.
  CSettingData no_energies = protocol_test::Sample();
  no_energies.HighCont = no_energies.MediumCont = no_energies.LowCont =
      no_energies.ReserveCont = {};
  const auto bare = dir_ / "b.ini";
  ASSERT_TRUE(CSettingData::Save(bare, no_energies));
  const auto profile = platform::Profile::Load(bare);
  EXPECT_TRUE(protocol::FingerprintMatches(*profile, CSettingData::Load(*profile)));
  // Here the loaded record itself is saved, to a new file, so a value that Load dropped or altered
  // would make the two files differ.
  ASSERT_TRUE(CSettingData::Save(dir_ / "c.ini", CSettingData::Load(bare)));
  EXPECT_EQ(Read(dir_ / "c.ini"), Read(bare));
}

TEST_F(SettingFile, IntegerFormOfFloats) {
  CSettingData d;
  d.PositionRevision_Cut = -12.3F;
  // 1.25 needs two decimals: hundredths hold it as 125, where tenths could not.
  d.CarrierSpeed = 1.25F;
  d.Threshold_Gap = 1.5F;
  const auto file = dir_ / "f.ini";
  ASSERT_TRUE(CSettingData::Save(file, d));
  const std::string text = Read(file);
  // The leading line break ties each search to a whole key; without it, "Cut=" would also match
  // inside "JobCut=".
  for (const char* line : {"\r\nCut=-123\r\n", "\r\nCarrierSpeed=125\r\n", "\r\nGap=15\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST_F(SettingFile, LoadRules) {
  struct Case {
    const char* name;
    std::string text;
    // A plain function pointer, so the lambdas below must stay without captures to convert to it.
    bool (*check)(const CSettingData&);
  };
  // The first two rows show that PrintSpeed and PrintData are judged as a pair: 0/0 loads as 1/1,
  // while 1/0 stays as it is. In the nine-character row, 0000000012 is cut to 000000001 before
  // conversion and gives 1, not 12.
  const Case cases[] = {
      {"speed 0/0 loads as medium", "[PrinterMode]\nPrintSpeed=0\nPrintData=0\n",
       [](const CSettingData& d) { return d.PrintSpeed == 1 && d.PrintData == 1; }},
      {"speed high kept", "[PrinterMode]\nPrintSpeed=1\nPrintData=0\n",
       [](const CSettingData& d) { return d.PrintSpeed == 1 && d.PrintData == 0; }},
      {"no version: label settings under Reserve",
       "[Reserve]\nReserve1=1\nReserve2=80\nReserve3=-100\nReserve4=1\nReserve5=7\n"
       "[Label]\nWidth=5\n[ETC]\nJobCut=1\n",
       [](const CSettingData& d) {
         // Without a version, Reserve1 to Reserve4 hold label mode, width, torque and sensor.
         // Reserve3=-100 is clamped to -99, and Reserve2=80 wins over Width=5 under [Label]. The
         // Reserve array itself stays zero, so Reserve5=7 is dropped, and JobCut=1 is ignored as
         // well.
         return d.Version == 0 && d.LabelMode == 1 && d.LabelWidth == 80 &&
                d.MountRewindTorque == -99 && d.MountRewindSensor == 1 &&
                d.Reserve == std::array<int16_t, 16>{} && d.JobCut == 0;
       }},
      {"version 4 likewise", "[ETC]\nVersion=4\n[Reserve]\nReserve2=80\n",
       [](const CSettingData& d) { return d.Version == 4 && d.LabelWidth == 80; }},
      {"version 5: Label and Reserve1..16",
       "[ETC]\nVersion=5\nJobCut=1\n[Label]\nWidth=120\nMode=2\n[Reserve]\nReserve1=-5\n"
       "Reserve16=999\n[PrinterMode]\nLabelStepOver=1\n[PrintEnergyTable]\n"
       "RibbonTypeHead1=10000\nRibbonTypeHead2=3\n[MountRewind]\nTorque=-5\nSensor=1\n",
       [](const CSettingData& d) {
         // With version 5 the Reserve keys stand for themselves: Reserve1=-5 lands in Reserve[0]
         // and not in LabelMode. RibbonTypeHead1=10000 is over its limit and becomes 9999.
         return d.LabelWidth == 120 && d.LabelMode == 2 && d.Reserve[0] == -5 &&
                d.Reserve[15] == 999 && d.LabelStepOver == 1 && d.JobCut == 1 &&
                d.RibbonType_Head1 == 9999 && d.RibbonType_Head2 == 3 &&
                d.MountRewindTorque == -5 && d.MountRewindSensor == 1;
       }},
      {"clamps",
       "[PositionRevision]\nDirectionXHead1=1500\n[PrintConcentration]\nHEAD1=-31\n"
       "[ETC]\nCutNumber=abc\nCarrierSpeed=-501\nSeparationWaitTime=5\nVersion=99999\n",
       [](const CSettingData& d) {
         // The limits hold in stored units: 1500 ends as 999, which is 99.9, and -501 as -500,
         // which is -5.0. Text that is no number counts as 0.
         return d.PositionRevisionDirectionX[0] == 99.9F && d.PrintConcentration[0] == -30 &&
                d.CutNumber == 0 && d.CarrierSpeed == -5.0F && d.SeparationWaitTime == 0.5F &&
                d.Version == 9999;
       }},
      {"value cut to nine characters", "[ETC]\nCutNumber=0000000012\n",
       [](const CSettingData& d) { return d.CutNumber == 1; }},
      {"names without case, blanks trimmed", "[etc]\n  cutnumber =  12  \n",
       [](const CSettingData& d) { return d.CutNumber == 12; }},
      {"absent RibbonSaving is 0", "[ETC]\nVersion=6\n",
       [](const CSettingData& d) {
         // A new record has RibbonSaving 1 for both heads, as item 06 of DefaultMainItems shows,
         // so a missing key reads as 0 instead of keeping that default.
         return d.RibbonSaving == CSettingData::PerBlockU8{0, 0};
       }},
      {"paper name cut to 29 characters",
       "[ETC]\nPrintEnergy=あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ\n",
       [](const CSettingData& d) {
         // The limit counts characters, not bytes: the input has 30 and loses only the last one,
         // which leaves 87 bytes in UTF-8. A limit of 29 bytes would split the tenth character.
         return d.PrintEnergySelect == "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへ";
       }},
      {"paper name from a CP932 file", "[ETC]\r\nPrintEnergy=\x97\x70\x8E\x86\r\n",
       [](const CSettingData& d) { return d.PrintEnergySelect == "用紙"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CSettingData d = CSettingData::Load(Write("l.ini", c.text));
    EXPECT_TRUE(c.check(d));
  }
}

TEST_F(SettingFile, MissingFileLoadsAsNoKeys) {
  const auto file = dir_ / "missing.ini";
  const CSettingData d = CSettingData::Load(file);
  CSettingData expected;
  // A new record starts with version 6 and RibbonSaving 1/1. With no keys to read, both come back
  // as 0, while the remaining fields equal those of a new record.
  expected.Version = 0;
  expected.RibbonSaving = {0, 0};
  EXPECT_EQ(d, expected);
  // Loading a missing file still yields a profile, but one without a Data key, so there is nothing
  // the record could match.
  EXPECT_FALSE(protocol::FingerprintMatches(platform::Profile::Load(file).value(), d));
}

// Setting sections of any layout version, in any case, tell a setting file
// (however damaged) from bytes of another kind.
TEST(SettingSections, TellASettingFileFromOtherBytes) {
  struct Case {
    const char* text;
    bool holds;
  } cases[] = {
      {"[PrintConcentration]\r\nHEAD1=3\r\n", true},
      {"[printconcentration]\r\n", true},
      {"[SendData]\r\nData=x\r\n", true},
      {"[Reserve]\r\nReserve1=0\r\n", true},
      {"", false},
      {"HEAD1=3\r\n", false},
      {"[General]\r\nHEAD1=3\r\n", false},
      {"\x89PNG\r\n\x1a\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(protocol::HoldsSettingSection(platform::Profile::Parse(c.text)), c.holds);
  }
  EXPECT_TRUE(protocol::HoldsSettingSection(platform::Profile::Parse(SampleFileText())));
}

TEST_F(SettingFile, Fingerprint) {
  const auto file = dir_ / "p.ini";
  ASSERT_TRUE(CSettingData::Save(file, CSettingData()));
  // The text is copied in the same statement that loads the profile, because the pointer from Find
  // must not outlive that temporary.
  const std::string stored = *platform::Profile::Load(file)->Find("SendData", "Data");
  // 706 is the default main command of 499 characters plus the extension command of 207. The cuts
  // at 499 and 500 below depend on the main command's length and must move with it.
  ASSERT_EQ(stored.size(), 706U);
  EXPECT_EQ(stored.front(), '\x1b');  // the leading ESC reads back
  EXPECT_TRUE(
      protocol::FingerprintMatches(platform::Profile::Parse(Read(file)), CSettingData::Load(file)));

  struct Case {
    const char* name;
    std::string data;
    bool whole;
  };
  // Index 10 is the first value of item 00: ESC, letter and four digits take 0 to 5, the semicolon
  // 6, the item number 7 and 8, the comma 9. A new record has 0 there, so writing 2 is a real
  // change.
  const Case cases[] = {
      {"as stored", stored, true},
      {"without the leading ESC", stored.substr(1), false},
      {"without the ESC of the extension command", stored.substr(0, 499) + stored.substr(500),
       false},
      {"one value changed", stored.substr(0, 10) + "2" + stored.substr(11), false},
      {"extension command missing", stored.substr(0, 499), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the Data key is replaced; the other keys still describe the default record, so the
    // result depends on Data alone.
    ASSERT_TRUE(platform::WriteProfileString(file, "SendData", "Data", c.data));
    const auto profile = platform::Profile::Load(file).value();
    EXPECT_EQ(protocol::FingerprintMatches(profile, CSettingData::Load(profile)), c.whole);
  }

  // Before version 5 only the main command is rebuilt.
  CSettingData old;
  old.Version = 4;
  EXPECT_EQ(protocol::RebuiltFingerprint(old), old.CreateSendData());
  // SendDataText, the text Save stores, holds both commands at version 4 too; only the rebuilt
  // side is shorter.
  EXPECT_EQ(protocol::SendDataText(old), old.CreateSendData() + old.CreateExtensionSendData());
}

TEST_F(SettingFile, SaveKeepsUnknownKeysAndWritesTheNewLayout) {
  const auto file = Write("v4.ini",
                          "; kept\r\n[ETC]\r\nVersion=4\r\nOwnKey=x\r\n[Reserve]\r\nReserve2=80\r\n"
                          "[Mine]\r\nA=1\r\n");
  CSettingData d = CSettingData::Load(file);
  EXPECT_EQ(d.LabelWidth, 80);
  // At version 4, Load took the width from Reserve2. Raising the version before saving makes the
  // reload look for it under [Label].
  d.Version = 6;
  ASSERT_TRUE(CSettingData::Save(file, d));
  const std::string text = Read(file);
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test. Version changes where it stood, the unknown OwnKey keeps its place, and keys the section
  // lacked follow it.
  EXPECT_EQ(text.rfind("; kept\r\n[ETC]\r\nVersion=6\r\nOwnKey=x\r\nCutNumber=0\r\n", 0), 0U);
  EXPECT_NE(text.find("[Mine]\r\nA=1\r\n"), std::string::npos);
  EXPECT_NE(text.find("[Label]\r\nWidth=80\r\n"), std::string::npos);
  // The old width must be cleared here: under the new version Reserve2 is a plain reserve value,
  // and a leftover 80 would load as one.
  EXPECT_NE(text.find("[Reserve]\r\nReserve2=0\r\n"), std::string::npos);
  EXPECT_EQ(CSettingData::Load(file).LabelWidth, 80);
}

TEST_F(SettingFile, SerialNumbersAboveTheInt32RangeAreWrittenUnsigned) {
  CSettingData d;
  // This is above 2147483647; written as a signed 32-bit number it would come out as -1294967296.
  d.RibbonType_Head1 = 3000000000U;  // a serial number from a foreign energy table
  const auto file = dir_ / "u.ini";
  ASSERT_TRUE(CSettingData::Save(file, d));
  EXPECT_NE(Read(file).find("\r\nRibbonTypeHead1=3000000000\r\n"), std::string::npos);
  // Load applies the key's limit as usual, so the large number does not survive a round trip.
  EXPECT_EQ(CSettingData::Load(file).RibbonType_Head1, 9999U);
}

TEST_F(SettingFile, FailedSaveIsReportedAndLeavesTheFile) {
  // Save does not create a missing parent folder; it returns an error that carries a detail text.
  auto missing_folder = CSettingData::Save(dir_ / "no" / "x.ini", CSettingData());
  ASSERT_FALSE(missing_folder);
  EXPECT_FALSE(missing_folder.error().detail.empty());
  // A path that exists but is no readable file is never replaced.
  std::filesystem::create_directories(dir_ / "folder.ini");
  EXPECT_FALSE(CSettingData::Save(dir_ / "folder.ini", CSettingData()));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.ini"));
}

TEST_F(SettingFile, PaperNameCannotBreakTheFile) {
  CSettingData d;
  // Written whole, this name would open a second [SendData] section with a Data key of its own.
  // The stored name ends at the first line break, which leaves "A", and Data still holds the
  // commands.
  d.PrintEnergySelect = "A\r\n[SendData]\r\nData=x";
  const auto file = dir_ / "n.ini";
  ASSERT_TRUE(CSettingData::Save(file, d));
  const auto profile = platform::Profile::Load(file).value();
  EXPECT_EQ(*profile.Find("ETC", "PrintEnergy"), "A");
  EXPECT_EQ(*profile.Find("SendData", "Data"), protocol::SendDataText(d));
}

TEST_F(SettingFile, SingleKeyFunctions) {
  const auto file = dir_ / "k.ini";
  ASSERT_TRUE(CSettingData::WriteProfileValue(file, "S", "U8", uint8_t{255}));
  ASSERT_TRUE(CSettingData::WriteProfileValue(file, "S", "I16", int16_t{-5}));
  ASSERT_TRUE(CSettingData::WriteProfileValue(file, "S", "I32", int32_t{-70000}));
  ASSERT_TRUE(CSettingData::WriteProfileValue(file, "S", "U32", uint32_t{9999}));
  // Nothing is scaled at this level: -123.4 loses its fraction and is stored as -123, so a caller
  // that wants tenths multiplies first.
  ASSERT_TRUE(CSettingData::WriteProfileValue(file, "S", "F", -123.4F));
  ASSERT_TRUE(CSettingData::WriteProfileValue(file, "S", "T", std::string_view("用紙 B;x,y")));
  EXPECT_EQ(Read(file),
            "[S]\r\nU8=255\r\nI16=-5\r\nI32=-70000\r\nU32=9999\r\nF=-123\r\nT=用紙 B;x,y\r\n");
  // The last two arguments are the lowest and highest result allowed: -70000 passes the wide range
  // and is clamped to -999 by the narrow one.
  EXPECT_EQ(CSettingData::GetProfileToInt(file, "S", "I32", -100000, 100000), -70000);
  EXPECT_EQ(CSettingData::GetProfileToInt(file, "S", "I32", -999, 999), -999);
  EXPECT_EQ(CSettingData::GetProfileToInt(file, "S", "none", 5, 10), 5);  // "0" clamped
  EXPECT_EQ(CSettingData::GetProfileToInt(file, "S", "T", -9, 9), 0);
  // The length counts characters; these two take six bytes in UTF-8.
  EXPECT_EQ(CSettingData::GetProfileToChar(file, "S", "T", 2), "用紙");
  EXPECT_EQ(CSettingData::GetProfileToChar(file, "S", "none", 29), "");
}

TEST_F(SettingFile, KeyTableMatchesTheRecord) {
  // Every key of the table writes and reads its own field: set each to a
  // distinct in-range value through the file and read it back.
  platform::Profile original;
  int32_t n = 0;
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    if (key.layout == protocol::Layout::kText) continue;
    // The counter wraps at each key's maximum, so a key with maximum 1 gets 0 or 1. Version must
    // be 6, because a low one makes Load take the label settings from Reserve1 to Reserve4.
    // PrintSpeed and PrintData must not both get 0, since Load turns that pair into 1/1; a key
    // inserted ahead of them shifts the numbers.
    const int32_t value = std::string(key.key) == "Version" ? 6 : (n++ % (key.max + 1));
    original.Set(key.section, key.key, std::to_string(value));
  }
  const std::string text = original.Serialize();
  const auto file = Write("t.ini", text);
  const CSettingData d = CSettingData::Load(file);
  // Going through a record and a second file exposes a key bound to the wrong field, because its
  // number would then come back under another name.
  ASSERT_TRUE(CSettingData::Save(dir_ / "t2.ini", d));
  const auto saved = platform::Profile::Load(dir_ / "t2.ini").value();
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    if (key.layout == protocol::Layout::kText) continue;
    SCOPED_TRACE(key.key);
    // This has to be an ASSERT, since the next check dereferences the pointer.
    ASSERT_NE(saved.Find(key.section, key.key), nullptr);
    EXPECT_EQ(*saved.Find(key.section, key.key), *original.Find(key.section, key.key));
  }
}

TEST(SettingKeys, DisplayValues) {
  CSettingData d;
  d.PositionRevision_Cut = -12.3F;
  d.CarrierSpeed = -0.07F;
  d.SeparationWaitTime = 0.5F;
  d.LabelWidth = 80;
  d.Threshold_Gap = 1.5F;
  d.PrintEnergySelect = "用紙";
  std::string shown;
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    const std::string k = key.key;
    // Names are compared whole, so "Cut" picks up neither JobCut nor CutNumber. The output follows
    // the order of the key table, not of this list, which is why HEAD1 comes second and Width
    // last.
    if (k == "Cut" || k == "CarrierSpeed" || k == "SeparationWaitTime" || k == "Width" ||
        k == "Gap" || k == "PrintEnergy" || k == "HEAD1") {
      shown += k + " = " + protocol::DisplayValue(key, d) + "\n";
    }
  }
  EXPECT_EQ(shown,
            "Cut = -12.3 mm\nHEAD1 = 0\nGap = 1.5\nSeparationWaitTime = 0.5 s\n"
            "CarrierSpeed = -0.07 %\nPrintEnergy = 用紙\nWidth = 80 mm\n");
}

class ToolSettings : public protocol_test::FileTest {};

TEST_F(ToolSettings, DefaultFolderThenTheLastOneUsed) {
  const auto program = dir_ / "program";
  std::filesystem::create_directories(program);
  // Nothing is stored yet, so the answer falls back to Data beside the program, and asking for the
  // folder also creates it.
  EXPECT_EQ(protocol::LoadDataFolder(program), program / "Data");
  EXPECT_TRUE(std::filesystem::is_directory(program / "Data"));

  const auto other = dir_ / "other folder";
  // The argument names a file, of which only the folder is kept, and the two leading blanks are
  // dropped.
  ASSERT_TRUE(protocol::SaveDataFolder(program, "  " + (other / "x.ini").string()));
  EXPECT_EQ(Read(program / "SettingTool.dat"), "[Folder]\r\nData=" + other.string() + "\r\n");
  EXPECT_EQ(protocol::LoadDataFolder(program), other);
  EXPECT_TRUE(std::filesystem::is_directory(other));  // created when missing

  // An empty entry counts as none, so the default folder applies again.
  ASSERT_TRUE(platform::WriteProfileString(program / "SettingTool.dat", "Folder", "Data", ""));
  EXPECT_EQ(protocol::LoadDataFolder(program), program / "Data");
}

TEST_F(ToolSettings, LongFoldersAreNotCut) {
  // Folders here may be longer than the 259 characters of the dialogs'
  // platform: a cut would start the dialogs in (and create) a stray folder.
  const auto deep = dir_ / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c');
  // The path is past 300 characters by now, though each single name stays below the 255 bytes that
  // common file systems allow.
  const auto program = deep / "program";
  std::filesystem::create_directories(program);
  EXPECT_EQ(protocol::LoadDataFolder(program), program / "Data");
  EXPECT_TRUE(std::filesystem::is_directory(program / "Data"));

  const auto other = deep / "other";
  ASSERT_TRUE(protocol::SaveDataFolder(program, other / "x.ini"));
  EXPECT_EQ(protocol::LoadDataFolder(program), other);
  EXPECT_TRUE(std::filesystem::is_directory(other));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(deep),
                          std::filesystem::directory_iterator()),
            2);  // "program" and "other", nothing cut short
}

}  // namespace
