// Writing a file whole or not at all. Every file the tools write goes
// through here: setting files, the tool settings, the condition file, the
// energy table, exported tables, converted planes, printer log files.
//
// A write goes to a temporary file beside the target, is flushed, takes the
// owner, group and mode of the file it replaces (a new file: 0666 & ~umask),
// and is renamed over the target; the folder is flushed too. So a crash, a
// kill or a full disk never leaves a torn file, and a failed write leaves the
// old file as it was. The rules:
// - a symlink is followed (to any depth): its target is replaced, the link
//   stays a link; a missing target is created;
// - except, as the kernel's protected symlinks do: in a folder that others
//   can write to and that is sticky (/tmp), a link is followed only when it
//   belongs to the writer, to root or to the folder's owner, at every step
//   (folders on the way included); another user's link is refused;
// - a target that is not a regular file (a folder, a FIFO, a device) is
//   refused, never replaced;
// - the temporary name fits beside any valid file name (255 bytes);
// - a temporary file that a killed writer left is removed by the next write
//   of the same file; one that a live writer holds (locked) is left alone;
// - a hard link of the target keeps the old content (the name gets a new
//   file), as with any editor that saves by rename.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace platform {

// One file being written. Begin() prepares it, Write() adds bytes, Commit()
// puts it in place; an AtomicFile destroyed or discarded before Commit()
// leaves the target untouched and removes its temporary file. For several
// files that belong together (the two planes of a conversion), write all of
// them first and commit them only when every write succeeded.
class AtomicFile {
 public:
  // Errors: kInvalidInput (the target is a folder or not a regular file, the
  // path names no file, or another user's link leads to it), kIo (the temporary file cannot be
  // created: missing or read-only folder, no permission), kNotFound (a symlink chain that ends
  // nowhere, too deep).
  static Result<AtomicFile> Begin(const std::filesystem::path& file);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Appends bytes; a short write or a full disk is kIo.
  Result<void> Write(std::string_view bytes);
  // Flushes and renames over the target. kIo on failure (the target stays
  // as it was). After Commit(), successful or not, the object is done.
  Result<void> Commit();
  // Drops the temporary file; the target stays as it was.
  void Discard() noexcept;
  // Removes the file that Commit() will replace, ahead of it. For files that
  // belong together: withdrawing all but the first before committing them in
  // order means a reader finds an older set, a newer set or a set with files
  // missing, never files of two sets mixed. A missing target is no error.
  Result<void> Withdraw();

  // The file that Commit() replaces (symlinks resolved); the path as given
  // is what messages name.
  const std::filesystem::path& target() const { return target_; }

 private:
  AtomicFile() = default;
  Error Fail(const char* what, int error);

  std::filesystem::path given_;   // as the caller named it, for messages
  std::filesystem::path target_;  // symlinks resolved
  std::string temp_name_;         // in the target's folder
  int folder_fd_ = -1;
  int fd_ = -1;
  unsigned new_mode_ = 0644;  // mode of a new target (0666 & ~umask)
};

// `path` with every symlink on the way resolved under the rule above, as an
// absolute path without links (below a component that is missing or no
// folder, the rest is left as given). Errors: kInvalidInput (another user's
// link in a sticky folder that others can write to, named in the detail),
// kNotFound (too many levels of links), kIo.
Result<std::filesystem::path> ResolveLinks(const std::filesystem::path& path);

// Replaces `file` with `bytes`, whole or not at all (see above).
Result<void> WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// kInvalidInput when `output` is the same file as `input` (through symlinks
// or hard links), so that writing it would destroy what is being read; a
// missing output or input is no conflict.
Result<void> RefuseSameFile(const std::filesystem::path& output,
                            const std::filesystem::path& input);

}  // namespace platform
