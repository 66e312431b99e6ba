// tessera-cli convert, run as a program on small images.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own program folder with the library and a 3x2 input image, and runs the real
// command line program there. Tests compare the exit status, the two output streams and the files
// left behind.
class ConvertCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test folder plays the program folder, with the library in it.
    fs::copy_file(TCX_LIBRARY_FILE, dir_ / "libTCX_x64.so");
    // Row 0: (200,50,50) block 1, (99,0,0) block 2, white neither.
    // Row 1: (100,150,150) block 1, (100,151,0) neither, black block 2.
    const unsigned char pixels[] = {200, 50,  50,  99,  0,   0, 255, 255, 255,
                                    100, 150, 150, 100, 151, 0, 0,   0,   0};
    // Binary mode matters, as the pixels are raw bytes: 18 of them, three for each of the six
    // pixels, after an 11-byte header.
    std::ofstream ppm(dir_ / "in.ppm", std::ios::binary);
    ppm << "P6\n3 2\n255\n";
    ppm.write(reinterpret_cast<const char*>(pixels), sizeof pixels);
  }
  // Runs tessera-cli convert in the test's program folder.
  int Run(const std::string& arguments, std::string* out = nullptr) {
    // The arguments go through a shell, so file names have to be quoted; Path does that.
    auto run =
        testing_support::RunShell("'" + std::string(TESSERA_CLI_FILE) + "' convert " + arguments);
    if (out != nullptr) *out = run.out;
    // Replaced by each run, so a test must check or copy it before running the program again.
    err_ = run.err;
    return run.status;
  }
  std::string Read(const std::string& name) { return dir_.Read(name); }
  // Gives the absolute path in single quotes, ready for the shell. The name itself must not
  // contain a single quote.
  std::string Path(const std::string& name) { return "'" + (dir_ / name).string() + "'"; }
  void Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next run starts. An existing file is truncated first.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // The input image in another format, as Qt writes it.
  std::string Encoded(const char* format) {
    QImage image(QString::fromStdString((dir_ / "in.ppm").string()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns a string.
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    // The size is passed explicitly, since encoded images contain zero bytes that would end a C
    // string early.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  testing_support::ScratchProgramFolder dir_;
  std::string err_;  // the last run's standard error
};

TEST_F(ConvertCommand, PlanesCountsAndPreview) {
  std::string out;
  ASSERT_EQ(Run(Path("in.ppm") + " --plane1 " + Path("1.pbm") + " --plane2 " + Path("2.pbm") +
                    " --preview " + Path("preview.png"),
                &out),
            0);
  // Each PBM row starts in a new byte with the leftmost pixel in the highest bit. Block 1 has the
  // first pixel of both rows, 1000 0000, hence 80 twice. The length of 9 is the 7-byte header plus
  // one byte per row.
  EXPECT_EQ(Read("1.pbm"), std::string("P4\n3 2\n\x80\x80", 9));
  // Block 2 has the second pixel of row 0, 0100 0000, and the third of row 1, 0010 0000.
  EXPECT_EQ(Read("2.pbm"), std::string("P4\n3 2\n\x40\x20", 9));
  // The folder holds no condition file in this test, and the output has to say that defaults were
  // used.
  EXPECT_NE(out.find("(missing: defaults)"), std::string::npos) << out;
  EXPECT_NE(out.find("plane1: 2\nplane2: 2\nboth: 0\nneither: 2\n"), std::string::npos) << out;

  QImage preview(QString::fromStdString((dir_ / "preview.png").string()));
  ASSERT_FALSE(preview.isNull());
  // The preview paints block 1 red, block 2 black and pixels in neither white.
  const QRgb expected[2][3] = {{qRgb(255, 0, 0), qRgb(0, 0, 0), qRgb(255, 255, 255)},
                               {qRgb(255, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0)}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(preview.pixel(x, y), expected[y][x]) << x << "," << y;
  }
}

TEST_F(ConvertCommand, ConditionFilesOrderAndPng) {
  // Block 2 takes every pixel, so block 1's two are in both.
  std::ofstream(dir_ / "wide.dat") << "[HEAD2]\r\nR_MAX=255\r\n";
  std::string out;
  ASSERT_EQ(
      Run(Path("in.ppm") + " --order bgr --conditions " + Path("wide.dat") + " --plane1 " +
              Path("1.png") + " --plane2 " + Path("2.pbm") + " --preview " + Path("preview.png"),
          &out),
      0);
  // The planes overlap here, so the counts add up as 2 + 6 - 2 = 6 pixels, with none left over.
  EXPECT_NE(out.find("plane1: 2\nplane2: 6\nboth: 2\nneither: 0\n"), std::string::npos) << out;
  // E0 is 1110 0000: all three pixels of the row are set and the five padding bits stay clear.
  EXPECT_EQ(Read("2.pbm"), std::string("P4\n3 2\n\xE0\xE0", 9));
  QImage plane1(QString::fromStdString((dir_ / "1.png").string()));
  ASSERT_FALSE(plane1.isNull());
  EXPECT_EQ(plane1.pixel(0, 0), qRgb(0, 0, 0));  // set pixels are black
  EXPECT_EQ(plane1.pixel(1, 0), qRgb(255, 255, 255));
  QImage preview(QString::fromStdString((dir_ / "preview.png").string()));
  // A pixel in both blocks gets its own colour, distinct from the red and black of the single
  // blocks.
  EXPECT_EQ(preview.pixel(0, 0), qRgb(128, 0, 128));

  // The same file as the program folder's condition file.
  fs::copy_file(dir_ / "wide.dat", dir_ / "PrintingCondition.dat");
  // No --conditions this time, so the wide rule can come just from the file in the program folder.
  // The second plane gets a new name to keep 2.pbm from the first run for the comparison.
  ASSERT_EQ(Run(Path("in.ppm") + " --plane1 " + Path("1.pbm") + " --plane2 " + Path("3.pbm"), &out),
            0);
  EXPECT_EQ(Read("3.pbm"), Read("2.pbm"));
}

TEST_F(ConvertCommand, CountsAsTextAndJson) {
  // Block 2 only for red 0: (99,0,0) and (100,151,0) drop into neither
  // although not white; the black pixel stays in block 2.
  std::ofstream(dir_ / "narrow.dat") << "[HEAD2]\r\nR_MAX=0\r\n";
  std::string out;
  ASSERT_EQ(Run(Path("in.ppm") + " --preview " + Path("p.png") + " --conditions " +
                    Path("narrow.dat") + " --counts",
                &out),
            0);
  // Shares are of all six pixels: 2/6, 1/6, 0/6 and 3/6. Of the three in neither one is white,
  // which leaves two for the last line.
  EXPECT_NE(out.find("block1 only: 2 (33.3%)\nblock2 only: 1 (16.7%)\nboth: 0 (0.0%)\n"
                     "neither: 3 (50.0%)\nnot white in neither: 2 (33.3%)\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::exists(dir_ / "p.png"));
  // Runs without the narrow file, so the default rules apply again: block 2 regains (99,0,0), and
  // (100,151,0) is the one coloured pixel in neither.
  ASSERT_EQ(Run(Path("in.ppm") + " --counts --json", &out), 0);
  // The strings include the line breaks, the indentation and the closing brace, so a change to the
  // order of the keys or the layout of the JSON fails here too.
  EXPECT_NE(out.find("\"conditionsMissing\": true"), std::string::npos) << out;
  EXPECT_NE(out.find("\"pixels\": 6,\n  \"block1Only\": 2,\n  \"block2Only\": 2,\n  \"both\": 0,\n"
                     "  \"neither\": 2,\n  \"notWhiteInNeither\": 1\n}"),
            std::string::npos)
      << out;
}

// A condition file that is there but is no file (a FIFO, a device, a
// folder) gives the defaults, as in the library, and is named for what it
// is: a technician looking for a missing file would find one.
TEST_F(ConvertCommand, ConditionFileThatIsNoFileIsNamedAsSuch) {
  const fs::path conditions = dir_ / "PrintingCondition.dat";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* what;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(conditions.c_str(), 0600), 0); }, "it is a FIFO"},
      {"device", [&] { fs::create_symlink("/dev/null", conditions); }, "it is a device"},
      {"folder", [&] { fs::create_directory(conditions); }, "it is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(conditions);
    c.make();
    std::string out;
    ASSERT_EQ(
        Run(Path("in.ppm") + " --plane1 " + Path("1.pbm") + " --plane2 " + Path("2.pbm"), &out), 0)
        << err_;
    EXPECT_NE(out.find(std::string(" (not read, ") + c.what + ": defaults)\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("missing"), std::string::npos) << out;
    EXPECT_EQ(Read("1.pbm"), std::string("P4\n3 2\n\x80\x80", 9));  // the default windows
    ASSERT_EQ(Run(Path("in.ppm") + " --counts --json", &out), 0) << err_;
    EXPECT_NE(out.find("\"conditionsMissing\": false"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("\"conditionsNotRead\": \"") + c.what + "\""), std::string::npos)
        << out;
    // Named with --conditions, it is refused with the same words.
    EXPECT_EQ(Run(Path("in.ppm") + " --conditions " + Path("PrintingCondition.dat") + " --plane1 " +
                  Path("1.pbm") + " --plane2 " + Path("2.pbm")),
              1);
    EXPECT_NE(err_.find(c.what), std::string::npos) << err_;
  }
}

TEST_F(ConvertCommand, RefusalsAndUsage) {
  std::ofstream(dir_ / "bad.png") << "not an image";
  // Status 2 stands for a command line that is refused as such, status 1 for a well-formed one
  // whose files cannot be read, found or written.
  struct Case {
    const char* name;
    std::string arguments;
    int code;
  } cases[] = {
      {"no output", Path("in.ppm"), 2},
      {"one plane only", Path("in.ppm") + " --plane1 x.pbm", 2},
      {"json without counts", Path("in.ppm") + " --preview p.png --json", 2},
      {"unknown plane format", Path("in.ppm") + " --plane1 x.jpg --plane2 y.pbm", 2},
      {"bad order", Path("in.ppm") + " --order grb --plane1 x.pbm --plane2 y.pbm", 2},
      {"unknown option", Path("in.ppm") + " --fast --plane1 x.pbm --plane2 y.pbm", 2},
      {"not an image", Path("bad.png") + " --plane1 x.pbm --plane2 y.pbm", 1},
      {"missing conditions",
       Path("in.ppm") + " --conditions " + Path("none.dat") + " --plane1 x.pbm --plane2 y.pbm", 1},
      {"unwritable plane", Path("in.ppm") + " --plane1 /nonexistent/x.pbm --plane2 y.pbm", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.arguments), c.code);
  }
  // Has to stay last, as the runs above need the library. The arguments are valid, so the status
  // of 1 comes from its absence.
  fs::remove(dir_ / "libTCX_x64.so");
  EXPECT_EQ(Run(Path("in.ppm") + " --plane1 x.pbm --plane2 y.pbm"), 1) << "no library";
}

// The image is read from exactly the path given, only when it is a whole
// regular file; a cut file is never converted from what its reader made up.
TEST_F(ConvertCommand, InputIsTheWholeFileNamed) {
  // A 1x1 GIF (black), whole and cut before its trailer or in its data.
  const std::string gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"
      "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
      35);
  // Encoded by Qt at run time from in.ppm, so cut points are set relative to the size or inside a
  // fixed header.
  const std::string bmp = Encoded("BMP"), jpeg = Encoded("JPG"), png = Encoded("PNG");
  const std::string ppm = Read("in.ppm");
  // Exists so that asking for "photo" can show that no suffix is tried: a program that added
  // ".png" would find this file and succeed.
  Write("photo.png", png);
  // Opening a fifo for reading normally blocks until a writer appears, and none does here, so the
  // program has to refuse it by its type instead of waiting for data.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // Thirty bytes end inside the 54-byte BMP header. The PPM loses three bytes, exactly its last
  // pixel, so its header still promises six pixels while five are there.
  struct Case {
    const char* name;
    std::string bytes;  // empty: the file is made otherwise
    const char* file;
    const char* error;  // nullptr: converted
  } cases[] = {
      {"whole bmp", bmp, "in.bmp", nullptr},
      {"whole gif", gif, "in.gif", nullptr},
      {"whole jpeg", jpeg, "in.jpg", nullptr},
      {"bmp cut in its pixels", bmp.substr(0, bmp.size() - 8), "cut.bmp", "is cut short"},
      {"bmp cut in its header", bmp.substr(0, 30), "cut.bmp", "is cut short"},
      {"gif without trailer", gif.substr(0, gif.size() - 1), "cut.gif", "is cut short"},
      {"gif cut in its data", gif.substr(0, 30), "cut.gif", "is cut short"},
      {"jpeg cut", jpeg.substr(0, jpeg.size() * 2 / 3), "cut.jpg", "is cut short"},
      {"png cut", png.substr(0, png.size() * 2 / 3), "cut.png", "cannot be read as an image"},
      {"ppm cut", ppm.substr(0, ppm.size() - 3), "cut.ppm", "cannot be read as an image"},
      {"no suffix added", "", "photo", "does not exist"},
      {"fifo", "", "fifo", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share names such as "cut.bmp"; each write replaces the earlier file completely, so a
    // shorter cut leaves no old bytes behind.
    if (!c.bytes.empty()) Write(c.file, c.bytes);
    const int code =
        Run(Path(c.file) + " --plane1 " + Path("1.pbm") + " --plane2 " + Path("2.pbm"));
    const std::string err = err_;
    if (c.error == nullptr) {
      EXPECT_EQ(code, 0) << err;
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
  }
}

// Outputs: all written or none replaced, never over an input, named as given
// byte for byte.
TEST_F(ConvertCommand, OutputsWholeOrNotAtAll) {
  // The input is a PNG so that naming it as an output passes the check of the output format and
  // reaches the check against the input.
  Write("in.png", Encoded("PNG"));
  const std::string input = Read("in.png");
  // Stands for a result from an earlier run. Its content must survive each failing case, including
  // those where it is the valid first plane and a later output fails.
  Write("old.pbm", "old");
  fs::create_directory(dir_ / "folder.png");
  // "x.pbm" and "./x.pbm" are different strings for one file, so comparing the arguments as text
  // would not catch the pair.
  struct Case {
    const char* name;
    std::string arguments;
    const char* error;
  } cases[] = {
      {"plane over the input", " --plane1 " + Path("in.png") + " --plane2 " + Path("2.pbm"),
       "is the input file"},
      {"preview over the input", " --preview " + Path("in.png"), "is the input file"},
      {"one file for both planes", " --plane1 " + Path("x.pbm") + " --plane2 " + Path("./x.pbm"),
       "named twice"},
      {"second plane unwritable",
       " --plane1 " + Path("old.pbm") + " --plane2 " + Path("missing/2.pbm"), "missing"},
      {"preview is a folder",
       " --plane1 " + Path("old.pbm") + " --plane2 " + Path("2.pbm") + " --preview " +
           Path("folder.png"),
       "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(Path("in.png") + c.arguments), 1);
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
    EXPECT_EQ(Read("in.png"), input);
    EXPECT_EQ(Read("old.pbm"), "old");
    // In three of the cases 2.pbm is a writable output and something else is wrong, so its absence
    // shows that nothing is left behind by a failed run.
    EXPECT_FALSE(fs::exists(dir_ / "2.pbm"));
  }
  // Names that are not UTF-8 are kept as they are.
  ASSERT_EQ(Run(Path("in.ppm") + " --plane1 " + Path("\xFF\xFE.pbm") + " --plane2 " +
                Path("\x81\x40.png") + " --preview " + Path("\xE9t\xE9.png")),
            0)
      << err_;
  // The same plane bytes as in the first test, read back under the exact bytes of the given name.
  // A program that converted names to UTF-8 would have written another file.
  EXPECT_EQ(Read("\xFF\xFE.pbm"), std::string("P4\n3 2\n\x80\x80", 9));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "\x81\x40.png"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "\xE9t\xE9.png"));
}

// A kill while the outputs are put in place leaves the old set, the new
// set, or a set with files missing, never the planes of two runs side by
// side (a printing component would print a mismatched pair).
TEST_F(ConvertCommand, AKillNeverLeavesAMixedPair) {
  std::ofstream(dir_ / "wide.dat") << "[HEAD1]\r\nR_MIN=0\r\n[HEAD2]\r\nR_MAX=255\r\n";
  const std::vector<std::string> names = {"1.pbm", "2.pbm", "p.png"};
  const std::string outputs =
      " --plane1 " + Path("1.pbm") + " --plane2 " + Path("2.pbm") + " --preview " + Path("p.png");
  auto contents = [&] {
    std::vector<std::string> bytes;
    for (const std::string& name : names) {
      bytes.push_back(fs::exists(dir_ / name) ? Read(name) : std::string("<missing>"));
    }
    return bytes;
  };
  ASSERT_EQ(Run(Path("in.ppm") + " --conditions " + Path("wide.dat") + outputs), 0) << err_;
  const std::vector<std::string> old_set = contents();
  ASSERT_EQ(Run(Path("in.ppm") + outputs), 0) << err_;
  const std::vector<std::string> new_set = contents();
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_NE(old_set[i], new_set[i]) << names[i];

  for (const std::string& at : names) {
    SCOPED_TRACE("killed before " + at + " is put in place");
    ASSERT_EQ(Run(Path("in.ppm") + " --conditions " + Path("wide.dat") + outputs), 0) << err_;
    testing_support::ChildOptions options;
    // A sanitized build wants its runtime first; the preloaded library
    // comes before it.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.env = {std::string("LD_PRELOAD=") + KILL_AT_RENAME_LIBRARY, "KILL_AT_RENAME=" + at,
                   "ASAN_OPTIONS=" + std::string(sanitizer == nullptr ? "" : sanitizer) +
                       ":verify_asan_link_order=0"};
    auto run = testing_support::RunShell(
        "exec '" + std::string(TESSERA_CLI_FILE) + "' convert " + Path("in.ppm") + outputs,
        options);
    ASSERT_EQ(run.status, 128 + SIGKILL) << run.err;
    const std::vector<std::string> found = contents();
    bool any_old = false, any_new = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_TRUE(found[i] == old_set[i] || found[i] == new_set[i] || found[i] == "<missing>");
      any_old = any_old || found[i] == old_set[i];
      any_new = any_new || found[i] == new_set[i];
    }
    EXPECT_FALSE(any_old && any_new) << "files of two runs side by side";
  }
}

