// The condition file as the colour window reads and writes it, the save's
// atomicity against the real converter, and the separation preview's counts
// and drawing against the converter's reference kernel.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

#include "converter/client.h"
#include "converter/kernels.h"
#include "platform/profile.h"
#include "support/scratch_folder.h"
#include "ui/colour/conditions.h"
#include "ui/colour/separation.h"

namespace {

namespace fs = std::filesystem;
using colour::Conditions;

class Folder : public ::testing::Test {
 protected:
  void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string Read(const fs::path& file) { return platform::ReadFile(file).value_or("<none>"); }
  fs::path File() const { return dir_ / "PrintingCondition.dat"; }
  testing_support::ScratchFolder scratch_{"colour_model"};
  fs::path dir_ = scratch_.path();
};

// Conditions with one key changed, for the table.
Conditions With(int head, int key, int32_t value) {
  // Head 0 is [HEAD1] and head 1 is [HEAD2]; the keys run R_MIN, R_MAX, G_MIN, G_MAX, B_MIN,
  // B_MAX. With(1, 5, 0) is therefore B_MAX=0 in [HEAD2], with the defaults everywhere else.
  Conditions c;
  c.windows[size_t(head)][size_t(key)] = value;
  return c;
}
// The windows stay at their defaults. As thinning defaults to true and swap to false,
// WithOptions(true, true) differs from a default record in swap alone.
Conditions WithOptions(bool thinning, bool swap) {
  Conditions c;
  c.thinning = thinning;
  c.swap = swap;
  return c;
}

// Fixes how LoadConditions treats each kind of value: a number outside 0..255 or an empty value
// gives the key's default, while text with no leading number counts as 0. The two switches follow
// the same pattern with 0 and 1 as their range.
TEST_F(Folder, ReadingRules) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    Conditions expected;
  };
  const Case cases[] = {
      {"no file", std::nullopt, Conditions{}},
      {"empty file", "", Conditions{}},
      {"255 is kept", "[HEAD1]\nR_MIN=255\n", With(0, 0, 255)},
      {"0 is kept", "[HEAD2]\nB_MAX=0\n", With(1, 5, 0)},
      {"300 falls back", "[HEAD1]\nR_MIN=300\n", Conditions{}},
      {"256 falls back", "[HEAD1]\nR_MIN=256\n", Conditions{}},
      {"-5 falls back", "[HEAD1]\nR_MIN=-5\n", Conditions{}},
      {"abc reads 0", "[HEAD1]\nR_MIN=abc\n", With(0, 0, 0)},
      {"empty value falls back", "[HEAD1]\nR_MIN=\n", Conditions{}},
      {"leading number", "[HEAD1]\nG_MAX= 12px \n", With(0, 3, 12)},
      {"huge number falls back", "[HEAD1]\nR_MIN=99999999999999999999\n", Conditions{}},
      {"names without case", "[head2]\nr_max=7\r\n", With(1, 1, 7)},
      {"other section ignored", "[HEAD3]\nR_MIN=1\n", Conditions{}},
      {"THINNING 2 keeps default", "[COMMON]\nTHINNING=2\n", Conditions{}},
      {"THINNING 0", "[COMMON]\nTHINNING=0\n", WithOptions(false, false)},
      {"SWAP 1", "[COMMON]\nSWAP=1\n", WithOptions(true, true)},
      {"SWAP -1 keeps default", "[COMMON]\nSWAP=-1\n", Conditions{}},
      {"SWAP abc reads 0", "[COMMON]\nSWAP=abc\nTHINNING=abc\n", WithOptions(false, false)},
      {"folder in its place", std::nullopt, Conditions{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left. Without it the last case would try to create its folder
    // over the file written for "SWAP abc reads 0".
    fs::remove_all(File());
    if (c.file) Write(File(), *c.file);
    // This case has no text to write, so it is picked out by its name. A folder at the path exists
    // but cannot be read as a file, and loading must still give the defaults.
    if (std::string(c.name) == "folder in its place") fs::create_directory(File());
    EXPECT_EQ(colour::LoadConditions(File()), c.expected);
  }
}

TEST(Defaults, AreThoseOfTheConverter) {
  // These bounds are literals, so a change of the defaults has to be carried over here by hand.
  const converter::Windows windows = converter::Windows{converter::Window{100, 255, 0, 150, 0, 150},
                                                        converter::Window{0, 99, 0, 255, 0, 255}};
  const Conditions c;
  for (int head = 0; head < 2; ++head) {
    const converter::Window& w = head == 0 ? windows.head1 : windows.head2;
    // Puts the named bounds into the key order of Conditions::windows, minimum before maximum for
    // each channel, so that one index serves both sides.
    const int32_t expected[] = {w.r_min, w.r_max, w.g_min, w.g_max, w.b_min, w.b_max};
    for (int key = 0; key < 6; ++key)
      EXPECT_EQ(c.windows[size_t(head)][size_t(key)], expected[key]);
  }
  EXPECT_TRUE(c.thinning);
  EXPECT_FALSE(c.swap);
}

// With no file to start from, a save writes all 14 keys, defaults included, with CRLF line ends.
TEST_F(Folder, FirstSaveWritesEveryKeyInOrder) {
  ASSERT_TRUE(colour::SaveConditions(File(), Conditions{}));
  EXPECT_EQ(Read(File()),
            "[HEAD1]\r\nR_MIN=100\r\nR_MAX=255\r\nG_MIN=0\r\nG_MAX=150\r\nB_MIN=0\r\nB_MAX=150\r\n"
            "[HEAD2]\r\nR_MIN=0\r\nR_MAX=99\r\nG_MIN=0\r\nG_MAX=255\r\nB_MIN=0\r\nB_MAX=255\r\n"
            "[COMMON]\r\nTHINNING=1\r\nSWAP=0\r\n");
}

// A save edits the existing text: a key found is changed where it stands and keeps its spelling, a
// missing key goes to the end of its section, and a missing section goes to the end of the file.
// Comments, foreign sections and foreign keys stay.
TEST_F(Folder, LaterSavesReplaceInPlaceAndKeepTheRest) {
  Write(File(),
        "; kept\r\n[Other]\r\nX=1\r\n[head2]\r\nr_max=12\r\nNote=kept\r\n[COMMON]\r\n"
        "THINNING=0\r\n");
  Conditions c = colour::LoadConditions(File());
  EXPECT_FALSE(c.thinning);  // read 0 is written back as 0
  // R_MAX of [HEAD2]: the file's 12 becomes 98 behind the lower-case name "r_max" already there.
  c.windows[1][1] = 98;
  // The file has no [HEAD1], so this value appears in a new section after [COMMON].
  c.windows[0][0] = 5;
  ASSERT_TRUE(colour::SaveConditions(File(), c));
  EXPECT_EQ(Read(File()),
            "; kept\r\n[Other]\r\nX=1\r\n"
            "[head2]\r\nr_max=98\r\nNote=kept\r\nR_MIN=0\r\nG_MIN=0\r\nG_MAX=255\r\nB_MIN=0\r\n"
            "B_MAX=255\r\n"
            "[COMMON]\r\nTHINNING=0\r\nSWAP=0\r\n"
            "[HEAD1]\r\nR_MIN=5\r\nR_MAX=255\r\nG_MIN=0\r\nG_MAX=150\r\nB_MIN=0\r\nB_MAX=150\r\n");
  EXPECT_EQ(colour::LoadConditions(File()), c);
}

// Writing a new file over the path would turn the link into a plain file and leave its target old.
// The test therefore checks both that the link survives and that the target holds the new value.
TEST_F(Folder, SaveFollowsALink) {
  fs::create_directory(dir_ / "etc");
  Write(dir_ / "etc" / "PrintingCondition.dat", "[HEAD1]\nR_MIN=1\n");
  fs::create_symlink(dir_ / "etc" / "PrintingCondition.dat", File());
  // The folder that matters for a save is that of the link's target, not the one the link lies in.
  EXPECT_EQ(colour::SaveFolder(File()), dir_ / "etc");
  ASSERT_TRUE(colour::SaveConditions(File(), With(0, 0, 77)));
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(colour::LoadConditions(dir_ / "etc" / "PrintingCondition.dat"), With(0, 0, 77));
}

TEST_F(Folder, FailedSavesAreReportedAndChangeNothing) {
  // An existing file that cannot be read (a folder here) is not replaced.
  fs::create_directory(File());
  auto saved = colour::SaveConditions(File(), Conditions{});
  ASSERT_FALSE(saved);
  // The message has to name the file, so that the user can tell which path failed.
  EXPECT_NE(saved.error().detail.find(File().string()), std::string::npos) << saved.error().detail;
  EXPECT_TRUE(fs::is_directory(File()));

  // A folder that cannot take files (even for root: it is a plain file).
  Write(dir_ / "plain", "x");
  const fs::path inside = dir_ / "plain" / "PrintingCondition.dat";
  EXPECT_FALSE(colour::SaveConditions(inside, Conditions{}));
  // The writability check and the save must agree: both refuse this path, while the real folder
  // below passes.
  EXPECT_FALSE(colour::FolderWritable(colour::SaveFolder(inside)));
  EXPECT_TRUE(colour::FolderWritable(dir_));
}

TEST(EmptyWindows, NamesEveryChannelWithMinimumAboveMaximum) {
  Conditions c;
  EXPECT_TRUE(colour::FindEmptyWindows(c).empty());
  c.windows[0][2] = 151;  // G_MIN above G_MAX 150
  c.windows[1][0] = 100;  // R_MIN above R_MAX 99
  c.windows[1][5] = 0;    // B_MAX 0 with B_MIN 0: still sound
  // Each entry is head and channel, the channel being the key index divided by two: key 2 is
  // channel 1 (green), key 0 is channel 0 (red). The comparison also fixes the order, head 0
  // first.
  const std::vector<colour::EmptyWindow> expected = {{0, 1}, {1, 0}};
  EXPECT_EQ(colour::FindEmptyWindows(c), expected);
}

// Library fixture: a copy of the real libTCX_x64.so in the test's folder, so
// that its condition file is the test's.
class WithLibrary : public Folder {
 protected:
  void SetUp() override {
    // The base must run first: it wipes and creates dir_, and the copy needs that folder to exist.
    Folder::SetUp();
    fs::copy_file(TCX_LIBRARY_FILE, dir_ / "libTCX_x64.so");
  }
};

// Flattens the planes into one vector, for each y the row of block 0 and then that of block 1, so
// that two conversions compare with ==. The bytes are copied because callers pass a temporary that
// is gone after the statement.
std::vector<uint8_t> PlaneBytes(const converter::Planes& planes) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < planes.height(); ++y) {
    for (int block = 0; block < 2; ++block) {
      const uint8_t* row = planes.Row(y, block);
      bytes.insert(bytes.end(), row, row + planes.bytes_per_row());
    }
  }
  return bytes;
}

