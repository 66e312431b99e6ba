// tessera-cli energy against the sample table of the build tree, and the
// sample table itself (the virtual printer relies on its first two records).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <iconv.h>
#include <nlohmann/json.hpp>

#include "energy/print_energy_table.h"
#include "platform/codepage.h"
#include "support/child_process.h"
#include "tests/energy/table_bytes.h"

namespace {

using energy::CPrintEnergyTable;

// Cli puts this path in single quotes before the shell sees it, so a build folder with blanks in
// its name still works.
const std::string kCli = std::string(PROJ_BIN_DIR) + "/tessera-cli";
// The build tree's table is read in place by several tests, so nothing here may write to it. The
// test that aims output at its own input works on a copy.
const std::string kSample = std::string(PROJ_BIN_DIR) + "/PrintEnergyTable.bin";
// The export must reproduce this CSV byte for byte (see ExportImportRoundTrip), so a change to the
// export format needs the same change in the data file.
const std::string kSampleCsv = std::string(PROJ_SOURCE_DIR) + "/data/PrintEnergyTable.csv";

// Standard output and standard error are kept apart because the tests look for result names such
// as ESIZE in the first and for messages in the second.
struct CliRun {
  int code;
  std::string out, err;
};

// The tool with the build's program folder (and its sample table).
CliRun Cli(const std::string& args) {
  testing_support::ChildOptions options;
  // The entry is a bare name without a value. The Show test runs the tool without FILE and expects
  // the sample's contents, so the folder in effect here must be the one that holds the sample
  // table.
  options.env = {"TESSERA_PROGRAM_DIR"};
  // The tool's path is quoted here, but args goes to the shell as it is and is split at blanks.
  // Callers must wrap each path in Q.
  auto run = testing_support::RunShell("'" + kCli + "' " + args, options);
  return {run.status, run.out, run.err};
}

// Quotes a path as one shell word. The path must not hold a single quote itself, since that would
// end the word early.
std::string Q(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

TEST(EnergySample, FirstPaperIsTheVirtualPrintersChoice) {
  CPrintEnergyTable table;
  ASSERT_EQ(table.Load(kSample), CPrintEnergyTable::LOAD_OK);
  EXPECT_EQ(table.Get_Revision(), 1u);
  // The size checks use ASSERT because the lines after them index into the lists; EXPECT would
  // carry on and read past the end.
  ASSERT_GE(table.GetPaperNameListCount(), 3);
  EXPECT_EQ(table.GetPaperName(0), "標準ラベル");
  auto first = table.Get(0);
  ASSERT_GE(first->size(), 2u);
  const auto& r1 = *(*first)[0];
  const auto& r2 = *(*first)[1];
  EXPECT_EQ(r1.SerialNumber, 1u);
  EXPECT_EQ(r1.RibbonName, "黒リボン");
  EXPECT_EQ(r1.HighCont, (energy::EnergySet{1200, 1180, 1160, 1140, 1120}));
  EXPECT_EQ(r1.MediumCont, (energy::EnergySet{1000, 980, 960, 940, 920}));
  EXPECT_EQ(r1.LowCont, (energy::EnergySet{800, 780, 760, 740, 720}));
  EXPECT_EQ(r1.ReserveCont, energy::EnergySet{});
  EXPECT_EQ(r2.SerialNumber, 2u);
  EXPECT_EQ(r2.RibbonName, "赤リボン");
  EXPECT_EQ(r2.HighCont, (energy::EnergySet{1300, 1280, 1260, 1240, 1220}));
  EXPECT_EQ(r2.MediumCont, (energy::EnergySet{1100, 1080, 1060, 1040, 1020}));
  EXPECT_EQ(r2.LowCont, (energy::EnergySet{900, 880, 860, 840, 820}));
  EXPECT_EQ(r2.ReserveCont, energy::EnergySet{});
  // Their energies name them and nothing else.
  auto found = table.FindTable({r1.HighCont, r2.HighCont}, {r1.MediumCont, r2.MediumCont},
                               {r1.LowCont, r2.LowCont}, {r1.ReserveCont, r2.ReserveCont});
  // Each argument pairs the values of r1 and r2 for one kind of energy, and the answer pairs their
  // serial numbers in the same order, here 1 and 2.
  EXPECT_EQ(found, (std::array<std::int16_t, 2>{1, 2}));
  // Counts the records of all papers whose high energies equal those of r1 or r2. The two records
  // count themselves, so 2 means that no other record shares these values; a third match would
  // make a lookup by energy ambiguous.
  int same = 0;
  for (int p = 0; p < table.GetPaperNameListCount(); ++p) {
    for (const auto& record : *table.Get(p)) {
      if (record->HighCont == r1.HighCont || record->HighCont == r2.HighCont) ++same;
    }
  }
  EXPECT_EQ(same, 2);
}

TEST(EnergyCli, Show) {
  CliRun text = Cli("energy show " + Q(kSample));
  EXPECT_EQ(text.code, 0) << text.err;
  // Searching for the three lines as one string, line breaks included, also pins their order and
  // that nothing stands between them.
  EXPECT_NE(text.out.find("result: LOAD_OK\nrevision: 1\nserialNumberMax: 11\n"),
            std::string::npos);
  EXPECT_NE(text.out.find("paper 1: 標準ラベル\n  serial 1: 黒リボン\n    high      1200  1180"),
            std::string::npos);

  // Without FILE: the program folder's table.
  CliRun json = Cli("energy show --json");
  // ASSERT stops the test before the parse, which would throw on output that is not JSON.
  ASSERT_EQ(json.code, 0) << json.err;
  auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["result"], "LOAD_OK");
  EXPECT_EQ(doc["revision"], 1);
  EXPECT_EQ(doc["serialNumberMax"], 11);
  ASSERT_EQ(doc["papers"].size(), 4u);
  EXPECT_EQ(doc["papers"][0]["name"], "標準ラベル");
  // Papers and records count from 0 here, so records[1] is the one with serial number 2.
  const auto& record = doc["papers"][0]["records"][1];
  EXPECT_EQ(record["serial"], 2);
  EXPECT_EQ(record["ribbon"], "赤リボン");
  EXPECT_EQ(record["high"], nlohmann::json({1300, 1280, 1260, 1240, 1220}));
  EXPECT_EQ(record["medium"], nlohmann::json({1100, 1080, 1060, 1040, 1020}));
  EXPECT_EQ(record["low"], nlohmann::json({900, 880, 860, 840, 820}));
  // The reserve set is printed even when it is all zeros, so a reader of the JSON can count on the
  // key.
  EXPECT_EQ(record["reserve"], nlohmann::json({0, 0, 0, 0, 0}));
}

TEST(EnergyCli, RefusesMalformedFiles) {
  const std::string good = energy_test::ReadBytes(kSample);
  std::string bad_sum = good;
  // Flipping the lowest bit changes the byte by exactly one, so a plain byte sum cannot come out
  // the same. Byte 200 lies well beyond the signature and version, so those checks still pass and
  // the checksum is what fails.
  bad_sum[200] = static_cast<char>(bad_sum[200] ^ 1);
  std::string bad_version = good;
  // The three letters of the signature fill bytes 0 to 2 and the version number starts at byte 3.
  // Writing 4 there gives a version above the highest one accepted.
  bad_version[3] = 4;
  struct Case {
    const char* name;
    std::string bytes;
    const char* result;
    const char* message;
  } cases[] = {
      {"truncated", good.substr(0, 50), "ESIZE", "too short"},
      {"version", bad_version, "EVERSION", "not a print energy table of version 2 or 3"},
      {"checksum", bad_sum, "ECHECKSUM", "checksum does not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    energy_test::TempDir dir;
    energy_test::WriteBytes(dir / "t.bin", c.bytes);
    // Both output forms must give the result name on standard output and the message on standard
    // error, so a script that reads the JSON still learns why the load failed.
    for (const char* json : {"", " --json"}) {
      CliRun run = Cli("energy show " + Q(dir / "t.bin") + json);
      EXPECT_EQ(run.code, 1);
      EXPECT_NE(run.out.find(c.result), std::string::npos);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The export has to load the table before it creates its output; otherwise a refused input
    // would leave an empty or partial CSV behind.
    CliRun exported = Cli("energy export " + Q(dir / "t.bin") + " --csv " + Q(dir / "t.csv"));
    EXPECT_EQ(exported.code, 1);
    EXPECT_NE(exported.err.find(c.message), std::string::npos) << exported.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "t.csv"));
  }
  CliRun missing = Cli("energy show /nonexistent/PrintEnergyTable.bin");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("does not exist (EACCESS)"), std::string::npos);
}

