/*
 * Shows which print block takes each pixel of a sample, by running the converter on it and
 * colouring the resulting bit planes. SetImage prepares the raster, its ink mask and a blank
 * preview; Update then hands over the windows, converts, counts and calls Draw. The ink mask
 * depends only on the image and is reused by each Update. Draw reads planes and mask together, so
 * both must belong to the same raster.
 */
#include "ui/colour/separation.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <QPainter>

namespace colour {
namespace {

// Four pixels' colours for every combination of four bits of print block 1,
// print block 2 and the lost mask (index: block1 | block2 << 4 | lost << 8).
struct NibbleTable {
  std::array<std::array<QRgb, 4>, 4096> pixels;
};

// Built once, on the first call, and shared from then on.
const NibbleTable& Table() {
  static const NibbleTable table = [] {
    NibbleTable t{};
    for (unsigned index = 0; index < 4096; ++index) {
      for (unsigned pixel = 0; pixel < 4; ++pixel) {
        const unsigned bit = 8u >> pixel;  // the leftmost pixel is the nibble's high bit
        const bool in1 = index & bit, in2 = (index >> 4) & bit, lost = (index >> 8) & bit;
        // Lost counts only where neither block prints. Index 0x021 has block 1 = 0001 and block 2
        // = 0010, so pixel 3 gets the block 1 colour, pixel 2 the block 2 colour and the first two
        // stay paper.
        t.pixels[index][pixel] = in1 && in2 ? kBothColour
                                 : in1      ? kBlock1Colour
                                 : in2      ? kBlock2Colour
                                 : lost     ? kLostColour
                                            : kPaperColour;
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

platform::Result<std::unique_ptr<Separation>> Separation::Create(
    const std::filesystem::path& library) {
  auto client = converter::Client::OpenPrivate(library);
  if (!client) return client.error();
  return std::unique_ptr<Separation>(new Separation(std::move(*client)));
}

platform::Result<void> Separation::SetImage(const QImage& image) {
  // The checks and the conversion work on locals, so a refused image leaves the previous sample
  // and its preview in place.
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
    return platform::Error{platform::Errc::kInvalidInput, "the image is empty"};
  }
  if (!converter::PlanesFit(static_cast<uint32_t>(image.width()),
                            static_cast<uint32_t>(image.height()))) {
    return platform::Error{platform::Errc::kOutOfRange, "the image is too large"};
  }
  QImage raster;
  if (image.hasAlphaChannel()) {
    // Transparent parts are paper.
    raster = QImage(image.size(), QImage::Format_RGB888);
    raster.fill(Qt::white);
    QPainter painter(&raster);
    painter.drawImage(0, 0, image);
  } else {
    raster = image.convertToFormat(QImage::Format_RGB888);
  }
  if (raster.isNull()) return platform::Error{platform::Errc::kOther, "out of memory"};
  const RasterImage input{raster.constBits(), static_cast<uint32_t>(raster.width()),
                          static_cast<uint32_t>(raster.height()), 1};
  // Computed while `raster` still owns the pixels that `input` points to; the move comes after.
  ink_ = converter::InkMask(input);
  raster_ = std::move(raster);
  // The old planes and counts describe the previous image, so they are reset along with it.
  planes_ = converter::Planes();
  counts_ = converter::SeparationCounts{};
  // 32 bits per pixel, matching the QRgb entries that Draw copies in.
  preview_ = QImage(raster_.size(), QImage::Format_RGB32);
  preview_.fill(kPaperColour);
  return {};
}

platform::Result<void> Separation::Update(const Conditions& conditions) {
  if (raster_.isNull()) return {};
  // The windows must be in place before Convert runs. A failure here or in Convert returns early
  // and keeps the planes, counts and preview of the last success.
  if (auto written = client_->SetConditions(WindowsText(conditions)); !written) {
    return written.error();
  }
  const RasterImage input{raster_.constBits(), static_cast<uint32_t>(raster_.width()),
                          static_cast<uint32_t>(raster_.height()), 1};
  auto planes = client_->Convert(input);
  if (!planes) return planes.error();
  planes_ = std::move(*planes);
  counts_ = converter::CountSeparation(planes_, ink_);
  Draw();
  return {};
}

void Separation::Draw() {
  // Two table look-ups per plane byte (four pixels each). Whole bytes go in
  // fixed 16-byte copies, which the compiler turns into plain vector stores;
  // only a row's last byte may be partial.
  const NibbleTable& table = Table();
  const uint32_t width = planes_.width();
  const size_t bytes = planes_.bytes_per_row();
  // Width 20 gives 2 whole bytes, leaving 20 - 16 = 4 pixels for the partial one.
  const size_t whole = width / 8;
  const unsigned lost_mask = show_lost_ ? 0xFFu : 0u;
  // Shift 4 picks the high nibble, the left four pixels of a byte; shift 0 picks the right four.
  auto index = [](unsigned in1, unsigned in2, unsigned lost, unsigned shift) {
    return ((in1 >> shift) & 15u) | (((in2 >> shift) & 15u) << 4) | (((lost >> shift) & 15u) << 8);
  };
  for (uint32_t y = 0; y < planes_.height(); ++y) {
    const uint8_t* row1 = planes_.Row(y, 0);
    const uint8_t* row2 = planes_.Row(y, 1);
    const uint8_t* ink = ink_.data() + y * bytes;
    auto* line = reinterpret_cast<QRgb*>(preview_.scanLine(static_cast<int>(y)));
    for (size_t i = 0; i < whole; ++i) {
      const unsigned in1 = row1[i], in2 = row2[i];
      // Ink that neither block prints: ink 0xF0 with block 1 at 0xC0 and block 2 at 0 leaves 0x30.
      // The mask clears it all when lost pixels are not shown.
      const unsigned lost = ink[i] & ~(in1 | in2) & lost_mask;
      std::memcpy(line + 8 * i, table.pixels[index(in1, in2, lost, 4)].data(), 16);
      std::memcpy(line + 8 * i + 4, table.pixels[index(in1, in2, lost, 0)].data(), 16);
    }
    if (whole < bytes) {
      const unsigned in1 = row1[whole], in2 = row2[whole];
      const unsigned lost = ink[whole] & ~(in1 | in2) & lost_mask;
      // Goes through a buffer because copying all eight pixels could run past the end of the row;
      // only the remaining ones are copied on.
      QRgb pixels[8];
      std::memcpy(pixels, table.pixels[index(in1, in2, lost, 4)].data(), 16);
      std::memcpy(pixels + 4, table.pixels[index(in1, in2, lost, 0)].data(), 16);
      std::memcpy(line + 8 * whole, pixels, (width - 8 * whole) * sizeof(QRgb));
    }
  }
}

}  // namespace colour