// First records the planes of both pure sets, then proves that each single-bound mix would be
// noticed, and only then lets one thread convert while this one keeps saving a and b in turn.
TEST_F(WithLibrary, ConversionDuringSavesSeesOldOrNewWindowsNeverAMix) {
  // Two sets that differ in every one of the twelve bounds; on random pixels
  // around those bounds any mix of the two gives planes unlike both.
  Conditions a, b;
  a.windows = {{{10, 200, 20, 210, 30, 220}, {40, 230, 50, 240, 60, 250}}};
  b.windows = {{{11, 201, 21, 211, 31, 221}, {41, 231, 51, 241, 61, 251}}};
  constexpr uint32_t kWidth = 64, kHeight = 64;
  // The fixed seed gives the same pixels on each run of a build, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<int> values;
  // Collects the 24 bounds of both sets as the sole byte values of the image. Pixels then lie
  // where the sets disagree: red 10 is inside a's 10..200 but outside b's 11..201.
  for (const auto& set : {a, b}) {
    for (const auto& window : set.windows)
      values.insert(values.end(), window.begin(), window.end());
  }
  std::vector<uint8_t> pixels(size_t{kWidth} * 3 * kHeight);
  std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
  for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(values[pick(random)]);
  const RasterImage input{pixels.data(), kWidth, kHeight, 1};

  auto client = converter::Client::Open(dir_ / "libTCX_x64.so");
  ASSERT_TRUE(client) << client.error().detail;
  // The client must take its conditions from the copy's folder; otherwise the saves below would
  // not reach it.
  ASSERT_EQ((*client)->condition_file(), File());
  // Saves a set and converts with the client already open, so the conversion has to pick up the
  // new file without a reopen.
  auto planes_of = [&](const Conditions& c) {
    EXPECT_TRUE(colour::SaveConditions(File(), c));
    return PlaneBytes((*client)->Convert(input).value());
  };
  const std::vector<uint8_t> planes_a = planes_of(a), planes_b = planes_of(b);
  ASSERT_NE(planes_a, planes_b);
  // Every single-key mix differs from both pure sets, so a torn save shows.
  for (size_t head = 0; head < 2; ++head) {
    for (size_t key = 0; key < 6; ++key) {
      // Starts from a and takes one bound of b, which makes twelve mixes over the two loops.
      Conditions mix = a;
      mix.windows[head][key] = b.windows[head][key];
      const std::vector<uint8_t> planes_mix = planes_of(mix);
      EXPECT_NE(planes_mix, planes_a) << head << "," << key;
      EXPECT_NE(planes_mix, planes_b) << head << "," << key;
    }
  }

  // The loop above left its last mix in the file. Without this save the thread could read that mix
  // first and count it as a torn save.
  ASSERT_TRUE(colour::SaveConditions(File(), a));
  std::atomic<bool> stop{false};
  std::atomic<int> seen_a{0}, seen_b{0}, mixed{0};
  std::thread converting([&] {
    // The thread opens a client of its own, so no client object is used by two threads.
    auto reader = converter::Client::Open(dir_ / "libTCX_x64.so");
    while (!stop.load()) {
      const std::vector<uint8_t> planes = PlaneBytes((*reader)->Convert(input).value());
      if (planes == planes_a) {
        ++seen_a;
      } else if (planes == planes_b) {
        ++seen_b;
      } else {
        // Planes like neither set count here, whatever the cause: half a file, a mix of keys, or
        // the defaults of a file briefly absent.
        ++mixed;
      }
    }
  });
  // Saves until the converter has met both sets a few times (bounded).
  for (int i = 0; i < 4000 && (seen_a < 20 || seen_b < 20); ++i) {
    ASSERT_TRUE(colour::SaveConditions(File(), i % 2 == 0 ? a : b));
  }
  // Has to come before the join, since the thread leaves its loop only on this flag.
  stop = true;
  converting.join();
  EXPECT_EQ(mixed.load(), 0);
  // Without these two checks, mixed == 0 would also hold for a thread that never converted or met
  // just one set.
  EXPECT_GT(seen_a.load(), 0);
  EXPECT_GT(seen_b.load(), 0);
}

