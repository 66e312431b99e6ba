// tessera-cli convert: splits an image into the two print planes with the
// installed libTCX_x64.so, and shows the result.
//
// The library is loaded with dlopen from the program folder, so a
// technician sees exactly what the installed library gives the printing
// component. It reads only the condition file in its own folder; for
// --conditions FILE the command therefore copies the library and FILE (as
// PrintingCondition.dat) into a private temporary folder and loads that copy.
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>

#include <QColor>
#include <QImage>
#include <QString>

#include "cli/command.h"
#include "converter/tcx_x64.h"
#include "platform/paths.h"

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "convert";
enum class PlaneFormat { kPbm, kPng };

std::optional<PlaneFormat> FormatOf(const std::string& file) {
  std::string extension = fs::path(file).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".pbm") return PlaneFormat::kPbm;
  if (extension == ".png") return PlaneFormat::kPng;
  return std::nullopt;
}

struct Args {
  std::string in, plane1, plane2, preview, conditions;
  std::string order = "rgb";
};

// The image as the converter's input: 3 bytes a pixel in the chosen order,
// rows padded to 4 bytes (QImage's own scanline layout), alpha laid on white.
QImage Raster24(QImage image, bool bgr) {
  if (image.hasAlphaChannel()) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int alpha = qAlpha(line[x]);
        auto over_white = [alpha](int c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
        line[x] = qRgb(over_white(qRed(line[x])), over_white(qGreen(line[x])),
                       over_white(qBlue(line[x])));
      }
    }
  }
  return image.convertToFormat(bgr ? QImage::Format_BGR888 : QImage::Format_RGB888);
}

// One plane (`row` selects print block 1 or 2 of each row pair) as a file.
bool WritePlane(const PlaneImage& planes, uint32_t width, int block, const std::string& file) {
  const size_t bytes_per_row = planes.bytesPerRow;
  auto row = [&](uint32_t y) {
    return planes.planes + (2 * size_t{y} + size_t(block)) * bytes_per_row;
  };
  if (*FormatOf(file) == PlaneFormat::kPbm) {
    // P4 rows are exactly the plane rows: MSB first, 1 = black, byte padded.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "P4\n" << width << ' ' << planes.height << '\n';
    for (uint32_t y = 0; y < planes.height; ++y) {
      out.write(reinterpret_cast<const char*>(row(y)), static_cast<std::streamsize>(bytes_per_row));
    }
    out.close();
    return static_cast<bool>(out);
  }
  QImage image(static_cast<int>(width), static_cast<int>(planes.height), QImage::Format_Mono);
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (uint32_t y = 0; y < planes.height; ++y) {
    std::memcpy(image.scanLine(static_cast<int>(y)), row(y), bytes_per_row);
  }
  return image.save(QString::fromStdString(file), "PNG");
}

bool Bit(const uint8_t* row, uint32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

bool WritePreview(const PlaneImage& planes, uint32_t width, const std::string& file) {
  QImage image(static_cast<int>(width), static_cast<int>(planes.height), QImage::Format_RGB32);
  const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0), purple = qRgb(128, 0, 128),
             white = qRgb(255, 255, 255);
  for (uint32_t y = 0; y < planes.height; ++y) {
    const uint8_t* row1 = planes.planes + 2 * size_t{y} * planes.bytesPerRow;
    const uint8_t* row2 = row1 + planes.bytesPerRow;
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (uint32_t x = 0; x < width; ++x) {
      bool in1 = Bit(row1, x), in2 = Bit(row2, x);
      line[x] = in1 && in2 ? purple : in1 ? red : in2 ? black : white;
    }
  }
  return image.save(QString::fromStdString(file), "PNG");
}

constexpr char kLibraryName[] = "libTCX_x64.so";
constexpr char kConditionFileName[] = "PrintingCondition.dat";

// libTCX_x64.so loaded from a folder, with its two functions; unloaded (and
// a private folder removed) at the end.
class Library {
 public:
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
    std::error_code ec;
    if (!private_folder_.empty()) fs::remove_all(private_folder_, ec);
  }
  // Loads `folder`/libTCX_x64.so; with `conditions`, a copy of it beside a
  // copy of that file. Returns an error text, empty on success.
  std::string Load(const fs::path& folder, const fs::path* conditions) {
    fs::path library = folder / kLibraryName;
    std::error_code ec;
    if (conditions != nullptr) {
      std::string pattern = (fs::temp_directory_path(ec) / "tessera-convert-XXXXXX").string();
      if (ec || mkdtemp(pattern.data()) == nullptr) return "cannot create a temporary folder";
      private_folder_ = pattern;
      fs::copy_file(fs::canonical(library, ec), private_folder_ / kLibraryName, ec);
      if (ec) return "cannot copy '" + library.string() + "': " + ec.message();
      fs::copy_file(*conditions, private_folder_ / kConditionFileName, ec);
      if (ec) return "cannot copy '" + conditions->string() + "': " + ec.message();
      library = private_folder_ / kLibraryName;
    }
    handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return dlerror();
    convert = reinterpret_cast<decltype(convert)>(dlsym(handle_, "tcx_convert"));
    release = reinterpret_cast<decltype(release)>(dlsym(handle_, "tcx_free"));
    if (convert == nullptr || release == nullptr)
      return "'" + library.string() + "' lacks tcx_convert";
    return {};
  }

  int32_t (*convert)(const RasterImage*, PlaneImage**) = nullptr;
  void (*release)(PlaneImage*) = nullptr;

 private:
  void* handle_ = nullptr;
  fs::path private_folder_;
};

