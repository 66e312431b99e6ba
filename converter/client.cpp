#include "converter/client.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_file.h"

namespace converter {
namespace {

namespace fs = std::filesystem;
using platform::Errc;
using platform::Error;

constexpr char kLibraryName[] = "libTCX_x64.so";
constexpr char kConditionFileName[] = "PrintingCondition.dat";

std::string ErrnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Folders a private copy may go to, best first: memory-backed ones, since a
// preview rewrites the condition file at every change (on a disk file
// system each truncating rewrite cost about 5 ms more): the user's runtime
// folder, /dev/shm (often mounted noexec, and then skipped: the copy cannot
// be loaded from it), and then the temporary folder.
std::vector<fs::path> PrivateBases() {
  std::vector<fs::path> bases;
  // Only an absolute path is taken; an unset, empty or relative value is skipped.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    bases.emplace_back(runtime);
  }
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) bases.emplace_back("/dev/shm");
  fs::path temp = fs::temp_directory_path(ec);
  if (!ec) bases.push_back(temp);
  return bases;
}

uint64_t Pop(uint64_t word) { return static_cast<uint64_t>(std::popcount(word)); }

// Copying the bytes avoids a misaligned read, as a row may start at any address. Byte order does
// not matter, because the words are only combined bit by bit and counted.
uint64_t Load64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

Planes& Planes::operator=(Planes&& other) noexcept {
  if (this != &other) {
    // The old record is freed with the old function before both are replaced, since they belong
    // together. The source is left without a record, so its destructor frees nothing; the
    // self-test keeps an object from freeing what it is about to keep.
    if (record_ != nullptr) release_(record_);
    record_ = std::exchange(other.record_, nullptr);
    width_ = other.width_;
    release_ = other.release_;
  }
  return *this;
}

Planes::~Planes() {
  if (record_ != nullptr) release_(record_);
}

platform::Result<std::unique_ptr<Client>> Client::Open(const fs::path& library) {
  std::unique_ptr<Client> client(new Client());
  if (auto loaded = client->Load(library); !loaded) return loaded.error();
  std::error_code ec;
  // The path is resolved first, so for a library reached through a symbolic link this names the
  // folder of the real file.
  client->condition_file_ = fs::canonical(library, ec).parent_path() / kConditionFileName;
  return client;
}

platform::Result<std::unique_ptr<Client>> Client::OpenPrivate(const fs::path& library) {
  std::error_code ec;
  const fs::path source = fs::canonical(library, ec);
  if (ec) return Error{Errc::kNotFound, "'" + library.string() + "': " + ec.message()};
  // Returned as it stands if there is no base folder at all; otherwise it holds the failure of the
  // last base tried.
  Error last{Errc::kIo, "no folder for a private copy of '" + library.string() + "'"};
  for (const fs::path& base : PrivateBases()) {
    // mkdtemp replaces the six X in this string itself, so afterwards it holds the name of the new
    // folder, which only the user can enter.
    std::string pattern = (base / "tessera-tcx-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      last = Error{Errc::kIo,
                   "cannot create a folder in '" + base.string() + "': " + ErrnoText(errno)};
      continue;
    }
    std::unique_ptr<Client> client(new Client());
    client->private_folder_ = pattern;  // removed by ~Client from here on
    client->condition_file_ = client->private_folder_ / kConditionFileName;
    const fs::path copy = client->private_folder_ / kLibraryName;
    fs::copy_file(source, copy, ec);
    // Moving on to the next base destroys this client, and its destructor removes the folder and
    // any partial copy.
    if (ec) {
      last = Error{Errc::kIo, "cannot copy '" + source.string() + "': " + ec.message()};
      continue;
    }
    // A folder mounted noexec refuses the copy here; the next base may not.
    if (auto loaded = client->Load(copy); !loaded) {
      last = loaded.error();
      continue;
    }
    return client;
  }
  return last;
}

