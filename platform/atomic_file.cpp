#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;             // as the kernel's own limit
constexpr std::size_t kNameBytesKept = 200;  // of the target's name, in the temporary name
constexpr std::size_t kRandomChars = 6;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

Error IoError(const std::string& what, int error) {
  return Error{Errc::kIo, what + ": " + std::strerror(error)};
}

// The kernel's protected-symlinks rule, applied whether or not the system
// has it on: in a folder that is sticky and writable by others, a link is
// followed only when it belongs to the follower or to the folder's owner.
// Root's links are trusted as well, since only root can make them.
bool MayFollow(const struct stat& folder, const struct stat& link) {
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == geteuid() || link.st_uid == folder.st_uid || link.st_uid == 0;
}

// The path's components, "/" first for an absolute one.
std::deque<std::string> Components(const fs::path& path) {
  std::deque<std::string> parts;
  for (const fs::path& part : path) parts.push_back(part.string());
  return parts;
}

}  // namespace

Result<fs::path> ResolveLinks(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return IoError("cannot look at " + Quoted(path), ec.value());
  std::deque<std::string> left = Components(absolute);
  fs::path done = "/";
  left.pop_front();  // the root
  int hops = 0;
  while (!left.empty()) {
    const std::string name = std::move(left.front());
    left.pop_front();
    if (name.empty() || name == ".") continue;
    // What is done holds no link, so its parent is the lexical one.
    if (name == "..") {
      done = done.parent_path();
      continue;
    }
    const fs::path next = done / name;
    struct stat st {};
    const bool seen = lstat(next.c_str(), &st) == 0;
    if (seen && S_ISDIR(st.st_mode)) {
      done = next;
      continue;
    }
    if (!seen || !S_ISLNK(st.st_mode)) {
      // Missing, no folder, or not to be looked at: what opens it later
      // says why; nothing below it can be a link to resolve.
      fs::path rest = next;
      for (const std::string& part : left) rest /= part;
      return rest;
    }
    if (++hops > kMaxLinkHops) {
      return Error{Errc::kNotFound, Quoted(path) + ": too many levels of symbolic links"};
    }
    struct stat folder {};
    if (lstat(done.c_str(), &folder) != 0) return IoError("cannot look at " + Quoted(done), errno);
    if (!MayFollow(folder, st)) {
      const std::string which = hops == 1 && left.empty()
                                    ? Quoted(path) + " is a link"
                                    : Quoted(path) + " leads through " + Quoted(next) + ", a link";
      return Error{Errc::kInvalidInput,
                   which + " of another user (uid " + std::to_string(st.st_uid) +
                       ") in a folder that others can write to; such a link is not followed"};
    }
    fs::path link = fs::read_symlink(next, ec);
    if (ec) return IoError("cannot read the link " + Quoted(next), ec.value());
    std::deque<std::string> inner = Components(link);
    if (link.is_absolute()) {
      done = "/";
      inner.pop_front();
    }
    left.insert(left.begin(), inner.begin(), inner.end());
  }
  return done;
}

namespace {

// The file that a write must replace, every link on the way resolved. A
// missing file is its own target (it will be created); a folder or a
// special file is refused.
Result<fs::path> ResolveTarget(const fs::path& file) {
  auto resolved = ResolveLinks(file);
  if (!resolved) return resolved;
  struct stat st {};
  if (lstat(resolved->c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return resolved;
    return IoError("cannot look at " + Quoted(*resolved), errno);
  }
  if (S_ISDIR(st.st_mode)) return Error{Errc::kInvalidInput, Quoted(file) + " is a folder"};
  if (!S_ISREG(st.st_mode)) {
    return Error{Errc::kInvalidInput, Quoted(file) + " is not a regular file"};
  }
  return resolved;
}

// FNV-1a: stable across runs and builds, unlike std::hash, because the next
// writer must find the temporary names of an earlier one.
std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// ".<up to 200 bytes of the name>.<hash of the whole name>.tmp"; six random
// characters follow. At most 228 bytes, so any valid name (255) fits, and
// the hash tells two long names with the same beginning apart.
std::string TempPrefix(const std::string& name) {
  std::size_t kept = name.size() < kNameBytesKept ? name.size() : kNameBytesKept;
  // Never cut a UTF-8 character in two.
  while (kept > 0 && kept < name.size() &&
         (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) {
    --kept;
  }
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(NameHash(name)));
  return "." + name.substr(0, kept) + "." + hash + ".tmp";
}

std::string RandomChars() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string out;
  for (std::size_t i = 0; i < kRandomChars; ++i)
    out += kAlphabet[random() % (sizeof kAlphabet - 1)];
  return out;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name in the folder still is the open file `fd`.
bool NameIsFile(int folder_fd, const std::string& name, int fd) {
  struct stat by_name {};
  struct stat by_fd {};
  return fstatat(folder_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd, &by_fd) == 0 && SameInode(by_name, by_fd);
}

// Removes the temporary files of earlier writers of the same target that
// died before their rename. A live writer holds a lock on its temporary file
// from creation to rename, so what can be locked here has no writer left.
void RemoveStaleTemps(int folder_fd, const std::string& prefix) {
  int list_fd = dup(folder_fd);
  if (list_fd < 0) return;
  DIR* folder = fdopendir(list_fd);
  if (folder == nullptr) {
    close(list_fd);
    return;
  }
  while (const dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name.size() != prefix.size() + kRandomChars ||
        name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    int fd = openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        NameIsFile(folder_fd, name, fd)) {
      unlinkat(folder_fd, name.c_str(), 0);
    }
    close(fd);
  }
  closedir(folder);
}

}  // namespace

