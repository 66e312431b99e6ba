/*
 * Checks and replaces two access codes that are kept as password hashes in a settings file. Set
 * validates a code, hashes it and writes the hash under the key that Check later looks up; without
 * a stored hash, Check uses the built-in one for that kind. The file is loaded on each Check, so a
 * new code counts from the next call. AccessDelay only computes a waiting time; applying it and
 * counting failures is up to the caller.
 */
#include "protocol/access_codes.h"

#include <algorithm>
#include <utility>

#include "platform/debug.h"
#include "platform/profile.h"

#include <sodium.h>

namespace protocol {
namespace {

constexpr char kSection[] = "AccessCode";

// crypto_pwhash_str of the factory codes.
constexpr char kFactoryDetail[] =
    "$argon2id$v=19$m=65536,t=2,p=1$vpayMOuR5uu2PNHiwDevlA$"
    "k7NwgdPndQvmrdnYDvbZbhWEG/t6W8Mz4sM+HD4GElc";
constexpr char kFactoryCounter[] =
    "$argon2id$v=19$m=65536,t=2,p=1$kfZoGw/4HpihhBaEZpip/g$"
    "Ez+pcfGVKXAkttRbp0TTt3oPtCPjEybA4lChtdgQnKQ";

// Initializes libsodium once, on first use, and remembers the outcome. sodium_init returns 1 when
// it was already initialized, so only negative values mean failure.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

AccessCodes::AccessCodes(std::filesystem::path tool_settings_file)
    : file_(std::move(tool_settings_file)) {}

const char* AccessCodes::KeyName(AccessCodeKind kind) {
  return kind == AccessCodeKind::kDetail ? "Detail" : "Counter";
}

bool AccessCodes::Check(AccessCodeKind kind, std::string_view entered) const {
  if (!SodiumReady()) return false;
  std::string stored = kind == AccessCodeKind::kDetail ? kFactoryDetail : kFactoryCounter;
  if (auto profile = platform::Profile::Load(file_)) {
    // A missing file loads as an empty profile, so a missing file, key or value leaves the factory
    // hash in place. A stored hash replaces it, and the factory code then stops matching.
    if (const std::string* value = profile->Find(kSection, KeyName(kind));
        value != nullptr && !value->empty()) {
      stored = *value;
    }
  } else {
    // An unreadable settings file must not open the door with the factory code.
    platform::Debug("access code: " + profile.error().detail);
    return false;
  }
  // crypto_pwhash_STRBYTES counts the terminating NUL, so a hash string is always shorter than
  // this.
  if (stored.size() >= crypto_pwhash_STRBYTES) return false;
  // The stored string carries its own salt and cost settings, so hashes made with other limits
  // still verify.
  return crypto_pwhash_str_verify(stored.c_str(), entered.data(), entered.size()) == 0;
}

platform::Result<void> AccessCodes::Set(AccessCodeKind kind, std::string_view code) const {
  if (code.empty()) return platform::Error{platform::Errc::kInvalidInput, "the code is empty"};
  // Characters, not bytes: the entry box counts characters.
  std::size_t characters = 0;
  // Skips UTF-8 continuation bytes: a two-byte "é" counts as one.
  for (char byte : code) characters += (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U ? 1 : 0;
  if (characters > kAccessCodeMaxLength) {
    return platform::Error{platform::Errc::kTooLong, "the code has " + std::to_string(characters) +
                                                         " characters; at most 20 are allowed"};
  }
  if (code.find_first_of("\r\n") != std::string_view::npos) {
    return platform::Error{platform::Errc::kInvalidInput, "the code holds a line break"};
  }
  if (!SodiumReady()) return platform::Error{platform::Errc::kOther, "libsodium failed to start"};
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, code.data(), code.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return platform::Error{platform::Errc::kOther, "hashing ran out of memory"};
  }
  // The hash contains "=" itself, but the profile parser splits a line at the first one, so it
  // reads back whole.
  return platform::WriteProfileString(file_, kSection, KeyName(kind), hash);
}

std::chrono::milliseconds AccessDelay(int failures) {
  if (failures <= 0) return std::chrono::milliseconds(0);
  // Doubles from one second and stays at eight: 1, 2, 3, 4 and 5 failures give 1000, 2000, 4000,
  // 8000 and 8000 ms. The cap also keeps the shift within int.
  return std::chrono::milliseconds(1000 << std::min(failures - 1, 3));
}

}  // namespace protocol
