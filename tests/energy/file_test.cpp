/*
 * Checks how the energy table is read from and written to disk, using files built byte by byte
 * from record descriptions, so that the expected layout does not come from the code under test.
 * Images go in through Load, LoadImage or the loaders for the older format without a header, and
 * the tests then compare the result code, the papers and records in memory, and the header values.
 * Saved files are compared with freshly built images or loaded again. Loading merges records into
 * papers by name and adds to what the table holds, so most cases start with a new table.
 */
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "energy/names.h"
#include "energy/print_energy_table.h"
#include "energy/records.h"
#include "platform/result.h"
#include "tests/energy/table_bytes.h"

namespace {

using energy::CPrintEnergyTable;
using energy_test::FileBytes;
using energy_test::FileSpec;
using energy_test::kBlackRibbon;
using energy_test::kStdLabel;
using energy_test::Rec;

// The reserve values are not zero here, so a test can tell whether the fourth set was read or left
// out.
const Rec kRec1{1,
                kStdLabel,
                kBlackRibbon,
                {1200, 1180, 1160, 1140, 1120},
                {1000, 980, 960, 940, 920},
                {800, 780, 760, 740, 720},
                {1, 2, 3, 4, 5}};
// Shares its paper with kRec1, so the three records make two papers. The negative reserve values,
// down to the 16-bit minimum, show that energies are read as signed.
const Rec kRec2{2,
                kStdLabel,
                "RED",
                {1300, 1280, 1260, 1240, 1220},
                {1100, 1080, 1060, 1040, 1020},
                {900, 880, 860, 840, 820},
                {-1, -2, -3, -4, -32768}};
const Rec kRec3{3, "A4", "BLUE", {7, 7, 7, 7, 7}, {}, {}, {}};

// Describes a valid file whose highest serial number agrees with its records. Tests change one
// field of the result, so that a single rule decides how the load ends.
FileSpec ThreeRecords(std::int16_t version = 3) {
  FileSpec spec;
  spec.version = version;
  spec.revision = 42;
  spec.serial_max = 3;
  spec.records = {kRec1, kRec2, kRec3};
  return spec;
}

// Goes through a real file, so the checks Load makes on the file itself run as well. LoadImage
// takes the bytes directly.
std::int32_t LoadBytes(CPrintEnergyTable& table, const std::string& bytes) {
  energy_test::TempDir dir;
  energy_test::WriteBytes(dir / "PrintEnergyTable.bin", bytes);
  return table.Load(dir / "PrintEnergyTable.bin");
}

// Every result code of Load, with what the table holds afterwards.
TEST(EnergyFile, LoadResultCodes) {
  FileSpec bad_sig = ThreeRecords();
  bad_sig.signature = "ENG";
  FileSpec bad_sig2 = ThreeRecords();
  bad_sig2.signature = "enh";
  FileSpec v4 = ThreeRecords();
  v4.version = 4;
  FileSpec v1 = ThreeRecords();
  v1.version = 1;
  FileSpec bad_sum = ThreeRecords();
  // Shifts the stored sum by one and leaves the rest of the file valid.
  bad_sum.checksum_delta = 1;
  FileSpec v2_empty = ThreeRecords(2);
  v2_empty.records.clear();
  FileSpec v3_empty = ThreeRecords();
  v3_empty.records.clear();

  // A version 3 file may consist of the header alone and loads as an empty table, while a version
  // 2 header alone is too short. The good files give 2 papers from 3 records because kRec1 and
  // kRec2 share a name.
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no file
    std::int32_t code;
    int papers;
  } cases[] = {
      {"missing", std::nullopt, CPrintEnergyTable::EACCESS, 0},
      {"empty file", std::string(), CPrintEnergyTable::ESIZE, 0},
      {"113 bytes", FileBytes(v3_empty).substr(0, 113), CPrintEnergyTable::ESIZE, 0},
      {"v2 header only", FileBytes(v2_empty), CPrintEnergyTable::ESIZE, 0},
      {"upper-case signature", FileBytes(bad_sig), CPrintEnergyTable::EVERSION, 0},
      {"wrong third letter", FileBytes(bad_sig2), CPrintEnergyTable::EVERSION, 0},
      {"version 4", FileBytes(v4), CPrintEnergyTable::EVERSION, 0},
      {"version 1", FileBytes(v1), CPrintEnergyTable::EVERSION, 0},
      {"checksum off by one", FileBytes(bad_sum), CPrintEnergyTable::ECHECKSUM, 0},
      {"v3 header only", FileBytes(v3_empty), CPrintEnergyTable::LOAD_OK, 0},
      {"v3", FileBytes(ThreeRecords()), CPrintEnergyTable::LOAD_OK, 2},
      {"v2", FileBytes(ThreeRecords(2)), CPrintEnergyTable::LOAD_OK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    energy_test::TempDir dir;
    if (c.bytes) energy_test::WriteBytes(dir / "t.bin", *c.bytes);
    CPrintEnergyTable table;
    EXPECT_EQ(table.Load(dir / "t.bin"), c.code);
    EXPECT_EQ(table.GetPaperNameListCount(), c.papers);
  }
}

// A file that exists but cannot be opened. Root opens anything, so as root
// the load runs in a child that has given up its rights.
TEST(EnergyFile, UnreadableFileIsEbad) {
  energy_test::TempDir dir;
  const std::filesystem::path file = dir / "t.bin";
  energy_test::WriteBytes(file, FileBytes(ThreeRecords()));
  // The child below runs as another user and must be able to enter the folder. Otherwise the load
  // would fail at the folder and not at the file this test is about.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  if (geteuid() != 0) {
    CPrintEnergyTable table;
    EXPECT_EQ(table.Load(file), CPrintEnergyTable::EBAD);
    EXPECT_EQ(table.GetPaperNameListCount(), 0);
    return;
  }
  // A process that gives up root through setuid cannot take it back, so this happens in a child
  // and the other tests keep their rights.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. Status 100 tells a failed change of user apart from a result of Load.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    CPrintEnergyTable table;
    std::int32_t code = table.Load(file);
    // _exit ends the child without running destructors or exit handlers, which belong to the
    // parent. The result travels as the exit status, which keeps just the low 8 bits, so EBAD must
    // fit in them. Status 101 means that papers were left in the table.
    _exit(table.GetPaperNameListCount() == 0 ? code : 101);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended by itself and not through a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), CPrintEnergyTable::EBAD);
}

