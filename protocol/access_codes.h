// The two access codes of the tool: the one that opens the detail window and
// the one that allows a counter reset. They are kept in the access code
// store (section "AccessCode", keys "Detail" and "Counter"), only as salted
// slow hashes (libsodium's crypto_pwhash_str, Argon2id), never as the code
// itself. Without a stored hash the factory code applies ("mintcove" for the
// detail window, "4927" for counter resets); those too are held here as
// hashes only.
//
// The store is one for every user of the program folder; an installation
// keeps it in /etc/tessera, where only root may change it. A built tree
// keeps it beside the program, readable by its owner alone.
//
// Every try of a code is counted in a record of the user's (one per code,
// shared by all the user's processes, see platform/attempt_record.h): after
// wrong codes the next try must wait (AccessDelay), however many programs
// try at once and across restarts.
//
// Matches and Set are slow on purpose (tens to hundreds of milliseconds,
// some 64 MiB of memory): callers with a window run them off the window
// thread. Safe to call from any thread; all state is in the files.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace protocol {

enum class AccessCodeKind { kDetail, kCounter };

// The entry box takes at most this many characters, and a new code is
// refused when longer.
inline constexpr std::size_t kAccessCodeMaxLength = 20;

// How long the entry stays shut after `failures` wrong codes in a row:
// nothing before the first, then 1 s, 2 s, 4 s ... doubling up to at most
// 60 s, so that trying all four-digit codes takes about a week.
std::chrono::milliseconds AccessDelay(int failures);
using AccessDelayFunction = std::function<std::chrono::milliseconds(int)>;

// The outcome of one try.
struct AccessTry {
  enum class Outcome {
    kMatched,      // the code is right; the count of wrong ones is cleared
    kWrong,        // the code is wrong; the next try waits longer
    kWait,         // not tried: `wait` must pass first
    kNotRecorded,  // not tried: the record of tries cannot be kept (detail)
  };
  Outcome outcome = Outcome::kWrong;
  std::chrono::milliseconds wait{0};
  std::string detail;
};

class AccessCodes {
 public:
  // `store`: the access code store. `tries_folder`: where the records of
  // tries go (the user's state folder; empty: the store's folder).
  // `legacy_store`: a file that held the codes before (SettingTool.dat of a
  // built tree), read while `store` does not exist; empty: none.
  explicit AccessCodes(std::filesystem::path store, std::filesystem::path tries_folder = {},
                       std::filesystem::path legacy_store = {});

  // The store, the records and the old store of this program and user.
  static AccessCodes ForThisProgram();

  // One try of `entered`: refused at once (kWait) while an earlier wrong
  // code's wait runs; otherwise counted as wrong before the (slow)
  // comparison, so that a process killed meanwhile still counts, and
  // cleared when it matched.
  AccessTry Try(AccessCodeKind kind, std::string_view entered,
                const AccessDelayFunction& delay = AccessDelay) const;
  // Try, after waiting out every kWait: true only for kMatched.
  bool Check(AccessCodeKind kind, std::string_view entered) const;
  // How long a try must still wait; wrong codes in a row so far.
  std::chrono::milliseconds RemainingDelay(AccessCodeKind kind,
                                           const AccessDelayFunction& delay = AccessDelay) const;
  int Failures(AccessCodeKind kind) const;

  // True when `entered` is exactly the current code (every character
  // counted), without counting a try. A stored value that is empty, given
  // twice or not a hash of ours, and a store that ordinary users could
  // change, refuse every entry rather than falling back to the factory code.
  bool Matches(AccessCodeKind kind, std::string_view entered) const;

  // Stores the hash of `code` (1 to 20 characters, no line break) in place
  // of the current one; the file is replaced atomically, and keeps mode 0600
  // in a built tree, 0644 in an installation (the hashes must be readable
  // for the check; only root writes there).
  platform::Result<void> Set(AccessCodeKind kind, std::string_view code) const;

  // "Detail" or "Counter".
  static const char* KeyName(AccessCodeKind kind);

  const std::filesystem::path& file() const { return store_; }
  std::filesystem::path tries_file(AccessCodeKind kind) const;

 private:
  std::filesystem::path store_;
  std::filesystem::path tries_folder_;
  std::filesystem::path legacy_;
};

}  // namespace protocol
