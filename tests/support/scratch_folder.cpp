/*
 * Makes temporary folders for tests and removes them on destruction; the derived class also points
 * TESSERA_PROGRAM_DIR at its folder and links in files from the build.
 */
#include "support/scratch_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testing_support {

ScratchFolder::ScratchFolder(std::string_view prefix) {
  std::error_code ec;
  std::string pattern =
      (std::filesystem::temp_directory_path(ec) / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real path only after this
  // call.
  if (ec || mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch folder like " + pattern);
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchFolder::Write(const std::filesystem::path& name,
                                           std::string_view bytes) const {
  const std::filesystem::path file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::string ScratchFolder::Read(const std::filesystem::path& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScratchProgramFolder::ScratchProgramFolder(std::initializer_list<const char*> from_build)
    : ScratchFolder("program") {
  // The old value is copied because setenv may invalidate the pointer getenv returned.
  if (const char* value = std::getenv("TESSERA_PROGRAM_DIR")) previous_ = value;
  setenv("TESSERA_PROGRAM_DIR", path().c_str(), 1);
  for (const char* name : from_build) Link(name);
}

ScratchProgramFolder::~ScratchProgramFolder() {
  // An old value that was set but empty is restored as empty, not removed. The base class deletes
  // the folder afterwards; removal takes the links, not their targets.
  if (previous_) {
    setenv("TESSERA_PROGRAM_DIR", previous_->c_str(), 1);
  } else {
    unsetenv("TESSERA_PROGRAM_DIR");
  }
}

void ScratchProgramFolder::Link(const std::string& name) const {
  std::filesystem::create_symlink(BuildProgramFolder() / name, path() / name);
}

std::filesystem::path BuildProgramFolder() { return PROJ_BIN_DIR; }

}  // namespace testing_support