platform::Result<void> Client::Load(const fs::path& file) {
  // RTLD_NOW makes a library with unresolved symbols fail here and not in the middle of a
  // conversion; RTLD_LOCAL keeps its symbols out of the lookup of other libraries, so several
  // copies can be loaded side by side.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    return Error{Errc::kNotFound, "cannot load '" + file.string() + "': " + (why ? why : "?")};
  }
  convert_ = reinterpret_cast<decltype(convert_)>(dlsym(handle_, "tcx_convert"));
  free_ = reinterpret_cast<decltype(free_)>(dlsym(handle_, "tcx_free"));
  // The handle stays set on this failure, and ~Client closes it.
  if (convert_ == nullptr || free_ == nullptr) {
    return Error{Errc::kUnsupported, "'" + file.string() + "' lacks tcx_convert or tcx_free"};
  }
  return {};
}

// The library is closed before its file is deleted. Errors of the removal are dropped, since a
// destructor has nobody to report them to.
Client::~Client() {
  if (handle_ != nullptr) dlclose(handle_);
  if (!private_folder_.empty()) {
    std::error_code ec;
    fs::remove_all(private_folder_, ec);
  }
}

platform::Result<void> Client::SetConditions(std::string_view text) {
  // Without a private folder the condition file would be the one beside the original library,
  // which other programs may share.
  if (private_folder_.empty()) {
    return Error{Errc::kUnsupported, "conditions can be set on a private copy only"};
  }
  // The old text is cut off at once, so a write that fails leaves the file empty or partial. An
  // empty `text` leaves an empty file, whereas ClearConditions removes it.
  int fd = ::open(condition_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Error{Errc::kIo, "cannot write '" + condition_file_.string() + "': " + ErrnoText(errno)};
  }
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      // Kept because close() may overwrite errno.
      int error = errno;
      ::close(fd);
      return Error{Errc::kIo,
                   "cannot write '" + condition_file_.string() + "': " + ErrnoText(error)};
    }
    // write() may take less than it was given: if 60 of 100 bytes were written, the next round
    // sends the other 40.
    text.remove_prefix(static_cast<size_t>(written));
  }
  ::close(fd);
  return {};
}

void Client::ClearConditions() {
  // The result is ignored, so clearing twice or before any conditions were set does no harm.
  if (!private_folder_.empty()) ::unlink(condition_file_.c_str());
}

platform::Result<Planes> Client::Convert(const RasterImage& input) const {
  PlaneImage* record = nullptr;
  // Success takes both a return value of 1 and a record; the Planes then owns the record and
  // carries free_ with it.
  if (convert_(&input, &record) != 1 || record == nullptr) {
    return Error{Errc::kOutOfRange, "the converter refused a " + std::to_string(input.width) +
                                        " x " + std::to_string(input.height) + " raster"};
  }
  return Planes(record, input.width, free_);
}

ConditionFileState InspectConditionFile(const fs::path& file) {
  // As the library reads it: through links, a regular file of profile size.
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {ConditionFileState::kMissing, {}};
    return {ConditionFileState::kNotRead, "it cannot be looked at: " + ErrnoText(errno)};
  }
  if (S_ISFIFO(st.st_mode)) return {ConditionFileState::kNotRead, "it is a FIFO"};
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    return {ConditionFileState::kNotRead, "it is a device"};
  }
  if (S_ISDIR(st.st_mode)) return {ConditionFileState::kNotRead, "it is a folder"};
  if (!S_ISREG(st.st_mode)) return {ConditionFileState::kNotRead, "it is not a regular file"};
  auto bytes = platform::ReadRegularFile(file, platform::kProfileMaxBytes);
  if (bytes) return {ConditionFileState::kRead, {}};
  switch (bytes.error().code) {
    case Errc::kNotFound:
      return {ConditionFileState::kMissing, {}};
    case Errc::kTooLong:
      return {ConditionFileState::kNotRead,
              "it is larger than " + std::to_string(platform::kProfileMaxBytes) + " bytes"};
    default:
      return {ConditionFileState::kNotRead, bytes.error().detail};
  }
}