// A 16-bit PNG or TIFF (as scanners and photo tools save them) reads at 8
// bits a channel: as large as an 8-bit image may be, and no larger.
TEST_F(ConvertCommand, SixteenBitImagesReadAtEightBits) {
  const QImage small(QString::fromStdString((dir_ / "in.ppm").string()));
  // Red (200,50,50), block 1 only. At 4100 x 4100 over Qt's 128 MB
  // allocation limit at 16 bits a channel, half of it at 8; at 5800 x 5800
  // over it at 8 bits too.
  auto red = [](int side, QImage::Format format) {
    QImage image(side, side, format);
    image.fill(QColor(200, 50, 50));
    return image;
  };
  const std::string planes = " --plane1 " + Path("1.pbm") + " --plane2 " + Path("2.pbm");
  struct Case {
    const char* name;
    QImage image;
    const char* file;
    std::string arguments;
    const char* text;  // in the output; nullptr: the planes of in.ppm
  } cases[] = {
      {"png rgb", small.convertToFormat(QImage::Format_RGBX64), "small.png", planes, nullptr},
      {"tiff rgba", small.convertToFormat(QImage::Format_RGBA64), "small.tiff", planes, nullptr},
      {"large png", red(4100, QImage::Format_RGBX64), "large.png", " --counts",
       "block1 only: 16810000 (100.0%)"},
      {"large tiff with alpha", red(4100, QImage::Format_RGBA64), "large.tiff", " --counts",
       "block1 only: 16810000 (100.0%)"},
      {"too large at 8 bits", red(5800, QImage::Format_RGBX64), "huge.png", " --counts",
       "cannot be read as an image"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = QString::fromStdString((dir_ / c.file).string());
    QImageWriter writer(file);
    writer.setCompression(1);  // TIFF: LZW, so that the large file stays small
    ASSERT_TRUE(writer.write(c.image)) << writer.errorString().toStdString();
    c.image = QImage();
    ASSERT_EQ(QImage::toPixelFormat(QImageReader(file).imageFormat()).bitsPerPixel(), 64u);
    std::string out;
    const int code = Run(Path(c.file) + c.arguments, &out);
    if (c.text == nullptr) {
      ASSERT_EQ(code, 0) << err_;
      EXPECT_EQ(Read("1.pbm"), std::string("P4\n3 2\n\x80\x80", 9));
      EXPECT_EQ(Read("2.pbm"), std::string("P4\n3 2\n\x40\x20", 9));
    } else {
      const bool refused = std::string(c.text).find("cannot") != std::string::npos;
      EXPECT_EQ(code, refused ? 1 : 0) << err_;
      EXPECT_NE((out + err_).find(c.text), std::string::npos) << out << err_;
    }
    fs::remove(dir_ / c.file);
  }
}

}  // namespace
