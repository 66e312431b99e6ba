// The separation preview's engine (no widgets): a sample image converted by
// the real libTCX_x64.so with the colour windows being edited, counted, and
// drawn in the print blocks' ribbon colours over white.
//
// The library runs as a private copy (converter::Client::OpenPrivate), so
// the preview shows unsaved windows exactly as the printing component will
// get them once they are saved, and the saved file is never touched.
// Window thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <QImage>

#include "converter/client.h"
#include "platform/result.h"
#include "ui/colour/conditions.h"

namespace colour {

// Colours of the preview.
inline constexpr QRgb kPaperColour = 0xFFFFFFFF;   // no plane: paper
inline constexpr QRgb kBlock1Colour = 0xFFE00000;  // print block 1's (red) ribbon
inline constexpr QRgb kBlock2Colour = 0xFF000000;  // print block 2's (black) ribbon
inline constexpr QRgb kBothColour = 0xFF800080;    // both ribbons on one pixel
inline constexpr QRgb kLostColour = 0xFF00B4FF;    // not white, yet in no plane

class Separation {
 public:
  // Loads a private copy of `library` (libTCX_x64.so).
  static platform::Result<std::unique_ptr<Separation>> Create(const std::filesystem::path& library);

  // The sample: laid on white where transparent, as red, green, blue bytes.
  // Fails (and keeps the previous sample) when the image is empty or too
  // large for the converter.
  platform::Result<void> SetImage(const QImage& image);
  bool has_image() const { return !raster_.isNull(); }
  QSize image_size() const { return raster_.size(); }
  const QImage& raster() const { return raster_; }

  // Whether pixels in no plane that are not white are drawn in kLostColour
  // (else as paper, as printed). Takes effect at the next Update.
  void SetShowLost(bool show) { show_lost_ = show; }

  // Converts the sample with the windows of `conditions` and redraws the
  // preview. Without a sample, does nothing.
  platform::Result<void> Update(const Conditions& conditions);

  const converter::SeparationCounts& counts() const { return counts_; }
  // The drawn preview, the sample's size; null before the first Update.
  const QImage& preview() const { return preview_; }
  // The planes of the last Update.
  const converter::Planes& planes() const { return planes_; }

 private:
  explicit Separation(std::unique_ptr<converter::Client> client) : client_(std::move(client)) {}
  void Draw();

  std::unique_ptr<converter::Client> client_;
  QImage raster_;             // Format_RGB888: rows padded to 4 bytes, as the converter reads
  std::vector<uint8_t> ink_;  // converter::InkMask of raster_
  converter::Planes planes_;
  converter::SeparationCounts counts_;
  QImage preview_;  // Format_RGB32
  bool show_lost_ = true;
};

}  // namespace colour