// What is not a regular file counts as no file, and is never read; a file
// larger than any table is refused by its size. Both loaders.
TEST(EnergyFile, OnlyRegularFilesOfTableSize) {
  // Opening a FIFO for reading can block until a writer comes, and /dev/zero never ends, so the
  // file type has to be known before any read. The second case reaches the device through a link,
  // so the type that counts is that of the link's target.
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path&);
    std::int32_t load;
    std::int32_t load_by_old_format;
  } cases[] = {
      {"fifo", [](const std::filesystem::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
       CPrintEnergyTable::EACCESS, CPrintEnergyTable::EACCESS},
      {"link to /dev/zero",
       [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); },
       CPrintEnergyTable::EACCESS, CPrintEnergyTable::EACCESS},
      {"folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
       CPrintEnergyTable::EACCESS, CPrintEnergyTable::EACCESS},
      {"one byte beyond the largest table",
       [](const std::filesystem::path& f) {
         // The file starts as a valid table and is then stretched to one byte over the limit, so
         // its content gives no other cause for refusal until the size is looked at.
         energy_test::WriteBytes(f, FileBytes(ThreeRecords()));
         std::filesystem::resize_file(f, energy::kMaxFileBytes + 1);  // sparse
       },
       CPrintEnergyTable::ESIZE, CPrintEnergyTable::ESIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    energy_test::TempDir dir;
    c.make(dir / "t.bin");
    CPrintEnergyTable table;
    // Both loaders run on the same table. Since neither may add anything, a single count at the
    // end covers the two.
    EXPECT_EQ(table.Load(dir / "t.bin"), c.load);
    EXPECT_EQ(table.LoadByOldFormat(dir / "t.bin"), c.load_by_old_format);
    EXPECT_EQ(table.GetPaperNameListCount(), 0);
  }
}