// export -> import rebuilds the very same file.
TEST(EnergyCli, ExportImportRoundTrip) {
  energy_test::TempDir dir;
  CliRun exported = Cli("energy export " + Q(kSample) + " --csv " + Q(dir / "t.csv"));
  ASSERT_EQ(exported.code, 0) << exported.err;
  // The comparison is on raw bytes, so line ends, column order and quoting all count.
  EXPECT_EQ(energy_test::ReadBytes(dir / "t.csv"), energy_test::ReadBytes(kSampleCsv));
  CliRun imported = Cli("energy import " + Q(dir / "t.csv") + " -o " + Q(dir / "t.bin"));
  ASSERT_EQ(imported.code, 0) << imported.err;
  // The binary also holds the revision and the highest serial number, so equality here shows that
  // the CSV carries those as well as the records.
  EXPECT_EQ(energy_test::ReadBytes(dir / "t.bin"), energy_test::ReadBytes(kSample));
}

// The header values survive the trip through text, also a SerialNumberMax
// above every record's number (a record removed), so that numbers handed out
// later never repeat one handed out before; and two papers of one name both
// come out.
TEST(EnergyCli, ExportImportKeepsRevisionAndSerialNumberMax) {
  energy_test::TempDir dir;
  CPrintEnergyTable table;
  // Add does not look for an existing paper of that name, so the two calls make papers 0 and 1,
  // which the loop below fills with one record each.
  table.Add("A4");
  table.Add("A4");
  for (std::int32_t p = 0; p < 2; ++p) {
    auto record = std::make_shared<energy::CPrintEnergyData>();
    // The serial numbers are 3 and 4, well below the 40 set further down, which therefore cannot
    // be worked out from the records.
    record->SerialNumber = static_cast<std::uint32_t>(3 + p);
    record->PaperName = "A4";
    record->RibbonName = "R" + std::to_string(p);
    table.Get(p)->push_back(record);
  }
  table.Set_Revision(7);
  table.Set_SerialNumberMax(40);
  ASSERT_TRUE(table.SaveFile(dir / "t.bin"));
  ASSERT_EQ(Cli("energy export " + Q(dir / "t.bin") + " --csv " + Q(dir / "t.csv")).code, 0);
  const std::string csv = energy_test::ReadBytes(dir / "t.csv");
  // Equality with the whole first line also shows that the export starts without a byte order mark
  // and ends its lines with a plain LF.
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "#Revision=7,SerialNumberMax=40");
  // R1 belongs to the second paper called A4, so finding it shows that this paper was not dropped.
  EXPECT_NE(csv.find(",R1,"), std::string::npos) << csv;
  CliRun imported = Cli("energy import " + Q(dir / "t.csv") + " -o " + Q(dir / "u.bin"));
  ASSERT_EQ(imported.code, 0) << imported.err;
  CPrintEnergyTable back;
  ASSERT_EQ(back.Load(dir / "u.bin"), CPrintEnergyTable::LOAD_OK);
  EXPECT_EQ(back.Get_Revision(), 7u);
  EXPECT_EQ(back.Get_SerialNumberMax(), 40u);
  ASSERT_EQ(back.GetPaperNameListCount(), 1);  // rows of one name make one paper
  EXPECT_EQ(back.Get(0)->size(), 2u);
  // --revision replaces the line's; a new record is numbered above 40.
  energy_test::WriteBytes(dir / "t.csv",
                          csv + "1,,B5,R,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n");
  // The appended row leaves its serial number empty and gets 40 + 1 = 41. Counting on from the
  // highest number in the rows would give 5.
  ASSERT_EQ(
      Cli("energy import " + Q(dir / "t.csv") + " -o " + Q(dir / "u.bin") + " --revision 8").code,
      0);
  // Load adds to the papers that back still holds from the first import, so from here on the
  // header values are checked and not the paper count.
  ASSERT_EQ(back.Load(dir / "u.bin"), CPrintEnergyTable::LOAD_OK);
  EXPECT_EQ(back.Get_Revision(), 8u);
  EXPECT_EQ(back.Get_SerialNumberMax(), 41u);
}

