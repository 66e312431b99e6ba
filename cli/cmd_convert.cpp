// tessera-cli convert: splits an image into the two print planes with the
// installed libTCX_x64.so, and shows the result.
//
// The library is loaded with dlopen from the program folder, so a
// technician sees exactly what the installed library gives the printing
// component. It reads only the condition file in its own folder; for
// --conditions FILE the command therefore loads a private copy of it with
// FILE beside it (converter::Client::OpenPrivate), as the colour window's
// preview does with its unsaved values.
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QString>

#include "cli/command.h"
#include "cli/image_file.h"
#include "cli/output.h"
#include "converter/client.h"
#include "converter/tcx_x64.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/read_file.h"

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "convert";
// The largest image file read; Qt refuses images of more than 128 MiB of
// pixels at 8 bits a channel in any case (its allocation limit).
constexpr size_t kMaxImageBytes = size_t{256} << 20;
enum class PlaneFormat { kPbm, kPng };

// The extension alone decides, in either case: "A.PBM" and "a.pbm" are both kPbm. Nothing is
// returned for other names, which is how CheckPlaneFile refuses them while the command line is
// parsed.
std::optional<PlaneFormat> FormatOf(const std::string& file) {
  std::string extension = fs::path(file).extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of a UTF-8 name can be where char is signed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".pbm") return PlaneFormat::kPbm;
  if (extension == ".png") return PlaneFormat::kPng;
  return std::nullopt;
}

// An empty string means that the option was not given. The parser's rules ensure that plane1 and
// plane2 are set together and that json comes only with counts.
struct Args {
  std::string in, plane1, plane2, preview, conditions;
  std::string order = "rgb";
  bool counts = false;
  bool json = false;
};

// The image as the converter's input: 3 bytes a pixel in the chosen order,
// rows padded to 4 bytes (QImage's own scanline layout), alpha laid on white.
QImage Raster24(QImage image, bool bgr) {
  if (image.hasAlphaChannel()) {
    // ARGB32 keeps colours not multiplied by alpha, which the blend below relies on; with a
    // premultiplied format alpha would be applied twice.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int alpha = qAlpha(line[x]);
        // Adding 127 before the division rounds to the nearest value. Alpha 255 returns c and
        // alpha 0 returns 255; black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127.
        auto over_white = [alpha](int c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
        line[x] = qRgb(over_white(qRed(line[x])), over_white(qGreen(line[x])),
                       over_white(qBlue(line[x])));
      }
    }
  }
  // The order is that of the bytes in memory: RGB888 stores red first, BGR888 blue first. Any
  // alpha channel is gone by now in effect, as qRgb made every blended pixel opaque.
  return image.convertToFormat(bgr ? QImage::Format_BGR888 : QImage::Format_RGB888);
}

// A QImage as PNG bytes; nothing when it cannot be encoded.
std::optional<std::string> PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// One plane (`block` 0 or 1: print block 1 or 2) as the bytes of its file.
std::optional<std::string> PlaneBytes(const converter::Planes& planes, int block,
                                      const std::string& file) {
  const size_t bytes_per_row = planes.bytes_per_row();
  const uint32_t width = planes.width(), height = planes.height();
  auto row = [&](uint32_t y) { return planes.Row(y, block); };
  // The dereference relies on CheckPlaneFile having let only .pbm and .png names through. The
  // preview's name has no such check, so it must not be passed here.
  if (*FormatOf(file) == PlaneFormat::kPbm) {
    // P4 rows are exactly the plane rows: MSB first, 1 = black, byte padded.
    std::string out = "P4\n" + std::to_string(width) + ' ' + std::to_string(height) + '\n';
    out.reserve(out.size() + bytes_per_row * height);
    for (uint32_t y = 0; y < height; ++y) {
      out.append(reinterpret_cast<const char*>(row(y)), bytes_per_row);
    }
    return out;
  }
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_Mono);
  if (image.isNull()) return std::nullopt;
  // Index 0 is white and 1 is black, the same meaning as a plane's bits. Format_Mono also takes
  // the leftmost pixel from the highest bit, so rows can be copied without converting them.
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (uint32_t y = 0; y < height; ++y) {
    // Copied row by row because QImage pads each scanline to 4 bytes while a plane row is padded
    // only to a byte: 10 pixels take 2 bytes in the plane but 4 in the image.
    std::memcpy(image.scanLine(static_cast<int>(y)), row(y), bytes_per_row);
  }
  return PngBytes(image);
}