TEST(EnergyFile, LoadConvertsRecords) {
  for (std::int16_t version : {std::int16_t{3}, std::int16_t{2}}) {
    SCOPED_TRACE(version);
    CPrintEnergyTable table;
    ASSERT_EQ(LoadBytes(table, FileBytes(ThreeRecords(version))), CPrintEnergyTable::LOAD_OK);
    EXPECT_EQ(table.Get_Revision(), 42u);
    // The header keeps the version of the file that was read, so a version 2 file still shows 2
    // after loading. Save writes version 3 all the same.
    EXPECT_EQ(table.GetHead().VersionNum, version);
    ASSERT_EQ(table.GetPaperNameListCount(), 2);
    // The file holds names in CP932 and the model holds them in UTF-8, so this compares the
    // converted text.
    EXPECT_EQ(table.GetPaperName(0), "標準ラベル");
    EXPECT_EQ(table.GetPaperName(1), "A4");
    auto first = table.Get(0);
    ASSERT_EQ(first->size(), 2u);
    const auto& r1 = *(*first)[0];
    EXPECT_EQ(r1.SerialNumber, 1u);
    EXPECT_EQ(r1.PaperName, "標準ラベル");
    EXPECT_EQ(r1.RibbonName, "黒リボン");
    EXPECT_EQ(r1.HighCont, kRec1.high);
    EXPECT_EQ(r1.MediumCont, kRec1.medium);
    EXPECT_EQ(r1.LowCont, kRec1.low);
    // Version 2 has no fourth set; it comes out as zeros.
    EXPECT_EQ(r1.ReserveCont, version == 3 ? kRec1.reserve : energy::EnergySet{});
    EXPECT_EQ((*first)[1]->RibbonName, "RED");
  }
}

// Changing any byte after the version number (header fields, checksum,
// reserved bytes, any byte of any record) gives ECHECKSUM and an empty table.
TEST(EnergyFile, EveryByteIsChecked) {
  for (std::int16_t version : {std::int16_t{3}, std::int16_t{2}}) {
    const std::string good = FileBytes(ThreeRecords(version));
    // Bytes 0 to 2 are the signature and 3 to 4 the version number. A change there is reported as
    // EVERSION, so the loop starts at 5.
    for (std::size_t offset = 5; offset < good.size(); ++offset) {
      SCOPED_TRACE("version " + std::to_string(version) + " offset " + std::to_string(offset));
      std::string bytes = good;
      // Adding 1 changes the byte sum by 1, or by -255 where 0xFF wraps to 0, so the sum never
      // stays the same.
      bytes[offset] = static_cast<char>(bytes[offset] + 1);
      energy::CPrintEnergyTable table;
      // The table is filled beforehand to show that a failed checksum also discards what was there
      // before the load, and puts the header back to its defaults.
      table.Add("kept before the load");
      table.Set_Revision(9);
      // One load runs for each byte of each version, so the image is passed in memory and no file
      // is written.
      ASSERT_EQ(table.LoadImage(bytes), CPrintEnergyTable::ECHECKSUM);
      EXPECT_EQ(table.GetPaperNameListCount(), 0);
      EXPECT_EQ(table.Get_Revision(), 0u);
      EXPECT_EQ(table.Get_SerialNumberMax(), 0u);
      EXPECT_EQ(table.GetHead().VersionStr, "eng");
      EXPECT_EQ(table.GetHead().VersionNum, 3);
    }
  }
}