int RunConvert(const Args& a) {
  const fs::path folder = platform::ProgramFolder();
  const fs::path conditions =
      a.conditions.empty() ? folder / kConditionFileName : fs::path(a.conditions);
  std::error_code ec;
  const bool conditions_exist = fs::is_regular_file(conditions, ec);
  if (!a.conditions.empty() && !conditions_exist) {
    return cli::Fail(kName, "'" + a.conditions + "' is not a readable file", cli::kExitRefused);
  }

  QImage source(QString::fromStdString(a.in));
  if (source.isNull()) {
    return cli::Fail(kName, "'" + a.in + "' cannot be read as an image", cli::kExitRefused);
  }
  const QImage image = Raster24(source, a.order == "bgr");
  const auto width = static_cast<uint32_t>(image.width());
  const auto height = static_cast<uint32_t>(image.height());
  // The converter expects rows padded to 4 bytes, which is QImage's layout.
  if (static_cast<size_t>(image.bytesPerLine()) != ((3 * size_t{width} + 3) & ~size_t{3})) {
    return cli::Fail(kName, "unexpected scanline layout", cli::kExitRefused);
  }

  Library library;
  if (std::string error = library.Load(folder, a.conditions.empty() ? nullptr : &conditions);
      !error.empty()) {
    return cli::Fail(kName, "loading the converter: " + error, cli::kExitRefused);
  }
  const RasterImage input{image.constBits(), width, height, a.order == "bgr" ? 0 : 1};
  PlaneImage* result = nullptr;
  if (library.convert(&input, &result) != 1) {
    return cli::Fail(kName, "the converter refused the image (too large?)", cli::kExitRefused);
  }

  // Planes' padding bits are 0, so counting set bits counts pixels.
  uint64_t in1 = 0, in2 = 0, both = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row1 = result->planes + 2 * size_t{y} * result->bytesPerRow;
    const uint8_t* row2 = row1 + result->bytesPerRow;
    for (size_t i = 0; i < result->bytesPerRow; ++i) {
      in1 += static_cast<uint64_t>(std::popcount(row1[i]));
      in2 += static_cast<uint64_t>(std::popcount(row2[i]));
      both += static_cast<uint64_t>(std::popcount(static_cast<uint8_t>(row1[i] & row2[i])));
    }
  }

  int code = cli::kExitOk;
  if (!WritePlane(*result, width, 0, a.plane1)) {
    code = cli::Fail(kName, "cannot write '" + a.plane1 + "'", cli::kExitRefused);
  } else if (!WritePlane(*result, width, 1, a.plane2)) {
    code = cli::Fail(kName, "cannot write '" + a.plane2 + "'", cli::kExitRefused);
  } else if (!a.preview.empty() && !WritePreview(*result, width, a.preview)) {
    code = cli::Fail(kName, "cannot write '" + a.preview + "'", cli::kExitRefused);
  }
  library.release(result);
  if (code != cli::kExitOk) return code;

  std::printf("conditions: %s%s\n", conditions.string().c_str(),
              conditions_exist ? "" : " (missing: defaults)");
  std::printf("plane1: %llu\nplane2: %llu\nboth: %llu\nneither: %llu\n",
              static_cast<unsigned long long>(in1), static_cast<unsigned long long>(in2),
              static_cast<unsigned long long>(both),
              static_cast<unsigned long long>(uint64_t{width} * height - in1 - in2 + both));
  return cli::kExitOk;
}

std::string CheckPlaneFile(const std::string& file) {
  return FormatOf(file) ? std::string() : "'" + file + "': plane files end in .pbm or .png";
}

cli::Action SetupConvert(CLI::App& command) {
  auto a = std::make_shared<Args>();
  cli::Describe(command,
                "Reads an image (PNG, BMP, PPM, ...), splits it into the planes of print block 1\n"
                "and print block 2 by the colour windows of the condition file, and writes each\n"
                "plane as a 1-bit image (.pbm or .png, by the name's extension; a set pixel is\n"
                "black). --preview writes one PNG with print block 1's pixels in red, print\n"
                "block 2's in black, pixels in both in purple and the rest white. Prints the\n"
                "number of pixels in each plane, in both and in neither.\n\n"
                "The conversion is done by libTCX_x64.so from the program folder.\n"
                "Transparent pixels are laid on white paper first.");
  command.add_option("IN", a->in, "the image")->required();
  command.add_option("--plane1", a->plane1, "the plane of print block 1")
      ->type_name("OUT1")
      ->required()
      ->check(CheckPlaneFile);
  command.add_option("--plane2", a->plane2, "the plane of print block 2")
      ->type_name("OUT2")
      ->required()
      ->check(CheckPlaneFile);
  command.add_option("--preview", a->preview, "write a preview of both planes")
      ->type_name("OUT.png");
  command
      .add_option("--order", a->order,
                  "byte order in which the raster is handed to the converter (default rgb); "
                  "the colours are the image's either way")
      ->type_name("rgb|bgr")
      ->check(CLI::IsMember({"rgb", "bgr"}));
  command
      .add_option("--conditions", a->conditions,
                  "the condition file to use (default: PrintingCondition.dat in the program "
                  "folder; missing there means the defaults)")
      ->type_name("FILE");
  command.footer(
      "Exit status: 0 converted, 1 image, library or output refused, 2 wrong arguments.");
  return [a] { return RunConvert(*a); };
}

TESSERA_CLI_COMMAND("convert", "split an image into the two print planes", SetupConvert);

}  // namespace