// The leftmost pixel is the highest bit of its byte. For x = 10 that is byte 1, shifted right by 7
// - 2 = 5.
bool Bit(const uint8_t* row, uint32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// Merges both planes into one colour image by testing the same pixel in each, so overlap shows as
// a colour of its own instead of one plane hiding the other.
std::optional<std::string> PreviewBytes(const converter::Planes& planes) {
  const uint32_t width = planes.width();
  QImage image(static_cast<int>(width), static_cast<int>(planes.height()), QImage::Format_RGB32);
  if (image.isNull()) return std::nullopt;
  const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0), purple = qRgb(128, 0, 128),
             white = qRgb(255, 255, 255);
  for (uint32_t y = 0; y < planes.height(); ++y) {
    const uint8_t* row1 = planes.Row(y, 0);
    const uint8_t* row2 = planes.Row(y, 1);
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (uint32_t x = 0; x < width; ++x) {
      bool in1 = Bit(row1, x), in2 = Bit(row2, x);
      line[x] = in1 && in2 ? purple : in1 ? red : in2 ? black : white;
    }
  }
  return PngBytes(image);
}

// The image file named exactly `file` (never with a suffix added), decoded
// by its content; refused when it is cut short.
platform::Result<QImage> ReadImage(const std::string& file) {
  auto bytes = platform::ReadRegularFile(file, kMaxImageBytes);
  if (!bytes) return bytes.error();
  if (auto cut = cli::TruncationOf(bytes.value())) {
    return platform::Error{platform::Errc::kInvalidInput, "'" + file + "' is cut short: " + *cut};
  }
  QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QImage image = cli::ReadEightBitImage(reader);
  if (image.isNull()) {
    return platform::Error{
        platform::Errc::kInvalidInput,
        "'" + file + "' cannot be read as an image: " + reader.errorString().toStdString()};
  }
  return image;
}

constexpr char kLibraryName[] = "libTCX_x64.so";
constexpr char kConditionFileName[] = "PrintingCondition.dat";

// "12.3%" of `total`.
std::string Share(uint64_t count, uint64_t total) {
  char text[32];
  // An empty total is written as 0.0% instead of dividing by zero. 1 of 8 gives "12.5%".
  std::snprintf(text, sizeof text, "%.1f%%",
                total == 0 ? 0.0 : 100.0 * double(count) / double(total));
  return text;
}

// " (missing: defaults)" and the like, after the condition file's name.
std::string StateNote(const converter::ConditionFileState& state) {
  switch (state.kind) {
    case converter::ConditionFileState::kRead:
      return "";
    case converter::ConditionFileState::kMissing:
      return " (missing: defaults)";
    case converter::ConditionFileState::kNotRead:
      break;
  }
  return " (not read, " + state.why + ": defaults)";
}

void PrintCounts(const converter::SeparationCounts& c, const fs::path& conditions,
                 const converter::ConditionFileState& state, uint32_t width, uint32_t height,
                 bool json) {
  if (json) {
    nlohmann::ordered_json doc;
    doc["conditions"] = conditions.string();
    doc["conditionsMissing"] = state.kind == converter::ConditionFileState::kMissing;
    doc["conditionsNotRead"] = state.kind == converter::ConditionFileState::kNotRead
                                   ? nlohmann::ordered_json(state.why)
                                   : nlohmann::ordered_json();
    doc["width"] = width;
    doc["height"] = height;
    doc["pixels"] = c.total;
    doc["block1Only"] = c.only_block1;
    doc["block2Only"] = c.only_block2;
    doc["both"] = c.both;
    doc["neither"] = c.neither;
    doc["notWhiteInNeither"] = c.lost;
    cli::PrintJson(doc);
    return;
  }
  std::printf("conditions: %s%s\n", conditions.string().c_str(), StateNote(state).c_str());
  auto line = [&](const char* name, uint64_t count) {
    std::printf("%s: %llu (%s)\n", name, static_cast<unsigned long long>(count),
                Share(count, c.total).c_str());
  };
  line("block1 only", c.only_block1);
  line("block2 only", c.only_block2);
  line("both", c.both);
  line("neither", c.neither);
  line("not white in neither", c.lost);
}