TEST(EnergyFile, RecordRules) {
  // Trailing bytes short of a record are neither summed nor loaded.
  {
    // The added bytes are not zero, so the load would end in ECHECKSUM if they were summed.
    std::string bytes = FileBytes(ThreeRecords()) + std::string(113, '\x7F');
    CPrintEnergyTable table;
    EXPECT_EQ(LoadBytes(table, bytes), CPrintEnergyTable::LOAD_OK);
    EXPECT_EQ(table.Get(1)->size(), 1u);
  }
  // A record without paper name counts in the checksum and raises
  // SerialNumberMax, but adds no paper.
  {
    // The highest serial number in this header is still 3, so the 900 expected below can come only
    // from the orphan record.
    FileSpec spec = ThreeRecords();
    spec.records.push_back(Rec{900, "", "orphan", {9}, {}, {}, {}});
    CPrintEnergyTable table;
    EXPECT_EQ(LoadBytes(table, FileBytes(spec)), CPrintEnergyTable::LOAD_OK);
    EXPECT_EQ(table.GetPaperNameListCount(), 2);
    EXPECT_EQ(table.Get_SerialNumberMax(), 900u);
    // The record was counted but not kept, so a lookup by its number finds nothing.
    EXPECT_EQ(table.GetPrintEnergyData(900), nullptr);
  }
  // Equal names merge in file order, even across other papers; a repeated
  // serial number is appended all the same.
  {
    // The repeated record follows kRec3, which belongs to A4. It must still join the first paper,
    // as its third record.
    FileSpec spec = ThreeRecords();
    Rec again = kRec1;
    again.ribbon = "AGAIN";
    spec.records.push_back(again);
    CPrintEnergyTable table;
    EXPECT_EQ(LoadBytes(table, FileBytes(spec)), CPrintEnergyTable::LOAD_OK);
    auto list = table.Get(0);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[2]->RibbonName, "AGAIN");
    EXPECT_EQ((*list)[2]->SerialNumber, 1u);
  }
  // A name filling its whole field has no terminator and does not run on into
  // the next field; names are not trimmed on reading.
  {
    // The ribbon field starts right after the 20 bytes of the paper name. Reading on to the next
    // zero byte would append the R to the name.
    FileSpec spec;
    const std::string twenty = kStdLabel + kStdLabel;  // 20 bytes
    spec.records = {Rec{5, twenty, "R", {}, {}, {}, {}}, Rec{6, " A4 ", "R", {}, {}, {}, {}}};
    CPrintEnergyTable table;
    EXPECT_EQ(LoadBytes(table, FileBytes(spec)), CPrintEnergyTable::LOAD_OK);
    EXPECT_EQ(table.GetPaperName(0), "標準ラベル標準ラベル");
    EXPECT_EQ(table.GetPaperName(1), " A4 ");
    EXPECT_EQ(table.Get_SerialNumberMax(), 6u);  // raised from 0 by the records
  }
  // Load adds to what the table holds.
  {
    // A4 exists before the load and keeps index 0, so the record of that name from the file joins
    // it and the other paper becomes the second.
    CPrintEnergyTable table;
    table.Add("A4");
    EXPECT_EQ(LoadBytes(table, FileBytes(ThreeRecords())), CPrintEnergyTable::LOAD_OK);
    ASSERT_EQ(table.GetPaperNameListCount(), 2);
    EXPECT_EQ(table.GetPaperName(0), "A4");
    EXPECT_EQ(table.Get(0)->size(), 1u);
  }
}

// A byte that starts no CP932 character shows as U+FFFD; an ASCII byte after
// a lead byte is read again, so a good character that follows is not lost.
TEST(EnergyFile, NamesThatAreNotCp932StillLoad) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  // 0x81 is a lead byte and a blank cannot follow it, so one mark stands for 0x81 and the blank is
  // kept. The last case is cut off after a lead byte: the whole character before it survives. The
  // second literal is split because B would otherwise be read as part of the hex escape.
  struct Case {
    std::string bytes;
    std::string name;
  } cases[] = {
      {"\xFF", bad},
      {"A\x81\x20"
       "B",
       "A" + bad + " B"},
      {"\x85\x41", bad + "A"},
      {"\x95\x57\x81", "標" + bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileSpec spec;
    // The same bytes go into both name fields, so paper and ribbon must be converted by the same
    // rules.
    spec.records = {Rec{1, c.bytes, c.bytes, {}, {}, {}, {}}};
    CPrintEnergyTable table;
    ASSERT_EQ(LoadBytes(table, FileBytes(spec)), CPrintEnergyTable::LOAD_OK);
    auto record = table.GetPrintEnergyData(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->PaperName, c.name);
    EXPECT_EQ(record->RibbonName, c.name);
    // Such a name cannot be written back as it was, so Save refuses it.
    energy_test::TempDir dir;
    // Save reports failure as 0. Writing the replacement mark would change the name for good, so
    // no file is made at all.
    EXPECT_EQ(table.Save(dir / "t.bin"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "t.bin"));
  }
}

