#include "protocol/access_codes.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/attempt_record.h"
#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "protocol/tool_settings.h"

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

// Wrong codes older than this, with none since, are forgotten: a wait
// beyond it is no help against guessing anyway.
constexpr std::int64_t kForgetAfterMs = 24LL * 60 * 60 * 1000;
// A damaged record counts as this many wrong codes (the longest wait).
constexpr int kDamagedFailures = 7;

// Initializes libsodium once, on first use, and remembers the outcome. sodium_init returns 1 when
// it was already initialized, so only negative values mean failure.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::chrono::milliseconds Remaining(const platform::AttemptState& state, std::int64_t now,
                                    const AccessDelayFunction& delay) {
  if (state.not_before <= now) return std::chrono::milliseconds(0);
  // A clock set back must not shut the entry for longer than the wait.
  return std::min(std::chrono::milliseconds(state.not_before - now), delay(state.failures));
}

// The stored value of `key`, when there is exactly one; empty when given
// but empty; nullopt when absent. `twice` is set for a key given twice.
struct Stored {
  bool present = false;
  bool twice = false;
  std::string value;
};
Stored FindOnce(const platform::Profile& profile, const char* key) {
  Stored found;
  for (const auto& section : profile.sections()) {
    if (!section.header || !platform::EqualsIgnoringCase(section.name, kSection)) continue;
    for (const auto& entry : section.entries) {
      if (entry.key.empty() || !platform::EqualsIgnoringCase(entry.key, key)) continue;
      found.twice = found.present;
      found.present = true;
      found.value = entry.unquoted;
    }
  }
  return found;
}

// The store's real file, links followed, so that a new store is made where
// the link points (in /etc/tessera, not in the program folder).
std::filesystem::path LinkTarget(std::filesystem::path file) {
  std::error_code ec;
  for (int depth = 0; depth < 8 && std::filesystem::is_symlink(file, ec); ++depth) {
    std::filesystem::path target = std::filesystem::read_symlink(file, ec);
    if (ec) break;
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  return file;
}

}  // namespace

AccessCodes::AccessCodes(std::filesystem::path store, std::filesystem::path tries_folder,
                         std::filesystem::path legacy_store)
    : store_(std::move(store)),
      tries_folder_(std::move(tries_folder)),
      legacy_(std::move(legacy_store)) {
  if (tries_folder_.empty()) tries_folder_ = store_.parent_path();
}

AccessCodes AccessCodes::ForThisProgram() {
  // A built tree once kept the codes in its tool settings file; an
  // installation kept them per user, which the site-wide store replaces.
  std::filesystem::path legacy;
  if (!platform::IsInstalledLayout()) legacy = platform::ProgramFolder() / kToolSettingsFile;
  return AccessCodes(platform::AccessCodeStore(), platform::UserStateFolder(), legacy);
}

const char* AccessCodes::KeyName(AccessCodeKind kind) {
  return kind == AccessCodeKind::kDetail ? "Detail" : "Counter";
}

std::filesystem::path AccessCodes::tries_file(AccessCodeKind kind) const {
  return tries_folder_ / (std::string("AccessCode-") + KeyName(kind) + ".tries");
}

bool AccessCodes::Matches(AccessCodeKind kind, std::string_view entered) const {
  if (!SodiumReady()) return false;
  std::string stored = kind == AccessCodeKind::kDetail ? kFactoryDetail : kFactoryCounter;
  std::error_code ec;
  std::filesystem::path source = store_;
  if (!std::filesystem::exists(store_, ec) && !legacy_.empty() &&
      std::filesystem::exists(legacy_, ec)) {
    source = legacy_;
  }
  if (std::filesystem::exists(source, ec) || std::filesystem::is_symlink(source, ec)) {
    // Whoever may change the store may set any code.
    auto trusted = platform::ProtectedFile(source);
    if (!trusted && trusted.error().code != platform::Errc::kNotFound) {
      platform::Debug("access code: " + trusted.error().detail);
      return false;
    }
    if (trusted) source = *trusted;
  }
  auto profile = platform::Profile::Load(source);
  if (!profile) {
    // An unreadable store must not open the door with the factory code.
    platform::Debug("access code: " + profile.error().detail);
    return false;
  }
  const Stored found = FindOnce(*profile, KeyName(kind));
  if (found.twice || (found.present && found.value.empty())) {
    platform::Debug(std::string("access code: '") + KeyName(kind) + "' in " + source.string() +
                    (found.twice ? " is given twice" : " is empty"));
    return false;
  }
  if (found.present) stored = found.value;
  if (stored.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored.c_str(), entered.data(), entered.size()) == 0;
}