// The preview against the converter's portable reference kernel.
struct Reference {
  std::vector<int> classes;  // per pixel: 0 paper, 1 block 1, 2 block 2, 3 both, 4 lost
  converter::SeparationCounts counts;
};
// Converts the image with ConvertScalar and reads each pixel's class back from the two planes. The
// image must be in Format_RGB888, because its bytes are handed over as they lie, and the bounds
// must be 0..255, because the cast to uint8_t would turn 256 into 0.
Reference ReferenceOf(const QImage& rgb, const Conditions& c) {
  auto window = [&](size_t head) {
    const auto& w = c.windows[head];
    return converter::Window{uint8_t(w[0]), uint8_t(w[1]), uint8_t(w[2]),
                             uint8_t(w[3]), uint8_t(w[4]), uint8_t(w[5])};
  };
  const converter::Windows windows{window(0), window(1)};
  const auto width = static_cast<uint32_t>(rgb.width()),
             height = static_cast<uint32_t>(rgb.height());
  // Eight pixels go into a byte, rounded up: a width of 11 needs 2 bytes, a width of 70 needs 9.
  const size_t bytes = (width + 7) / 8;
  // The planes are interleaved by row: row y of block 1 is at 2 * y * bytes and that of block 2
  // directly after it.
  std::vector<uint8_t> planes(2 * bytes * height);
  // QImage pads scan lines to a multiple of four bytes, so the stride is bytesPerLine(): 36 for 11
  // pixels, not 33.
  converter::ConvertScalar(
      converter::Raster{rgb.constBits(), width, height, size_t(rgb.bytesPerLine()), false}, windows,
      planes.data(), bytes);
  Reference r;
  r.counts.total = uint64_t{width} * height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is bit 5 of the row's second byte.
      const bool in1 = (planes[2 * y * bytes + x / 8] >> (7 - x % 8)) & 1;
      const bool in2 = (planes[(2 * y + 1) * bytes + x / 8] >> (7 - x % 8)) & 1;
      const QRgb p = rgb.pixel(int(x), int(y));
      const bool paper = qRed(p) >= 240 && qGreen(p) >= 240 && qBlue(p) >= 240;
      // Being printed goes before being near white. Only a pixel in neither block is split into
      // paper and lost, so a white pixel inside a window still counts for its block.
      int cls = in1 && in2 ? 3 : in1 ? 1 : in2 ? 2 : paper ? 0 : 4;
      r.classes.push_back(cls);
      r.counts.both += cls == 3;
      r.counts.only_block1 += cls == 1;
      r.counts.only_block2 += cls == 2;
      // Lost pixels are counted here as well as under lost, so both, only_block1, only_block2 and
      // neither add up to the total.
      r.counts.neither += cls == 0 || cls == 4;
      r.counts.lost += cls == 4;
    }
  }
  return r;
}