TEST(EnergyFile, HeaderlessGeneration) {
  using energy_test::OldRec;
  // The older format has no header and one fixed size, so the records are padded with zeros up to
  // it. The padding reads as records with empty names, and the counts below show that those add no
  // paper.
  auto old_file = [](const std::vector<OldRec>& records) {
    std::string bytes;
    for (const OldRec& r : records) bytes += energy_test::OldRecordBytes(r);
    bytes.resize(energy::kOldFileSize, '\0');
    return bytes;
  };
  std::vector<OldRec> five;
  // The energies differ from one another within a record, so a swapped column or block shows up at
  // once. The last medium value is the record's index, which tells the five records apart.
  for (int i = 0; i < 5; ++i) {
    OldRec r;
    r.paper = "P" + std::to_string(i);
    r.high = {{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}};
    r.low = {{{11, 12, 13, 14, 15}, {16, 17, 18, 19, static_cast<std::int16_t>(-20)}}};
    r.medium = {{{21, 22, 23, 24, 25}, {26, 27, 28, 29, static_cast<std::int16_t>(i)}}};
    five.push_back(r);
  }
  std::vector<OldRec> repeated = five;
  // P1 comes a second time. Each old record yields two new ones, so that paper ends with 4 records
  // and the others with 2.
  repeated.push_back(five[1]);

  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    std::int32_t code;
    std::vector<std::size_t> records_per_paper;
  } cases[] = {
      {"missing", std::nullopt, CPrintEnergyTable::EACCESS, {}},
      {"empty", std::string(), CPrintEnergyTable::ESIZE, {}},
      {"1999 bytes", old_file(five).substr(0, 1999), CPrintEnergyTable::ESIZE, {}},
      {"2001 bytes", old_file(five) + "x", CPrintEnergyTable::ESIZE, {}},
      {"five papers", old_file(five), CPrintEnergyTable::LOAD_OK, {2, 2, 2, 2, 2}},
      {"repeated name", old_file(repeated), CPrintEnergyTable::LOAD_OK, {2, 4, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    energy_test::TempDir dir;
    if (c.bytes) energy_test::WriteBytes(dir / "old.bin", *c.bytes);
    CPrintEnergyTable table;
    // This format stores no revision, so the 7 must survive both a good and a failed load.
    table.Set_Revision(7);
    EXPECT_EQ(table.LoadByOldFormat(dir / "old.bin"), c.code);
    EXPECT_EQ(table.Get_Revision(), 7u);  // the header is left alone
    ASSERT_EQ(table.GetPaperNameListCount(), static_cast<int>(c.records_per_paper.size()));
    for (std::size_t p = 0; p < c.records_per_paper.size(); ++p) {
      EXPECT_EQ(table.GetPaperName(static_cast<int>(p)), "P" + std::to_string(p));
      EXPECT_EQ(table.Get(static_cast<int>(p))->size(), c.records_per_paper[p]);
    }
  }
  // Columns: High, Low, Medium per block in the file; block 2 in the second record.
  CPrintEnergyTable table;
  // The same bytes go through the loader that takes an image, to check the values themselves.
  ASSERT_EQ(table.LoadByOldFormatImage(old_file(five)), CPrintEnergyTable::LOAD_OK);
  auto list = table.Get(4);
  const auto& h1 = *(*list)[0];
  const auto& h2 = *(*list)[1];
  EXPECT_EQ(h1.RibbonName, "HEAD 1");
  EXPECT_EQ(h2.RibbonName, "HEAD 2");
  // The old records have no serial number. They stay at 0, the value that Save replaces with a new
  // number.
  EXPECT_EQ(h1.SerialNumber, 0u);
  EXPECT_EQ(h2.SerialNumber, 0u);
  EXPECT_EQ(h1.HighCont, (energy::EnergySet{1, 2, 3, 4, 5}));
  EXPECT_EQ(h1.LowCont, (energy::EnergySet{11, 12, 13, 14, 15}));
  EXPECT_EQ(h1.MediumCont, (energy::EnergySet{21, 22, 23, 24, 25}));
  EXPECT_EQ(h2.HighCont, (energy::EnergySet{6, 7, 8, 9, 10}));
  EXPECT_EQ(h2.LowCont, (energy::EnergySet{16, 17, 18, 19, -20}));
  EXPECT_EQ(h2.MediumCont, (energy::EnergySet{26, 27, 28, 29, 4}));
  // The old format has no fourth set, so it comes out as zeros.
  EXPECT_EQ(h2.ReserveCont, energy::EnergySet{});
}

// Save -> bytes identical to the file it came from; load again -> the same.
TEST(EnergyFile, SaveRoundTripIsByteIdentical) {
  for (std::int16_t version : {std::int16_t{3}, std::int16_t{2}}) {
    SCOPED_TRACE(version);
    FileSpec spec = ThreeRecords(version);
    CPrintEnergyTable table;
    ASSERT_EQ(LoadBytes(table, FileBytes(spec)), CPrintEnergyTable::LOAD_OK);
    energy_test::TempDir dir;
    ASSERT_EQ(table.Save(dir / "out.bin"), 1);
    const std::string saved = energy_test::ReadBytes(dir / "out.bin");
    // Save writes version 3 whatever was loaded, so the expected image is raised to 3 as well. For
    // a version 2 source the fourth set was never read, and zeros are expected in its place.
    spec.version = 3;
    if (version == 2) {
      for (Rec& r : spec.records) r.reserve = {};
    }
    // Comparing the whole file also covers the checksum, the revision and the highest serial
    // number.
    EXPECT_EQ(saved, FileBytes(spec));

    CPrintEnergyTable again;
    ASSERT_EQ(again.Load(dir / "out.bin"), CPrintEnergyTable::LOAD_OK);
    ASSERT_EQ(again.Save(dir / "again.bin"), 1);
    EXPECT_EQ(energy_test::ReadBytes(dir / "again.bin"), saved);
  }
}

TEST(EnergyFile, SaveNumbersNewRecords) {
  FileSpec spec;
  // The highest number is 7 although the records reach only 3, so new numbers must start at 8 and
  // not at 4.
  spec.serial_max = 7;
  // A serial number of 0 marks a record that has none yet. The record numbered 3 must keep its
  // number.
  spec.records = {Rec{0, "A4", "one", {}, {}, {}, {}}, Rec{3, "A4", "three", {}, {}, {}, {}},
                  Rec{0, "B5", "two", {}, {}, {}, {}}};
  CPrintEnergyTable table;
  ASSERT_EQ(table.LoadImage(FileBytes(spec)), CPrintEnergyTable::LOAD_OK);
  energy_test::TempDir dir;
  ASSERT_EQ(table.Save(dir / "t.bin"), 1);
  // The model keeps the numbers it handed out.
  EXPECT_EQ((*table.Get(0))[0]->SerialNumber, 8u);
  // Numbers are handed out paper by paper, in record order, so the B5 record follows the one in
  // A4.
  EXPECT_EQ((*table.Get(1))[0]->SerialNumber, 9u);
  EXPECT_EQ(table.Get_SerialNumberMax(), 9u);

  // The expected file is the same description with the new numbers filled in; the order of the
  // records does not change.
  spec.serial_max = 9;
  spec.records[0].serial = 8;
  spec.records[2].serial = 9;
  EXPECT_EQ(energy_test::ReadBytes(dir / "t.bin"), FileBytes(spec));
  CPrintEnergyTable loaded;
  EXPECT_EQ(loaded.Load(dir / "t.bin"), CPrintEnergyTable::LOAD_OK);
}

// Names are trimmed (U+3000 included) and written in CP932; a name that does
// not fit its field, or has no CP932 form, refuses the save: the model is not
// numbered and the old file stays as it was. So does a paper name of only
// blanks, which would be written empty and never load back.
TEST(EnergyFile, SaveNames) {
  const std::string ten_kanji = "標準ラベル標準ラベル";  // 20 bytes in CP932
  // The first and third cases stand on either side of the limit: ten characters of two bytes fill
  // the 20-byte field exactly and one more letter is too much. A ribbon name may be empty, a paper
  // name may not.
  struct Case {
    const char* name;
    std::string paper;
    std::string ribbon;
    std::optional<platform::Errc> error;
    std::string paper_bytes;  // on success
  } cases[] = {
      {"20 bytes", ten_kanji, "R", std::nullopt, kStdLabel + kStdLabel},
      {"ideographic spaces", "\u3000 標準ラベル\u3000", "R", std::nullopt, kStdLabel},
      {"21 bytes", ten_kanji + "A", "R", platform::Errc::kTooLong, ""},
      {"41-byte ribbon", "A4", std::string(41, 'r'), platform::Errc::kTooLong, ""},
      {"no CP932 form", "A4\U0001F600", "R", platform::Errc::kEncoding, ""},
      {"blank paper name", " \u3000 ", "R", platform::Errc::kInvalidInput, ""},
      {"empty paper name", "", "R", platform::Errc::kInvalidInput, ""},
      {"empty ribbon name", "A4", "", std::nullopt, "A4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    energy_test::TempDir dir;
    // A file is already in place, so a refused save can be seen to leave its content alone.
    energy_test::WriteBytes(dir / "t.bin", "old");
    CPrintEnergyTable table;
    auto record = std::make_shared<energy::CPrintEnergyData>();
    record->PaperName = c.paper;
    record->RibbonName = c.ribbon;
    // The list entry is called x, but the bytes checked below come from the record's own
    // PaperName, so that is the name Save writes.
    table.Add("x");
    table.Get(0)->push_back(record);
    auto saved = table.SaveFile(dir / "t.bin");
    if (c.error) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().code, *c.error);
      EXPECT_FALSE(saved.error().detail.empty());
      // Numbers must be given out after all names have passed. Otherwise a refused save would
      // leave the model changed.
      EXPECT_EQ(record->SerialNumber, 0u);
      EXPECT_EQ(energy_test::ReadBytes(dir / "t.bin"), "old");
    } else {
      ASSERT_TRUE(saved) << saved.error().detail;
      std::string bytes = energy_test::ReadBytes(dir / "t.bin");
      ASSERT_EQ(bytes.size(), energy::kHeadSize + energy::kRecordSize);
      // A record starts with its 4-byte serial number, and the 20-byte paper name follows.
      std::string field = bytes.substr(energy::kHeadSize + 4, 20);
      EXPECT_EQ(field.substr(0, c.paper_bytes.size()), c.paper_bytes);
      // What the name leaves free in its field must be zero. For a name of 20 bytes the search
      // starts at the end and finds nothing, which is also right.
      EXPECT_EQ(field.find_first_not_of('\0', c.paper_bytes.size()), std::string::npos);
      CPrintEnergyTable loaded;
      ASSERT_EQ(loaded.Load(dir / "t.bin"), CPrintEnergyTable::LOAD_OK);
      // The table's highest number was 0, so the one record got serial number 1.
      EXPECT_EQ(loaded.GetPrintEnergyData(1)->PaperName, std::string(energy::TrimName(c.paper)));
    }
  }
}