AccessTry AccessCodes::Try(AccessCodeKind kind, std::string_view entered,
                           const AccessDelayFunction& delay) const {
  const platform::AttemptRecord record(tries_file(kind));
  const platform::AttemptState damaged{kDamagedFailures, 0, 0};
  AccessTry result;
  auto counted = record.Update(
      [&](platform::AttemptState& state) {
        const std::int64_t now = platform::NowMilliseconds();
        if (state.failures > 0 && now - state.last_change > kForgetAfterMs) state = {};
        result.wait = Remaining(state, now, delay);
        if (result.wait.count() > 0) {
          result.outcome = AccessTry::Outcome::kWait;
          return;
        }
        // Counted as wrong before it is compared: a kill during the
        // comparison must not save the wait.
        ++state.failures;
        state.not_before = now + delay(state.failures).count();
        state.last_change = now;
      },
      damaged);
  if (!counted) {
    result.outcome = AccessTry::Outcome::kNotRecorded;
    result.detail = counted.error().detail;
    platform::Debug("access code: " + result.detail);
    return result;
  }
  if (result.outcome == AccessTry::Outcome::kWait) return result;
  if (!Matches(kind, entered)) {
    result.outcome = AccessTry::Outcome::kWrong;
    result.wait = Remaining(*counted, platform::NowMilliseconds(), delay);
    return result;
  }
  result.outcome = AccessTry::Outcome::kMatched;
  result.wait = std::chrono::milliseconds(0);
  if (auto cleared = record.Update([](platform::AttemptState& state) { state = {}; }, damaged);
      !cleared) {
    platform::Debug("access code: " + cleared.error().detail);
  }
  return result;
}

bool AccessCodes::Check(AccessCodeKind kind, std::string_view entered) const {
  for (;;) {
    const AccessTry result = Try(kind, entered);
    if (result.outcome != AccessTry::Outcome::kWait) {
      return result.outcome == AccessTry::Outcome::kMatched;
    }
    platform::Debug("access code: waiting " + std::to_string(result.wait.count()) +
                    " ms after wrong codes");
    std::this_thread::sleep_for(result.wait);
  }
}

std::chrono::milliseconds AccessCodes::RemainingDelay(AccessCodeKind kind,
                                                      const AccessDelayFunction& delay) const {
  auto state = platform::AttemptRecord(tries_file(kind)).Read({kDamagedFailures, 0, 0});
  if (!state) return std::chrono::milliseconds(0);
  const std::int64_t now = platform::NowMilliseconds();
  if (now - state->last_change > kForgetAfterMs) return std::chrono::milliseconds(0);
  return Remaining(*state, now, delay);
}

int AccessCodes::Failures(AccessCodeKind kind) const {
  auto state = platform::AttemptRecord(tries_file(kind)).Read({kDamagedFailures, 0, 0});
  return state ? state->failures : 0;
}

platform::Result<void> AccessCodes::Set(AccessCodeKind kind, std::string_view code) const {
  if (code.empty()) return platform::Error{platform::Errc::kInvalidInput, "the code is empty"};
  // Characters, not bytes: the entry box counts characters.
  std::size_t characters = 0;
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
  // The mode first, so the new file is never readable beyond it: the
  // atomic replace keeps the mode of the file it replaces.
  const unsigned mode = platform::IsInstalledLayout() ? 0644U : 0600U;
  const std::filesystem::path target = LinkTarget(store_);
  std::error_code ec;
  const bool fresh = !std::filesystem::exists(target, ec);
  if (fresh) {
    platform::Profile start;
    // The other code of an old store carries over.
    if (auto old = platform::Profile::Load(legacy_); !legacy_.empty() && old) {
      for (AccessCodeKind other : {AccessCodeKind::kDetail, AccessCodeKind::kCounter}) {
        const Stored found = FindOnce(*old, KeyName(other));
        if (other != kind && found.present) start.Set(kSection, KeyName(other), found.value);
      }
    }
    if (auto made = platform::CreateWithMode(target, start.Serialize(), mode); !made) return made;
  } else if (auto kept = platform::KeepMode(target, mode); !kept) {
    return kept;
  }
  return platform::WriteProfileString(target, kSection, KeyName(kind), hash);
}

std::chrono::milliseconds AccessDelay(int failures) {
  if (failures <= 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(std::min(1000LL << std::min(failures - 1, 6), 60000LL));
}

}  // namespace protocol