int RunConvert(const Args& a) {
  if (a.plane1.empty() && a.preview.empty() && !a.counts) {
    throw cli::UsageError("needs --plane1 and --plane2, --preview or --counts");
  }
  const fs::path folder = platform::ProgramFolder();
  const fs::path conditions =
      a.conditions.empty() ? folder / kConditionFileName : fs::path(a.conditions);
  std::error_code ec;
  const converter::ConditionFileState state = converter::InspectConditionFile(conditions);
  if (!a.conditions.empty() && state.kind != converter::ConditionFileState::kRead) {
    return cli::Fail(kName,
                     "'" + a.conditions + "' cannot be read as a condition file: " +
                         (state.kind == converter::ConditionFileState::kMissing
                              ? std::string("it does not exist")
                              : state.why),
                     cli::kExitRefused);
  }

  // Every output a different file, and none of them an input.
  std::vector<std::pair<std::string, int>> outputs;  // file, block (0, 1; 2 the preview)
  if (!a.plane1.empty()) outputs.emplace_back(a.plane1, 0);
  if (!a.plane2.empty()) outputs.emplace_back(a.plane2, 1);
  if (!a.preview.empty()) outputs.emplace_back(a.preview, 2);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const fs::path out = outputs[i].first;
    std::vector<fs::path> others = {a.in};
    if (!a.conditions.empty()) others.push_back(conditions);
    for (size_t j = 0; j < i; ++j) others.push_back(outputs[j].first);
    for (const fs::path& other : others) {
      auto same = platform::RefuseSameFile(out, other);
      if (same &&
          fs::absolute(out, ec).lexically_normal() == fs::absolute(other, ec).lexically_normal()) {
        same =
            platform::Error{platform::Errc::kInvalidInput, "'" + out.string() + "' is named twice"};
      }
      if (!same) return cli::Fail(kName, same.error().detail, cli::kExitRefused);
    }
  }

  auto source = ReadImage(a.in);
  if (!source) return cli::Fail(kName, source.error().detail, cli::kExitRefused);
  const QImage image = Raster24(source.value(), a.order == "bgr");
  const auto width = static_cast<uint32_t>(image.width());
  const auto height = static_cast<uint32_t>(image.height());
  // The converter expects rows padded to 4 bytes, which is QImage's layout.
  if (static_cast<size_t>(image.bytesPerLine()) != ((3 * size_t{width} + 3) & ~size_t{3})) {
    return cli::Fail(kName, "unexpected scanline layout", cli::kExitRefused);
  }

  // In place without --conditions; else a private copy beside that file.
  auto client = a.conditions.empty() ? converter::Client::Open(folder / kLibraryName)
                                     : converter::Client::OpenPrivate(folder / kLibraryName);
  if (!client) {
    return cli::Fail(kName, "loading the converter: " + client.error().detail, cli::kExitRefused);
  }
  if (!a.conditions.empty()) {
    auto bytes = platform::ReadRegularFile(conditions, platform::kProfileMaxBytes);
    if (!bytes) return cli::Fail(kName, bytes.error().detail, cli::kExitRefused);
    if (auto set = (*client)->SetConditions(*bytes); !set) {
      return cli::Fail(kName, set.error().detail, cli::kExitRefused);
    }
  }
  const RasterImage input{image.constBits(), width, height, a.order == "bgr" ? 0 : 1};
  auto converted = (*client)->Convert(input);
  if (!converted) {
    return cli::Fail(kName, "the converter refused the image (too large?)", cli::kExitRefused);
  }
  const converter::Planes& planes = *converted;
  const converter::SeparationCounts counts = converter::CountSeparation(
      planes, a.counts ? converter::InkMask(input) : std::vector<uint8_t>());

  // All outputs are written beside their targets first and put in place
  // only when every one of them is complete: a failure to write replaces
  // none.
  std::vector<platform::AtomicFile> files;
  for (const auto& [file, block] : outputs) {
    std::optional<std::string> bytes =
        block == 2 ? PreviewBytes(planes) : PlaneBytes(planes, block, file);
    if (!bytes) return cli::Fail(kName, "cannot encode '" + file + "'", cli::kExitRefused);
    auto out = platform::AtomicFile::Begin(file);
    if (!out) return cli::Fail(kName, out.error().detail, cli::kExitRefused);
    if (auto written = out->Write(*bytes); !written) {
      return cli::Fail(kName, written.error().detail, cli::kExitRefused);
    }
    files.push_back(std::move(out).value());
  }
  // The outputs are one set: all but the first go before the first is
  // replaced, so that a kill or a failure in between leaves files missing,
  // never the planes of two runs side by side.
  for (size_t i = 1; i < files.size(); ++i) {
    if (auto withdrawn = files[i].Withdraw(); !withdrawn) {
      return cli::Fail(kName, withdrawn.error().detail, cli::kExitRefused);
    }
  }
  for (platform::AtomicFile& file : files) {
    if (auto committed = file.Commit(); !committed) {
      return cli::Fail(kName, committed.error().detail, cli::kExitRefused);
    }
  }

  if (a.counts) {
    PrintCounts(counts, conditions, state, width, height, a.json);
    return cli::kExitOk;
  }
  // Without --counts, the lines this command has always printed: each
  // plane's pixels (those in both counted in each).
  std::printf("conditions: %s%s\n", conditions.string().c_str(), StateNote(state).c_str());
  std::printf("plane1: %llu\nplane2: %llu\nboth: %llu\nneither: %llu\n",
              static_cast<unsigned long long>(counts.only_block1 + counts.both),
              static_cast<unsigned long long>(counts.only_block2 + counts.both),
              static_cast<unsigned long long>(counts.both),
              static_cast<unsigned long long>(counts.neither));
  return cli::kExitOk;
}