// A tool never writes over the file it reads.
TEST(EnergyCli, OutputThatIsTheInputIsRefused) {
  energy_test::TempDir dir;
  // The inputs are copies, so a refusal that fails to happen ruins a scratch file and not the
  // sample in the build tree.
  energy_test::WriteBytes(dir / "t.bin", energy_test::ReadBytes(kSample));
  // The link target is relative and resolves within the link's own folder. This case fails if the
  // tool merely compares the two paths as text.
  std::filesystem::create_symlink("t.bin", dir / "link.bin");
  energy_test::WriteBytes(dir / "t.csv", energy_test::ReadBytes(kSampleCsv));
  for (const std::string& args :
       {"energy export " + Q(dir / "t.bin") + " --csv " + Q(dir / "t.bin"),
        "energy export " + Q(dir / "t.bin") + " --csv " + Q(dir / "link.bin"),
        "energy import " + Q(dir / "t.csv") + " -o " + Q(dir / "t.csv")}) {
    SCOPED_TRACE(args);
    CliRun run = Cli(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("is the input file"), std::string::npos) << run.err;
  }
  // The error message alone does not prove that the file was left alone; it could have been
  // truncated before the check.
  EXPECT_EQ(energy_test::ReadBytes(dir / "t.bin"), energy_test::ReadBytes(kSample));
  EXPECT_EQ(energy_test::ReadBytes(dir / "t.csv"), energy_test::ReadBytes(kSampleCsv));
}

