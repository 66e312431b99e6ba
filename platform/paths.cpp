#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/debug.h"
#include "platform/profile.h"
#include "platform/text.h"

#include <grp.h>
#include <pwd.h>

namespace platform {

namespace {

constexpr char kFolderName[] = "tessera";

// A relative HOME is passed over, as its meaning would change with the working directory; the
// password database comes next, and "/" is the last resort.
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
  // With HOME=/home/u and no variable set, the fallback ".config" gives /home/u/.config/tessera.
  std::filesystem::path folder = base / kFolderName;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    // Missing parents get the default mode; only the last folder is made with 0700, and one that
    // already exists keeps its mode.
    std::filesystem::create_directories(base, ec);
    // mkdir also fails when another process has just created the folder, so a second look decides
    // whether that counts as a failure.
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
  // Without a readable /proc, the working directory stands in.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path ModuleFolder(const void* address) {
  Dl_info info{};
  // dladdr returns 0 on failure, unlike most calls of its kind.
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
    return {};
  }
  std::error_code ec;
  auto file = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) return {};
  return file.parent_path();
}

namespace {

// The user's private group (named after the user, no other members), as
// systems with a umask of 002 give every user: writable for the group then
// means writable for the user alone.
bool IsPrivateGroupOf(gid_t gid, uid_t uid) {
  const passwd* user = getpwuid(uid);
  if (user == nullptr || user->pw_gid != gid) return false;
  const std::string name = user->pw_name;
  const group* entry = getgrgid(gid);
  if (entry == nullptr || name != entry->gr_name) return false;
  // A primary group usually has no entry for its own user here, so an empty list passes, as does
  // one that names only the user.
  for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> TrustedFile(const std::filesystem::path& file, TrustOwner owners) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(file, ec);
  if (ec) {
    return Error{ec == std::errc::no_such_file_or_directory ? Errc::kNotFound : Errc::kIo,
                 "'" + file.string() + "': " + ec.message()};
  }
  const uid_t me = geteuid();
  for (std::filesystem::path place = resolved;; place = place.parent_path()) {
    struct stat st {};
    if (stat(place.c_str(), &st) != 0) {
      return Error{Errc::kIo, "'" + place.string() + "': " + std::strerror(errno)};
    }
    const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (st.st_uid != 0 && (st.st_uid != me || owners == TrustOwner::kRootOnly)) {
      return Error{Errc::kInvalidInput,
                   "'" + place.string() +
                       (owners == TrustOwner::kRootOnly ? "' does not belong to root (uid "
                                                        : "' belongs to another user (uid ") +
                       std::to_string(st.st_uid) + ")"};
    }
    const bool group_is_owner = st.st_uid == me && IsPrivateGroupOf(st.st_gid, me);
    if (!sticky_folder &&
        ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !group_is_owner))) {
      return Error{Errc::kInvalidInput, "'" + place.string() + "' is writable by other users"};
    }
    if (place == place.root_path() || place.parent_path() == place) break;
  }
  return resolved;
}

Result<std::filesystem::path> ProtectedFile(const std::filesystem::path& file) {
  return TrustedFile(file, IsInstalledLayout() ? TrustOwner::kRootOnly : TrustOwner::kRootOrUser);
}

std::filesystem::path AccessCodeStore() { return ProgramFolder() / kAccessCodeFile; }

Result<void> CreateWithMode(const std::filesystem::path& file, std::string_view bytes,
                            unsigned mode) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return Error{Errc::kIo, "'" + file.string() + "': " + std::strerror(errno)};
  // fchmod: past the umask.
  const bool done = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
                    ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const int error = errno;
  ::close(fd);
  if (!done) return Error{Errc::kIo, "'" + file.string() + "': " + std::strerror(error)};
  return {};
}

Result<void> KeepMode(const std::filesystem::path& file, unsigned mode) {
  if (::chmod(file.c_str(), static_cast<mode_t>(mode)) != 0) {
    return Error{Errc::kIo, "'" + file.string() + "': " + std::strerror(errno)};
  }
  return {};
}

bool IsInstalledLayout() {
  return EqualsIgnoringCase(
      GetProfileString(ProgramFolder() / kLayoutFile, "Layout", "UserFiles", "", 16), "XDG");
}