bool PlanesFit(uint32_t width, uint32_t height) {
  // Two plane rows of whole bytes for each raster row: 9 x 10 pixels need 2 * 2 * 10 = 40 bytes.
  // In 64 bits the largest arguments stay below 2^62, so the product cannot wrap around before it
  // is compared.
  const uint64_t bytes = 2 * ((uint64_t{width} + 7) / 8) * uint64_t{height};
  return width > 0 && height > 0 && bytes <= UINT32_MAX;
}

std::vector<uint8_t> InkMask(const RasterImage& input) {
  const size_t bytes_per_row = (size_t{input.width} + 7) / 8;
  // Input rows take 3 bytes a pixel, padded to a multiple of 4: a width of 5 gives 15, rounded up
  // to 16. `input.pixels` must hold that many bytes for each row.
  const size_t stride = (3 * size_t{input.width} + 3) & ~size_t{3};
  std::vector<uint8_t> mask(bytes_per_row * input.height, 0);
  for (uint32_t y = 0; y < input.height; ++y) {
    const uint8_t* pixel = input.pixels + y * stride;
    uint8_t* out = mask.data() + y * bytes_per_row;
    for (uint32_t x = 0; x < input.width; ++x, pixel += 3) {
      // The channels' order does not matter: white is white either way.
      const bool paper =
          pixel[0] >= kPaperWhite && pixel[1] >= kPaperWhite && pixel[2] >= kPaperWhite;
      // The leftmost pixel is the highest bit, so x = 10 sets 0x20 in byte 1. Bits past the width
      // stay 0, which the count of lost pixels relies on.
      if (!paper) out[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
  }
  return mask;
}

// Built twice, the CPU picking at load: x86-64's baseline has no popcount
// instruction, and counting with it is several times faster.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
SeparationCounts
CountSeparation(const Planes& planes, std::span<const uint8_t> ink) {
  // Padding bits of plane rows are 0, so set bits count pixels; `neither`
  // follows from the total.
  SeparationCounts counts;
  const size_t bytes = planes.bytes_per_row();
  // A mask too short for the planes, such as an empty one, switches the count of lost pixels off,
  // and `lost` stays 0.
  const bool with_ink = ink.size() >= bytes * planes.height();
  uint64_t in1 = 0, in2 = 0, both = 0, lost = 0;
  for (uint32_t y = 0; y < planes.height(); ++y) {
    const uint8_t* row1 = planes.Row(y, 0);
    const uint8_t* row2 = planes.Row(y, 1);
    const uint8_t* inks = with_ink ? ink.data() + y * bytes : nullptr;
    size_t i = 0;
    // Whole words first, then single bytes: a row of 19 bytes takes two words and three bytes, so
    // nothing is read past its end.
    for (; i + 8 <= bytes; i += 8) {
      const uint64_t a = Load64(row1 + i), b = Load64(row2 + i);
      in1 += Pop(a);
      in2 += Pop(b);
      both += Pop(a & b);
      // A pixel is lost when it has ink in the input but is set in neither plane. The inverted
      // padding bits are 1 here, but the 0 bits of the mask cancel them.
      if (inks != nullptr) lost += Pop(Load64(inks + i) & ~(a | b));
    }
    for (; i < bytes; ++i) {
      const uint64_t a = row1[i], b = row2[i];
      in1 += Pop(a);
      in2 += Pop(b);
      both += Pop(a & b);
      if (inks != nullptr) lost += Pop(inks[i] & ~(a | b) & 0xFFu);
    }
  }
  counts.total = uint64_t{planes.width()} * planes.height();
  counts.both = both;
  counts.only_block1 = in1 - both;
  counts.only_block2 = in2 - both;
  // Pixels in both planes were subtracted twice, so they are added back once. With a total of 100,
  // 30 in the first, 20 in the second and 5 in both, 55 are in neither, and 25 + 15 + 5 + 55 is
  // 100 again.
  counts.neither = counts.total - in1 - in2 + both;
  counts.lost = lost;
  return counts;
}

}  // namespace converter