// There are 24 columns: four that identify the record, then four kinds of energy with five values
// each.
const std::string kHeader =
    "No,SerialNumber,PaperName,RibbonName,High0,High1,High2,High3,High4,Medium0,Medium1,Medium2,"
    "Medium3,Medium4,Low0,Low1,Low2,Low3,Low4,Reserve0,Reserve1,Reserve2,Reserve3,Reserve4\n";

// Builds one data line for kHeader. The fields go in unquoted, so a caller who needs quotes writes
// them into the argument, and high0 is a string so that it can hold something that is not a
// number.
std::string Row(const std::string& serial, const std::string& paper, const std::string& ribbon,
                const std::string& high0 = "1") {
  std::string row = "1," + serial + "," + paper + "," + ribbon + "," + high0;
  // These 19 values and high0 make up the 20 energies. They count from 0, so High1 is 0 and
  // Reserve4 is 18.
  for (int i = 0; i < 19; ++i) row += "," + std::to_string(i);
  return row + "\n";
}

TEST(EnergyCli, ImportBuildsTheTable) {
  // BOM, CR LF, quoted fields, papers gathered in first-seen order, empty
  // serial numbers numbered above the highest given one.
  std::string csv = "\xEF\xBB\xBF" + kHeader + Row("", "\"A,4\"", "first") +
                    Row("5", "B5", "\"say \"\"hi\"\"\"") + Row("", "\" A,4 \"", "second") +
                    Row("3", "\"\u3000A,4\"", "third", "-32768");
  // Column names are matched without regard to case and blanks.
  csv.replace(csv.find("High0"), 5, " HIGH0 ");
  // The insert moves the LF to at + 1, so the search goes on from at + 2. Starting any earlier
  // would find the same LF again and never end.
  for (std::size_t at = csv.find('\n'); at != std::string::npos; at = csv.find('\n', at + 2)) {
    csv.insert(at, "\r");
  }
  energy_test::TempDir dir;
  energy_test::WriteBytes(dir / "in.csv", csv);
  CliRun run = Cli("energy import " + Q(dir / "in.csv") + " -o " + Q(dir / "t.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  CPrintEnergyTable table;
  ASSERT_EQ(table.Load(dir / "t.bin"), CPrintEnergyTable::LOAD_OK);
  // Without a leading # line the revision is 0.
  EXPECT_EQ(table.Get_Revision(), 0u);
  // The names \"A,4\", \" A,4 \" and the one with an ideographic space are equal once trimmed, so
  // four rows make two papers. B5 comes second because its first row is the second one.
  ASSERT_EQ(table.GetPaperNameListCount(), 2);
  EXPECT_EQ(table.GetPaperName(0), "A,4");
  EXPECT_EQ(table.GetPaperName(1), "B5");
  auto a4 = table.Get(0);
  ASSERT_EQ(a4->size(), 3u);
  // The highest number given is 5, from the B5 row, so the two empty cells take 6 and 7 in row
  // order. The last row keeps its own 3, which shows that numbering waits until all rows are
  // known.
  EXPECT_EQ((*a4)[0]->SerialNumber, 6u);
  EXPECT_EQ((*a4)[1]->SerialNumber, 7u);
  EXPECT_EQ((*a4)[1]->RibbonName, "second");
  EXPECT_EQ((*a4)[2]->SerialNumber, 3u);
  // This is the lowest value that a 16-bit energy can hold.
  EXPECT_EQ((*a4)[2]->HighCont[0], -32768);
  EXPECT_EQ((*a4)[2]->ReserveCont[4], 18);
  EXPECT_EQ((*table.Get(1))[0]->RibbonName, "say \"hi\"");
  EXPECT_EQ(table.Get_SerialNumberMax(), 7u);
}

// UTF-8 text as UTF-16LE bytes, by iconv as any other tool would write them.
std::string Utf16Le(const std::string& utf8) {
  iconv_t to = iconv_open("UTF-16LE", "UTF-8");
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* at = out.data();
  std::size_t in_left = utf8.size(), out_left = out.size();
  const std::size_t rc = iconv(to, &in, &in_left, &at, &out_left);
  iconv_close(to);
  EXPECT_NE(rc, static_cast<std::size_t>(-1));
  out.resize(out.size() - out_left);
  return out;
}

// A CSV as a Japanese spreadsheet saves it (Shift_JIS, CR LF) or as a
// "Unicode text" export does (UTF-16LE with its mark) reads as its UTF-8 form.
TEST(EnergyCli, ImportReadsTheCodePagesOfTheIniFiles) {
  std::string crlf;
  for (char c : energy_test::ReadBytes(kSampleCsv))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto cp932 = platform::Utf8ToCp932(crlf);
  ASSERT_TRUE(cp932) << cp932.error().detail;
  ASSERT_NE(cp932.value(), crlf);  // the sample's names are Japanese
  std::string utf16 = "\xFF\xFE" + Utf16Le(crlf);
  for (const std::string& bytes : {cp932.value(), utf16}) {
    energy_test::TempDir dir;
    energy_test::WriteBytes(dir / "in.csv", bytes);
    CliRun run = Cli("energy import " + Q(dir / "in.csv") + " -o " + Q(dir / "t.bin"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(energy_test::ReadBytes(dir / "t.bin"), energy_test::ReadBytes(kSample));
  }
}

// The header row with two column names swapped.
std::string SwapHeader(const std::string& a, const std::string& b) {
  // The placeholder @ occurs in no column name. Without it, both places would hold the same name
  // halfway through and the last search could hit the wrong one. Both names must be in the header,
  // or replace throws.
  std::string header = kHeader;
  header.replace(header.find(a), a.size(), "@");
  header.replace(header.find(b), b.size(), a);
  header.replace(header.find("@"), 1, b);
  return header;
}

TEST(EnergyCli, ImportNamesTheFirstBadCell) {
  const std::string long_name = "標準ラベル標準ラベルA";  // 21 bytes in CP932
  struct Case {
    const char* name;
    std::string csv;
    std::string message;
  } cases[] = {
      {"energy", kHeader + Row("1", "A4", "R") + Row("2", "A4", "R", "12x"),
       "line 3, column 5 (High0): '12x' is not an energy"},
      {"energy range", kHeader + Row("1", "A4", "R", "40000"), "line 2, column 5 (High0)"},
      {"serial", kHeader + Row("-3", "A4", "R"), "line 2, column 2 (SerialNumber)"},
      {"repeated serial", kHeader + Row("4", "A4", "R") + Row("4", "B5", "R"),
       "serial number 4 is already used on line 2"},
      {"empty paper", kHeader + Row("1", " \u3000", "R"),
       "line 2, column 3 (PaperName): the paper name is empty"},
      {"long paper", kHeader + Row("1", long_name, "R"),
       "line 2, column 3 (PaperName): '" + long_name + "' takes 21 bytes"},
      {"ribbon not CP932", kHeader + Row("1", "A4", "\U0001F600"), "line 2, column 4 (RibbonName)"},
      {"columns", kHeader + "1,2,A4\n", "line 2: 3 columns, expected 24"},
      {"header", "No,SerialNumber\n", "the header row has 2 columns"},
      {"empty", "", "the file is empty"},
      {"neither UTF-8 nor CP932", kHeader + Row("1", "\x95\x57\x85\x40", "R"),
       "neither UTF-8 nor Shift_JIS (CP932) text"},
      {"open quote", kHeader + Row("1", "\"A4", "R"), "line 2: a quoted field is not closed"},
      {"reordered header", SwapHeader("High0", "Medium0") + Row("1", "A4", "R"),
       "line 1, column 5: the header names 'Medium0' where 'High0' belongs"},
      {"serial above 9999", kHeader + Row("9999", "A4", "R") + Row("10000", "A4", "R"),
       "line 3, column 2 (SerialNumber): 10000 is above 9999"},
      {"no number left",
       "#SerialNumberMax=9998\n" + kHeader + Row("", "A4", "R") + Row("", "B", "R"),
       "line 4: no serial number up to 9999 is left"},
      {"unknown # key", "#Revision=1,Colour=red\n" + kHeader, "line 1: unknown 'Colour'"},
      {"# value", "#Revision=x\n" + kHeader, "line 1: Revision takes a number"},
      {"# line only", "#Revision=1\n", "the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    energy_test::TempDir dir;
    energy_test::WriteBytes(dir / "in.csv", c.csv);
    CliRun run = Cli("energy import " + Q(dir / "in.csv") + " -o " + Q(dir / "t.bin"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "t.bin"));
  }
}

TEST(EnergyCli, Usage) {
  // The cases cover a missing or unknown subcommand, a surplus file, an unknown option, a missing
  // --csv or -o, and a negative revision. Status 2 stands for wrong usage, whereas a file that
  // cannot be processed gives 1.
  for (const char* args :
       {"energy", "energy frobnicate", "energy show a b", "energy show --bogus",
        "energy export x.bin", "energy import in.csv", "energy import in.csv -o x --revision -1"}) {
    SCOPED_TRACE(args);
    CliRun run = Cli(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("usage: tessera-cli energy"), std::string::npos);
  }
  // Help that was asked for is a success, unlike the usage text shown after an error.
  EXPECT_EQ(Cli("energy show --help").code, 0);
}

}  // namespace
