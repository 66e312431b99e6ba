// tessera-cli convert, run as a program on small images.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class ConvertCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test folder plays the program folder, with the library in it.
    fs::copy_file(TCX_LIBRARY_FILE, dir_ / "libTCX_x64.so");
    // Row 0: (200,50,50) block 1, (99,0,0) block 2, white neither.
    // Row 1: (100,150,150) block 1, (100,151,0) neither, black block 2.
    const unsigned char pixels[] = {200, 50,  50,  99,  0,   0, 255, 255, 255,
                                    100, 150, 150, 100, 151, 0, 0,   0,   0};
    std::ofstream ppm(dir_ / "in.ppm", std::ios::binary);
    ppm << "P6\n3 2\n255\n";
    ppm.write(reinterpret_cast<const char*>(pixels), sizeof pixels);
  }
  // Runs tessera-cli convert in the test's program folder.
  int Run(const std::string& arguments, std::string* out = nullptr) {
    auto run =
        testing_support::RunShell("'" + std::string(TESSERA_CLI_FILE) + "' convert " + arguments);
    if (out != nullptr) *out = run.out;
    return run.status;
  }
  std::string Read(const std::string& name) { return dir_.Read(name); }
  std::string Path(const std::string& name) { return "'" + (dir_ / name).string() + "'"; }
  testing_support::ScratchProgramFolder dir_;
};

TEST_F(ConvertCommand, PlanesCountsAndPreview) {
  std::string out;
  ASSERT_EQ(Run(Path("in.ppm") + " --plane1 " + Path("1.pbm") + " --plane2 " + Path("2.pbm") +
                    " --preview " + Path("preview.png"),
                &out),
            0);
  EXPECT_EQ(Read("1.pbm"), std::string("P4\n3 2\n\x80\x80", 9));
  EXPECT_EQ(Read("2.pbm"), std::string("P4\n3 2\n\x40\x20", 9));
  EXPECT_NE(out.find("(missing: defaults)"), std::string::npos) << out;
  EXPECT_NE(out.find("plane1: 2\nplane2: 2\nboth: 0\nneither: 2\n"), std::string::npos) << out;

  QImage preview(QString::fromStdString((dir_ / "preview.png").string()));
  ASSERT_FALSE(preview.isNull());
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
  EXPECT_NE(out.find("plane1: 2\nplane2: 6\nboth: 2\nneither: 0\n"), std::string::npos) << out;
  EXPECT_EQ(Read("2.pbm"), std::string("P4\n3 2\n\xE0\xE0", 9));
  QImage plane1(QString::fromStdString((dir_ / "1.png").string()));
  ASSERT_FALSE(plane1.isNull());
  EXPECT_EQ(plane1.pixel(0, 0), qRgb(0, 0, 0));  // set pixels are black
  EXPECT_EQ(plane1.pixel(1, 0), qRgb(255, 255, 255));
  QImage preview(QString::fromStdString((dir_ / "preview.png").string()));
  EXPECT_EQ(preview.pixel(0, 0), qRgb(128, 0, 128));

  // The same file as the program folder's condition file.
  fs::copy_file(dir_ / "wide.dat", dir_ / "PrintingCondition.dat");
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
  EXPECT_NE(out.find("block1 only: 2 (33.3%)\nblock2 only: 1 (16.7%)\nboth: 0 (0.0%)\n"
                     "neither: 3 (50.0%)\nnot white in neither: 2 (33.3%)\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::exists(dir_ / "p.png"));
  ASSERT_EQ(Run(Path("in.ppm") + " --counts --json", &out), 0);
  EXPECT_NE(out.find("\"conditionsMissing\": true"), std::string::npos) << out;
  EXPECT_NE(out.find("\"pixels\": 6,\n  \"block1Only\": 2,\n  \"block2Only\": 2,\n  \"both\": 0,\n"
                     "  \"neither\": 2,\n  \"notWhiteInNeither\": 1\n}"),
            std::string::npos)
      << out;
}

TEST_F(ConvertCommand, RefusalsAndUsage) {
  std::ofstream(dir_ / "bad.png") << "not an image";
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
  fs::remove(dir_ / "libTCX_x64.so");
  EXPECT_EQ(Run(Path("in.ppm") + " --plane1 x.pbm --plane2 y.pbm"), 1) << "no library";
}

}  // namespace
