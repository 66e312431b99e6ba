// The two access codes of the tool: the one that opens the detail window and
// the one that allows a counter reset. They are tool settings (section
// "AccessCode" of the tool settings file, keys "Detail" and "Counter"), kept
// only as salted slow hashes (libsodium's crypto_pwhash_str, Argon2id), never
// as the code itself. Without a stored hash the factory code applies
// ("mintcove" for the detail window, "4927" for counter resets); those too
// are held here as hashes only.
//
// Check and Set are slow on purpose (tens to hundreds of milliseconds, some
// 64 MiB of memory): callers with a window run them off the window thread.
// Safe to call from any thread; no state is kept between calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace protocol {

enum class AccessCodeKind { kDetail, kCounter };

// The entry box takes at most this many characters, and a new code is
// refused when longer.
inline constexpr std::size_t kAccessCodeMaxLength = 20;

class AccessCodes {
 public:
  // `tool_settings_file`: the tool settings file ("SettingTool.dat").
  explicit AccessCodes(std::filesystem::path tool_settings_file);

  // True when `entered` is exactly the current code (every character
  // counted). A stored value that is not a hash of ours refuses every entry
  // rather than falling back to the factory code.
  bool Check(AccessCodeKind kind, std::string_view entered) const;

  // Stores the hash of `code` (1 to 20 characters, no line break) in place
  // of the current one; the file is replaced atomically.
  platform::Result<void> Set(AccessCodeKind kind, std::string_view code) const;

  // "Detail" or "Counter".
  static const char* KeyName(AccessCodeKind kind);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// How long the entry stays shut after `failures` wrong codes in a row:
// nothing before the first, then 1 s, 2 s, 4 s, at most 8 s.
std::chrono::milliseconds AccessDelay(int failures);

}  // namespace protocol
