#include "cli/image_file.h"

#include <cstdint>
#include <optional>

#include <QPixelFormat>
#include <QSize>

namespace cli {
namespace {

std::uint32_t Le(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::string EndsAt(std::size_t at, std::size_t needed) {
  return "the image data ends at byte " + std::to_string(at) + ", before byte " +
         std::to_string(needed);
}

// An RLE4/RLE8 stream is whole when it reaches its end-of-bitmap code.
bool RleComplete(std::string_view data, bool rle4) {
  std::size_t i = 0;
  while (i + 2 <= data.size()) {
    auto count = static_cast<unsigned char>(data[i]);
    auto value = static_cast<unsigned char>(data[i + 1]);
    i += 2;
    if (count != 0) continue;  // an encoded run
    if (value == 0) continue;  // end of line
    if (value == 1) return true;
    if (value == 2) {
      i += 2;  // a delta
      continue;
    }
    std::size_t bytes = rle4 ? (value + 1u) / 2 : value;  // an absolute run
    i += bytes + (bytes & 1);
  }
  return false;
}

std::optional<std::string> BmpTruncation(std::string_view bytes) {
  if (bytes.size() < 54) return EndsAt(bytes.size(), 54);
  const std::uint32_t offset = Le(bytes, 10, 4);
  const std::uint32_t header = Le(bytes, 14, 4);
  if (header < 40) return std::nullopt;  // the old OS/2 header: Qt checks it
  const auto width = static_cast<std::int32_t>(Le(bytes, 18, 4));
  const auto height = static_cast<std::int32_t>(Le(bytes, 22, 4));
  const std::uint32_t bits = Le(bytes, 28, 2);
  const std::uint32_t compression = Le(bytes, 30, 4);
  if (offset > bytes.size()) return EndsAt(bytes.size(), offset);
  if (compression == 1 || compression == 2) {
    if (RleComplete(bytes.substr(offset), compression == 2)) return std::nullopt;
    return std::string("the compressed image data ends before its end mark");
  }
  if (compression != 0 && compression != 3 && compression != 6) return std::nullopt;
  const std::uint64_t stride =
      (std::uint64_t{static_cast<std::uint32_t>(width < 0 ? -width : width)} * bits + 31) / 32 * 4;
  const std::uint64_t rows =
      static_cast<std::uint32_t>(height < 0 ? -std::int64_t{height} : height);
  const std::uint64_t needed = offset + stride * rows;
  if (bytes.size() < needed) return EndsAt(bytes.size(), static_cast<std::size_t>(needed));
  return std::nullopt;
}

// Walks the blocks up to the trailer; a GIF cut anywhere never reaches it.
std::optional<std::string> GifTruncation(std::string_view bytes) {
  auto cut = [&] { return std::string("the file ends before the GIF trailer"); };
  if (bytes.size() < 13) return cut();
  std::size_t i = 13;
  auto colour_table = [](unsigned char flags) {
    return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : std::size_t{0};
  };
  i += colour_table(static_cast<unsigned char>(bytes[10]));
  auto sub_blocks = [&]() -> bool {
    while (i < bytes.size()) {
      auto size = static_cast<unsigned char>(bytes[i++]);
      if (size == 0) return true;
      i += size;
    }
    return false;
  };
  while (i < bytes.size()) {
    auto kind = static_cast<unsigned char>(bytes[i++]);
    if (kind == 0x3B) return std::nullopt;  // the trailer
    if (kind == 0x21) {                     // an extension: label, sub-blocks
      ++i;
      if (!sub_blocks()) return cut();
    } else if (kind == 0x2C) {  // an image: descriptor, colour table, code size, sub-blocks
      if (i + 9 > bytes.size()) return cut();
      i += 9 + colour_table(static_cast<unsigned char>(bytes[i + 8]));
      ++i;
      if (!sub_blocks()) return cut();
    } else {
      return std::nullopt;  // not a block this walk knows: the reader decides
    }
  }
  return cut();
}

// The end-of-image marker follows the scan data. Inside scan data a 0xFF
// byte is always followed by 0x00 or a restart marker, so FF D9 after the
// first start-of-scan is the end.
std::optional<std::string> JpegTruncation(std::string_view bytes) {
  const std::size_t scan = bytes.find("\xFF\xDA");
  if (scan != std::string_view::npos &&
      bytes.find("\xFF\xD9", scan + 2) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string("the file ends before the JPEG end-of-image marker");
}

// The 8-bit form of an image decoded at 16 bits a channel; Format_Invalid
// for every other format.
QImage::Format EightBitFormOf(QImage::Format format) {
  switch (format) {
    case QImage::Format_Grayscale16:
      return QImage::Format_Grayscale8;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBX16FPx4:
      return QImage::Format_RGB32;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA16FPx4:
      return QImage::Format_ARGB32;
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBA16FPx4_Premultiplied:
      return QImage::Format_ARGB32_Premultiplied;
    default:
      return QImage::Format_Invalid;
  }
}

// Bytes of an image of `size` in `format`, rows padded as QImage pads them
// (what the allocation limit is checked against).
std::int64_t ImageBytes(QSize size, QImage::Format format) {
  const std::int64_t bits = QImage::toPixelFormat(format).bitsPerPixel();
  return (size.width() * bits + 31) / 32 * 4 * size.height();
}

// Qt's allocation limit is one for the whole process: raised for one read
// on the calling thread, then put back.
class RaisedAllocationLimit {
 public:
  explicit RaisedAllocationLimit(int megabytes) : before_(QImageReader::allocationLimit()) {
    QImageReader::setAllocationLimit(megabytes);
  }
  ~RaisedAllocationLimit() { QImageReader::setAllocationLimit(before_); }
  RaisedAllocationLimit(const RaisedAllocationLimit&) = delete;
  RaisedAllocationLimit& operator=(const RaisedAllocationLimit&) = delete;

 private:
  int before_;
};

}  // namespace

QImage ReadEightBitImage(QImageReader& reader) {
  constexpr std::int64_t kMegabyte = std::int64_t{1} << 20;
  std::optional<RaisedAllocationLimit> raised;
  const int limit = QImageReader::allocationLimit();  // 0: no limit
  const QImage::Format decoded = reader.imageFormat();
  const QImage::Format narrow = EightBitFormOf(decoded);
  if (limit > 0 && narrow != QImage::Format_Invalid) {
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty() && ImageBytes(size, narrow) <= limit * kMegabyte) {
      const std::int64_t needed = (ImageBytes(size, decoded) + kMegabyte - 1) / kMegabyte;
      if (needed > limit) raised.emplace(static_cast<int>(needed));
    }
  }
  QImage image = reader.read();
  raised.reset();
  const QImage::Format read_narrow = EightBitFormOf(image.format());
  if (!image.isNull() && read_narrow != QImage::Format_Invalid) {
    image = image.convertToFormat(read_narrow);
  }
  return image;
}

std::optional<std::string> TruncationOf(std::string_view bytes) {
  if (bytes.substr(0, 2) == "BM") return BmpTruncation(bytes);
  if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return GifTruncation(bytes);
  if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return JpegTruncation(bytes);
  return std::nullopt;
}

}  // namespace cli