TEST_F(WithLibrary, PreviewMatchesTheReferencePlanes) {
  auto separation = colour::Separation::Create(dir_ / "libTCX_x64.so");
  ASSERT_TRUE(separation) << separation.error().detail;
  // Refers into the object that separation owns, so separation has to stay alive as long as
  // preview is used.
  colour::Separation& preview = **separation;

  // A fixed 11 x 3 image (a width with a tail) of every kind of pixel, then
  // random images at random windows.
  QImage fixed(11, 3, QImage::Format_RGB888);
  // The kinds sit at edges: green 150 is the last value block 1 takes and 151 the first it
  // refuses, and red 239 just misses the paper limit of 240.
  const QRgb kinds[] = {qRgb(200, 50, 50),   qRgb(99, 0, 0),      qRgb(255, 255, 255),
                        qRgb(100, 150, 150), qRgb(100, 151, 0),   qRgb(0, 0, 0),
                        qRgb(245, 245, 245), qRgb(200, 200, 200), qRgb(239, 255, 255)};
  for (int i = 0; i < 33; ++i) fixed.setPixel(i % 11, i / 11, kinds[i % 9]);
  Conditions both = Conditions{};
  // The default red ranges, 100..255 and 0..99, never overlap, so "both" cannot occur with them.
  // Here (200,50,50) falls into both blocks.
  both.windows[1] = {0, 255, 0, 255, 0, 120};  // block 2 also takes what is dark in blue
  std::vector<std::pair<QImage, Conditions>> runs = {{fixed, Conditions{}}, {fixed, both}};
  std::mt19937 random(3);
  std::uniform_int_distribution<int> any(0, 255);
  for (int run = 0; run < 6; ++run) {
    QImage image(1 + any(random) % 70, 1 + any(random) % 9, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        image.setPixel(x, y, qRgb(any(random), any(random), any(random)));
      }
    }
    Conditions c;
    for (auto& window : c.windows) {
      for (size_t k = 0; k < 6; k += 2) {
        window[k] = any(random);
        // The maximum is the minimum plus a random amount, capped at 255, so no window is empty:
        // 200 plus 100 gives 200..255.
        window[k + 1] = std::min(255, window[k] + any(random));
      }
    }
    runs.emplace_back(image, c);
  }

  for (size_t run = 0; run < runs.size(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const auto& [image, conditions] = runs[run];
    // One Separation takes the images in turn, at changing sizes, so anything left over from the
    // image before would show as a difference.
    ASSERT_TRUE(preview.SetImage(image));
    ASSERT_TRUE(preview.Update(conditions));
    const Reference expected = ReferenceOf(image, conditions);
    EXPECT_EQ(preview.counts(), expected.counts);
    // Indexed by the class numbers of Reference, 0 paper to 4 lost, so the order here must follow
    // them.
    const QRgb colours[] = {colour::kPaperColour, colour::kBlock1Colour, colour::kBlock2Colour,
                            colour::kBothColour, colour::kLostColour};
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        ASSERT_EQ(preview.preview().pixel(x, y),
                  colours[expected.classes[size_t(y * image.width() + x)]])
            << x << "," << y;
      }
    }
  }
  // The fixed image's counts, spelled out once.
  ASSERT_TRUE(preview.SetImage(fixed));
  ASSERT_TRUE(preview.Update(Conditions{}));
  // The 9 kinds in turn, the first six four times, the rest three times.
  // Block 1: (200,50,50) (100,150,150); block 2: (99,0,0) (0,0,0); neither:
  // white and (245,245,245) as paper, the rest lost.
  EXPECT_EQ(preview.counts().only_block1 + preview.counts().only_block2, 16u);
  // Kind 4 occurs four times, kinds 7 and 8 three times each: 4 + 3 + 3 = 10.
  EXPECT_EQ(preview.counts().lost, 10u);  // (100,151,0) (200,200,200) (239,255,255)
  EXPECT_EQ(preview.counts().total, 33u);

  // Drawn as printed: lost pixels as paper.
  preview.SetShowLost(false);
  // The conditions equal those of the last Update, so the picture has to change through the switch
  // alone.
  ASSERT_TRUE(preview.Update(Conditions{}));
  EXPECT_EQ(preview.preview().pixel(7, 0), colour::kPaperColour);  // (200,200,200)
}

