#include "platform/paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/debug.h"
#include "platform/profile.h"
#include "platform/text.h"

#include <pwd.h>

namespace platform {

namespace {

constexpr char kFolderName[] = "tessera";

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

// $variable when it holds an absolute path (relative ones are to be
// ignored), else `fallback` under the home folder; then "tessera" inside,
// created with mode 0700 as the XDG folders should be.
std::filesystem::path XdgFolder(const char* variable, const char* fallback) {
  std::filesystem::path base;
  if (const char* value = std::getenv(variable); value != nullptr && *value == '/') {
    base = value;
  } else {
    base = HomeFolder() / fallback;
  }
  std::filesystem::path folder = base / kFolderName;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(base, ec);
    if (mkdir(folder.c_str(), 0700) != 0 && !std::filesystem::is_directory(folder, ec)) {
      Debug("cannot create " + folder.string());
    }
  }
  return folder;
}

}  // namespace

std::filesystem::path ProgramFolder() {
  if (const char* over = std::getenv("TESSERA_PROGRAM_DIR"); over != nullptr && *over != '\0') {
    return std::filesystem::path(over);
  }
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path ModuleFolder(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
    return {};
  }
  std::error_code ec;
  auto file = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) return {};
  return file.parent_path();
}

bool IsInstalledLayout() {
  return EqualsIgnoringCase(
      GetProfileString(ProgramFolder() / kLayoutFile, "Layout", "UserFiles", "", 16), "XDG");
}

std::filesystem::path UserConfigFolder() {
  if (!IsInstalledLayout()) return ProgramFolder();
  return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path UserStateFolder() {
  if (!IsInstalledLayout()) return ProgramFolder();
  return XdgFolder("XDG_STATE_HOME", ".local/state");
}

}  // namespace platform
