// A caller's side of libTCX_x64.so: loads the real library with dlopen and
// converts through its two exported functions, exactly as the printing
// component does, and counts where the pixels went.
//
// The library reads only the condition file in its own folder. To convert
// with colour windows that are not (yet) in that file, OpenPrivate copies
// the library into a private folder of its own and SetConditions writes the
// condition file beside that copy; every Convert then sees it. The library
// itself is used unchanged: no extra export, no environment switch that the
// printing component could pick up.
//
// Not thread-safe: one thread uses a Client at a time. Two Clients (even of
// the same library file) are independent copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/tcx_x64.h"
#include "platform/result.h"

namespace converter {

// One result record of the library, released through the same library.
class Planes {
 public:
  Planes() = default;
  Planes(PlaneImage* record, uint32_t width, void (*release)(PlaneImage*))
      : record_(record), width_(width), release_(release) {}
  Planes(Planes&& other) noexcept { *this = std::move(other); }
  Planes& operator=(Planes&& other) noexcept;
  ~Planes();

  uint32_t width() const { return width_; }
  uint32_t height() const { return record_->height; }
  uint32_t bytes_per_row() const { return record_->bytesPerRow; }
  // Row y of print block 1 (block 0) or 2 (block 1).
  const uint8_t* Row(uint32_t y, int block) const {
    return record_->planes + (2 * size_t{y} + size_t(block)) * record_->bytesPerRow;
  }

 private:
  PlaneImage* record_ = nullptr;
  uint32_t width_ = 0;
  void (*release_)(PlaneImage*) = nullptr;
};

class Client {
 public:
  // Loads `library` where it lies; it reads the condition file of its own
  // folder. An error names the file and dlerror's text.
  static platform::Result<std::unique_ptr<Client>> Open(const std::filesystem::path& library);
  // Loads a private copy of `library`, in a new folder under
  // $XDG_RUNTIME_DIR, /dev/shm or the temporary folder (the first where the
  // copy can be loaded), with no condition file until SetConditions. The
  // folder goes when the Client does.
  static platform::Result<std::unique_ptr<Client>> OpenPrivate(
      const std::filesystem::path& library);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The condition file the library reads.
  const std::filesystem::path& condition_file() const { return condition_file_; }
  // Private copies only: replaces the condition file beside the copy with
  // `text` (the next Convert reads it). No fsync: only this process reads it.
  platform::Result<void> SetConditions(std::string_view text);
  // Private copies only: removes that file, so the library uses its defaults.
  void ClearConditions();

  // tcx_convert of `input`; an error when the library refuses it (a size
  // whose planes do not fit 32 bits, no memory).
  platform::Result<Planes> Convert(const RasterImage& input) const;

 private:
  Client() = default;
  platform::Result<void> Load(const std::filesystem::path& file);

  void* handle_ = nullptr;
  int32_t (*convert_)(const RasterImage*, PlaneImage**) = nullptr;
  void (*free_)(PlaneImage*) = nullptr;
  std::filesystem::path private_folder_;
  std::filesystem::path condition_file_;
};

// How the library finds a condition file: read, missing, or there but not
// read (a FIFO, a device, a folder, too large, not readable); the last two
// mean the defaults, as a missing file does. The library says nothing of
// it; a caller that reports which windows were used says this.
struct ConditionFileState {
  enum Kind { kRead, kMissing, kNotRead } kind = kMissing;
  std::string why;  // kNotRead: "it is a FIFO", "it is a device", ...
};
ConditionFileState InspectConditionFile(const std::filesystem::path& file);

// Where a raster's pixels went: the four counts are a partition of `total`.
struct SeparationCounts {
  uint64_t only_block1 = 0;  // print block 1's plane only
  uint64_t only_block2 = 0;  // print block 2's plane only
  uint64_t both = 0;         // both planes
  uint64_t neither = 0;      // no plane
  uint64_t lost = 0;         // of `neither`, pixels that are not paper white
  uint64_t total = 0;
  bool operator==(const SeparationCounts&) const = default;
};

// Whether the library converts a width x height raster: width and height
// above 0, and planes (2 * ((width + 7) / 8) * height bytes) that fit 32 bits.
bool PlanesFit(uint32_t width, uint32_t height);

// A pixel counts as paper white when all three of its bytes are at least
// this (JPEG noise and the faintest anti-aliasing on white stay paper).
inline constexpr uint8_t kPaperWhite = 240;

// One bit per pixel in the planes' layout ((width + 7) / 8 bytes a row, MSB
// first, padding bits 0): set where the pixel is not paper white. The
// windows do not change it, so a preview computes it once per image.
std::vector<uint8_t> InkMask(const RasterImage& input);

// Counts the planes; `ink` is InkMask of the same raster (empty: lost is 0).
SeparationCounts CountSeparation(const Planes& planes, std::span<const uint8_t> ink);

}  // namespace converter