TEST_F(WithLibrary, PreviewUsesUnsavedWindowsAndLeavesTheFileAlone) {
  // With this saved limit just the black pixel would fall into block 2, so a count of 2 below
  // shows that the file was not consulted.
  Write(File(), "[HEAD2]\r\nR_MAX=0\r\n");
  auto separation = colour::Separation::Create(dir_ / "libTCX_x64.so");
  ASSERT_TRUE(separation) << separation.error().detail;
  QImage image(2, 1, QImage::Format_RGB888);
  image.setPixel(0, 0, qRgb(99, 0, 0));
  image.setPixel(1, 0, qRgb(0, 0, 0));
  ASSERT_TRUE((*separation)->SetImage(image));
  ASSERT_TRUE((*separation)->Update(Conditions{}));
  EXPECT_EQ((*separation)->counts().only_block2, 2u);  // the saved R_MAX=0 is not used
  // The same limit, now passed in memory: red 99 is above 0 and below block 1's 100, so that pixel
  // is lost while black stays in block 2.
  ASSERT_TRUE((*separation)->Update(With(1, 1, 0)));
  EXPECT_EQ((*separation)->counts().only_block2, 1u);
  EXPECT_EQ((*separation)->counts().lost, 1u);
  EXPECT_EQ(Read(File()), "[HEAD2]\r\nR_MAX=0\r\n");
}

