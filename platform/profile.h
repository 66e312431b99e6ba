// Profile (ini) files with the semantics setting files were first written
// with: one key read or written at a time, section and key names matched
// without regard to case, a value that runs to the end of its line.
//
// Reading: a file that is not valid UTF-8 is taken as CP932 (Shift_JIS), a
// file with a UTF-16LE byte order mark as UTF-16LE; text comes out as UTF-8.
// Blanks (space, tab) around names and values are trimmed; ";" "," and
// control characters such as ESC inside a value are part of it; one pair of
// matching quotes around a value ("5" or '5') is dropped. A line that
// starts with ";" is a comment. Lines may end in LF or CR LF.
//
// Writing: every write replaces the whole file through AtomicFile
// (platform/atomic_file.h): whole or not at all, symlinks followed, owner
// and mode kept. Reading takes regular files of at most kProfileMaxBytes
// only (platform/read_file.h). Unknown sections and keys survive, a missing file or section is
// created, a new key joins the end of its section. Files are written as UTF-8
// with CR LF line ends, as the files exchanged with Windows systems have.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/read_file.h"
#include "platform/result.h"

namespace platform {

// An ini document held in memory, for callers that read or write many keys.
class Profile {
 public:
  // An empty document when the file does not exist; an error when it exists
  // but cannot be read.
  static Result<Profile> Load(const std::filesystem::path& file);
  // Parses text bytes (any of the encodings above).
  static Profile Parse(std::string_view bytes);

  // The value as a reader gets it (trimmed, one pair of matching surrounding
  // quotes dropped), or nothing when the section or key is absent.
  const std::string* Find(std::string_view section, std::string_view key) const;
  // Sets a value; creates the section and key as needed.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  std::string Serialize() const;  // UTF-8, CR LF
#ifndef _WIN32
  // Atomic replace of `file` with Serialize(). (The Windows build, the
  // converter DLL, only reads.)
  Result<void> Save(const std::filesystem::path& file) const;
#endif

  struct Entry {
    std::string key;       // as written; empty for a line that is not a key
    std::string value;     // trimmed value, or the whole raw line when key is empty
    std::string unquoted;  // value without one pair of matching surrounding quotes
  };
  struct Section {
    std::string name;    // as written, trimmed
    bool header = true;  // false for the lines before the first section header
    std::vector<Entry> entries;
  };
  const std::vector<Section>& sections() const { return sections_; }

 private:
  std::vector<Section> sections_;
};

// Why `bytes` that announce UTF-16 text are none: a UTF-16LE byte order mark
// followed by an odd number of bytes or an unpaired surrogate, or a UTF-16BE
// mark (profile files are little-endian). Parse reads such bytes as UTF-8 or
// CP932, where they hold no keys; this says what is wrong. Nothing for any
// other bytes.
std::optional<std::string> Utf16Problem(std::string_view bytes);

// Reads one key: the value, or `fallback` when the file, section or key is
// absent; either cut to at most `max_chars` characters (code points, so a cut
// never splits a character).
std::string GetProfileString(const std::filesystem::path& file, std::string_view section,
                             std::string_view key, std::string_view fallback,
                             std::size_t max_chars);

// The first `max_chars` characters (code points) of UTF-8 text.
std::string_view CutToChars(std::string_view text, std::size_t max_chars);

#ifndef _WIN32
// Writes one key (atomically, see above).
Result<void> WriteProfileString(const std::filesystem::path& file, std::string_view section,
                                std::string_view key, std::string_view value);
#endif

// The leading decimal integer of text (optional blanks, optional sign, digits),
// saturated to the range of long long; 0 when the text does not start with one.
long long LeadingInteger(std::string_view text);

// Profile integer rule: `fallback` when the key is absent or its value empty,
// otherwise LeadingInteger of the value.
long long GetProfileInteger(const std::filesystem::path& file, std::string_view section,
                            std::string_view key, long long fallback);

}  // namespace platform