// A validator for the option parser: an empty string accepts the value, any other text is the
// error shown to the user.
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
                "number of pixels in each plane, in both and in neither; --counts prints the\n"
                "four shares of a separation instead (only 1, only 2, both, neither) and the\n"
                "pixels that are not paper white yet fall into neither plane (text, or JSON\n"
                "with --json). Give the planes, --preview, --counts or any of them.\n\n"
                "The conversion is done by libTCX_x64.so from the program folder.\n"
                "Transparent pixels are laid on white paper first.");
  command.add_option("IN", a->in, "the image")->required();
  CLI::Option* plane1 = command.add_option("--plane1", a->plane1, "the plane of print block 1")
                            ->type_name("OUT1")
                            ->check(CheckPlaneFile);
  CLI::Option* plane2 = command.add_option("--plane2", a->plane2, "the plane of print block 2")
                            ->type_name("OUT2")
                            ->check(CheckPlaneFile);
  plane1->needs(plane2);
  plane2->needs(plane1);
  command.add_option("--preview", a->preview, "write a preview of both planes")
      ->type_name("OUT.png");
  CLI::Option* counts =
      command.add_flag("--counts", a->counts,
                       "print the pixels of print block 1 only, print block 2 only, both and "
                       "neither, with their shares, and the pixels that are not paper white "
                       "yet fall into neither plane");
  command
      .add_flag("--json", a->json, "with --counts: print them as one JSON document (see README)")
      ->needs(counts);
  command
      .add_option("--order", a->order,
                  "byte order in which the raster is handed to the converter (default rgb); "
                  "the colours are the image's either way")
      ->type_name("rgb|bgr")
      ->check(CLI::IsMember({"rgb", "bgr"}));
  command
      .add_option("--conditions", a->conditions,
                  "the condition file to use (default: PrintingCondition.dat in the program "
                  "folder; missing there, or no file such as a FIFO, means the defaults)")
      ->type_name("FILE");
  command.footer(
      "Exit status: 0 converted, 1 image, library or output refused, 2 wrong arguments.");
  return [a] { return RunConvert(*a); };
}

TESSERA_CLI_COMMAND("convert", "split an image into the two print planes", SetupConvert);

}  // namespace