std::filesystem::path UserConfigFolder() {
  if (!IsInstalledLayout()) return ProgramFolder();
  return XdgFolder("XDG_CONFIG_HOME", ".config");
}

namespace {

// One value of user-dirs.dirs, read as the shell that sources the file
// reads it: quotes around it, "$HOME" only at its start, escapes with a
// backslash. Empty when it is not usable.
std::filesystem::path UserDirValue(std::string_view value) {
  value = TrimWhiteSpace(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text += value[i];
  }
  constexpr std::string_view kHome = "$HOME";
  if (text.rfind(kHome, 0) == 0 && (text.size() == kHome.size() || text[kHome.size()] == '/')) {
    return HomeFolder() / std::filesystem::path(text.substr(kHome.size())).relative_path();
  }
  if (text.empty() || text.front() != '/') return {};
  return text;
}

}  // namespace

std::filesystem::path DocumentsFolder() {
  std::filesystem::path config;
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr && *value == '/') {
    config = value;
  } else {
    config = HomeFolder() / ".config";
  }
  std::filesystem::path found;
  std::ifstream dirs(config / "user-dirs.dirs");
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  for (std::string line; std::getline(dirs, line);) {
    const std::string_view text = TrimWhiteSpace(line);
    if (text.rfind(kKey, 0) != 0) continue;
    // The last line of the key counts, as where the shell reads the file.
    if (auto folder = UserDirValue(text.substr(kKey.size())); !folder.empty()) found = folder;
  }
  if (!found.empty()) return found;
  if (const char* value = std::getenv("XDG_DOCUMENTS_DIR"); value != nullptr && *value == '/') {
    return value;
  }
  return HomeFolder() / "Documents";
}

std::filesystem::path DefaultDataFolder(const std::filesystem::path& config_folder) {
  if (!IsInstalledLayout()) return config_folder / "Data";
  return DocumentsFolder() / "Tessera";
}

std::filesystem::path UserStateFolder() {
  if (!IsInstalledLayout()) return ProgramFolder();
  return XdgFolder("XDG_STATE_HOME", ".local/state");
}

std::filesystem::path UserRuntimeFolder() {
  if (!IsInstalledLayout()) return ProgramFolder();
  // The runtime folder must be the user's own and closed to others; one
  // that is not could let another user plant what we read.
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // The order matters: value is tested for null before it is read, and st is used only once stat
  // has filled it. Mode 0700 & 077 is 0 and passes; 0750 leaves 050 and falls back to the state
  // folder.
  if (value == nullptr || *value != '/' || stat(value, &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return UserStateFolder();
  }
  // The empty fallback is not used, since the variable was just found to hold an absolute path.
  return XdgFolder("XDG_RUNTIME_DIR", "");
}

Result<std::filesystem::path> PrivateRuntimeFolder() {
  const uid_t me = geteuid();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // su and sudo may leave the other user's runtime folder in the
  // environment: only our own counts.
  if (runtime != nullptr && *runtime == '/' && lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == me && (st.st_mode & 077) == 0) {
    return std::filesystem::path(runtime);
  }
  const char* temp = std::getenv("TMPDIR");
  const std::filesystem::path base = temp != nullptr && *temp == '/' ? temp : "/tmp";
  const std::filesystem::path folder = base / ("tessera-" + std::to_string(me));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{Errc::kIo, "'" + folder.string() + "': " + std::strerror(errno)};
  }
  // Whoever made it first owns it: in a shared temporary folder that may be
  // another user, who could then answer in our place.
  if (lstat(folder.c_str(), &st) != 0) {
    return Error{Errc::kIo, "'" + folder.string() + "': " + std::strerror(errno)};
  }
  if (!S_ISDIR(st.st_mode)) {
    return Error{Errc::kInvalidInput, "'" + folder.string() + "' is no folder"};
  }
  if (st.st_uid != me) {
    return Error{Errc::kInvalidInput, "'" + folder.string() + "' belongs to another user (uid " +
                                          std::to_string(st.st_uid) + ")"};
  }
  if ((st.st_mode & 077) != 0) {
    return Error{Errc::kInvalidInput, "'" + folder.string() + "' is open to other users"};
  }
  return folder;
}

}  // namespace platform