Result<AtomicFile> AtomicFile::Begin(const fs::path& file) {
  const fs::path name = file.filename();
  if (name.empty() || name == "." || name == "..") {
    return Error{Errc::kInvalidInput, Quoted(file) + " names no file"};
  }
  auto target = ResolveTarget(file);
  if (!target) return target.error();

  AtomicFile out;
  out.given_ = file;
  out.target_ = std::move(target).value();
  fs::path folder = out.target_.parent_path();
  if (folder.empty()) folder = ".";
  out.folder_fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out.folder_fd_ < 0) {
    return IoError("cannot write " + Quoted(file) + ": folder " + Quoted(folder), errno);
  }
  const std::string prefix = TempPrefix(out.target_.filename().string());
  RemoveStaleTemps(out.folder_fd_, prefix);

  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix + RandomChars();
    // 0666 lets the kernel apply the umask: that is the mode of a new
    // target. The file is private while it is written.
    int fd = openat(out.folder_fd_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return IoError("cannot create a temporary file in " + Quoted(folder), errno);
    }
    // A cleaner that got in before this lock has removed the name: start
    // again with another one.
    if (flock(fd, LOCK_EX) != 0 || !NameIsFile(out.folder_fd_, temp, fd)) {
      close(fd);
      continue;
    }
    struct stat st {};
    fstat(fd, &st);
    out.new_mode_ = st.st_mode & 07777;
    fchmod(fd, 0600);
    out.fd_ = fd;
    out.temp_name_ = std::move(temp);
    return out;
  }
  return Error{Errc::kIo, "cannot create a temporary file in " + Quoted(folder)};
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : given_(std::move(other.given_)),
      target_(std::move(other.target_)),
      temp_name_(std::move(other.temp_name_)),
      folder_fd_(std::exchange(other.folder_fd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      new_mode_(other.new_mode_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    given_ = std::move(other.given_);
    target_ = std::move(other.target_);
    temp_name_ = std::move(other.temp_name_);
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    fd_ = std::exchange(other.fd_, -1);
    new_mode_ = other.new_mode_;
  }
  return *this;
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() noexcept {
  if (fd_ >= 0) {
    unlinkat(folder_fd_, temp_name_.c_str(), 0);
    close(fd_);
    fd_ = -1;
  }
  if (folder_fd_ >= 0) {
    close(folder_fd_);
    folder_fd_ = -1;
  }
}

Result<void> AtomicFile::Withdraw() {
  if (fd_ < 0) return Error{Errc::kIo, "cannot write " + Quoted(given_) + ": not open"};
  if (unlinkat(folder_fd_, target_.filename().c_str(), 0) != 0 && errno != ENOENT) {
    return IoError("cannot remove the old " + Quoted(given_), errno);
  }
  return {};
}

Error AtomicFile::Fail(const char* what, int error) {
  Discard();
  return IoError(std::string(what) + " " + Quoted(given_), error);
}

Result<void> AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) return Error{Errc::kIo, "cannot write " + Quoted(given_) + ": not open"};
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write", errno);
    }
    if (written == 0) return Fail("cannot write", ENOSPC);
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return {};
}

Result<void> AtomicFile::Commit() {
  if (fd_ < 0) return Error{Errc::kIo, "cannot write " + Quoted(given_) + ": not open"};
  const std::string name = target_.filename().string();
  // The replacement takes the place of the old file in every respect the
  // folder shows: owner and group first (changing them clears set-id bits),
  // then the mode.
  auto mode = static_cast<mode_t>(new_mode_);
  struct stat old {};
  if (fstatat(folder_fd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    struct stat mine {};
    fstat(fd_, &mine);
    if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
      // Only root can give a file away; anyone may keep its group if a
      // member of it.
      if (fchown(fd_, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
    mode = old.st_mode & 07777;
  }
  if (fchmod(fd_, mode) != 0) return Fail("cannot set the mode of", errno);
  if (fsync(fd_) != 0) return Fail("cannot flush", errno);
  if (renameat(folder_fd_, temp_name_.c_str(), folder_fd_, name.c_str()) != 0) {
    return Fail("cannot replace", errno);
  }
  // The rename itself must reach the disk too; some file systems cannot
  // flush a folder, which changes nothing about the file being whole.
  fsync(folder_fd_);
  close(fd_);
  fd_ = -1;
  Discard();
  return {};
}

Result<void> WriteFileAtomically(const fs::path& file, std::string_view bytes) {
  auto out = AtomicFile::Begin(file);
  if (!out) return out.error();
  if (auto written = out->Write(bytes); !written) return written;
  return out->Commit();
}

Result<void> RefuseSameFile(const fs::path& output, const fs::path& input) {
  struct stat out {};
  struct stat in {};
  if (stat(output.c_str(), &out) != 0 || stat(input.c_str(), &in) != 0) return {};
  if (!SameInode(out, in)) return {};
  return Error{Errc::kInvalidInput, Quoted(output) + " is the input file " + Quoted(input)};
}

}  // namespace platform