TEST(EnergyFile, SaveFailureLeavesTarget) {
  CPrintEnergyTable table;
  table.Add("A4");
  energy_test::TempDir dir;
  // The parent folder is missing, so the file cannot be created. The failure must come back as 0.
  EXPECT_EQ(table.Save(dir / "no such folder" / "t.bin"), 0);
  EXPECT_EQ(table.GetHead().VersionNum, 3);
}

TEST(EnergyFile, DefaultPathIsInTheProgramFolder) {
  // Stands in as the program folder for this test, so the calls without a path below do not touch
  // the sample table of the build.
  testing_support::ScratchProgramFolder dir;
  EXPECT_EQ(CPrintEnergyTable::DefaultPath(), dir / "PrintEnergyTable.bin");
  CPrintEnergyTable table;
  EXPECT_EQ(table.Load(), CPrintEnergyTable::EACCESS);
  table.Add("A4");
  // The paper has no records, and papers are stored only through their records. The file saved
  // next is a bare header, which still loads.
  ASSERT_EQ(table.Get(0)->size(), 0u);
  EXPECT_EQ(table.Save(), 1);
  CPrintEnergyTable loaded;
  EXPECT_EQ(loaded.Load(), CPrintEnergyTable::LOAD_OK);
  // ESIZE rather than EACCESS shows that a file was found at the default path. It is the one just
  // saved, which does not have the fixed size of the older format.
  EXPECT_EQ(loaded.LoadByOldFormat(), CPrintEnergyTable::ESIZE);
}

TEST(EnergyFile, CheckSumIsAPlainByteSum) {
  const unsigned char bytes[] = {0xFF, 0x01, 0x80, 0x80, 0x07};
  struct Case {
    // The lengths pick prefixes of the array. 0xFF + 0x01 gives 0x100, so the sum is wider than a
    // byte, and bytes from 0x80 up count as positive: two of them bring it to 0x200.
    std::size_t length;
    std::uint32_t sum;
  } cases[] = {{0, 0}, {1, 0xFF}, {2, 0x100}, {4, 0x200}, {5, 0x207}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(CPrintEnergyTable::Get_CheckSum(bytes, c.length), c.sum);
  }
  // The true sum is 5,100,000,000. Less 2^32 = 4,294,967,296 that leaves 805,032,704, which is
  // also what the cast in the expected value yields.
  std::vector<unsigned char> big(20'000'000, 0xFF);  // 5.1e9 in all: wraps
  EXPECT_EQ(CPrintEnergyTable::Get_CheckSum(big.data(), big.size()),
            static_cast<std::uint32_t>(20'000'000ull * 0xFF));
}

}  // namespace
