// Folders a test may fill and that vanish with it: a private folder under
// the temporary folder, and one that plays the program folder.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// A new, empty folder of its own under the temporary folder ($TMPDIR, which
// the test tree keeps per user), removed with its contents at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix = "scratch");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // Writes `bytes` into `name` (its folders made first); returns the path.
  std::filesystem::path Write(const std::filesystem::path& name, std::string_view bytes) const;
  // The bytes of `name`; empty when it cannot be read.
  std::string Read(const std::filesystem::path& name) const;

 private:
  std::filesystem::path path_;
};

// A scratch folder that is the program folder while it lives:
// TESSERA_PROGRAM_DIR points at it (and is put back afterwards). The files
// named are linked in from the build's program folder.
class ScratchProgramFolder : public ScratchFolder {
 public:
  explicit ScratchProgramFolder(std::initializer_list<const char*> from_build = {});
  ~ScratchProgramFolder();
  // Links `name` of the build's program folder into this one.
  void Link(const std::string& name) const;

 private:
  std::optional<std::string> previous_;
};

// The build's program folder (bin/ of the build tree).
std::filesystem::path BuildProgramFolder();

}  // namespace testing_support