TEST_F(WithLibrary, TransparentPixelsArePaperAndOversizedImagesAreRefused) {
  auto separation = colour::Separation::Create(dir_ / "libTCX_x64.so");
  ASSERT_TRUE(separation);
  QImage image(2, 1, QImage::Format_ARGB32);
  // Both pixels are black and differ in alpha alone. If alpha were ignored, the first would also
  // land in block 2.
  image.setPixel(0, 0, qRgba(0, 0, 0, 0));
  image.setPixel(1, 0, qRgba(0, 0, 0, 255));
  ASSERT_TRUE((*separation)->SetImage(image));
  ASSERT_TRUE((*separation)->Update(Conditions{}));
  EXPECT_EQ((*separation)->counts().neither, 1u);
  EXPECT_EQ((*separation)->counts().lost, 0u);
  EXPECT_EQ((*separation)->counts().only_block2, 1u);

  EXPECT_FALSE((*separation)->SetImage(QImage()));
  EXPECT_FALSE(converter::PlanesFit(0, 1));
  EXPECT_FALSE(converter::PlanesFit(1u << 31, 8));  // 2^32 bytes of planes
  // Each row takes 2^28 bytes per block, so 7 rows of two blocks are 14 * 2^28 bytes, under the
  // 2^32 that 8 rows reach.
  EXPECT_TRUE(converter::PlanesFit(1u << 31, 7));
  EXPECT_EQ((*separation)->image_size(), QSize(2, 1));  // the refused one left it
}

TEST(Client, ErrorsNameTheLibrary) {
  auto missing = converter::Client::OpenPrivate("/nonexistent/libTCX_x64.so");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().detail.find("/nonexistent/libTCX_x64.so"), std::string::npos);
  // Opening the library in place works, so the refusal below comes from SetConditions and not from
  // a failed load.
  auto in_place = converter::Client::Open(TCX_LIBRARY_FILE);
  ASSERT_TRUE(in_place);
  EXPECT_FALSE((*in_place)->SetConditions("[HEAD1]\n"));  // never the installed file
}

}  // namespace
