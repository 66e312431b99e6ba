#include "platform/profile.h"

#include <climits>
#include <cstdio>
#include <iterator>
#include <system_error>

#include "platform/codepage.h"
#include "platform/text.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A value as a reader gets it: one pair of matching quotes around it ("..."
// or '...') is dropped, as profile readers always did, so HEAD1="5" is 5.
std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// Section and key names are compared without regard to (ASCII) case.
constexpr auto SameName = EqualsIgnoringCase;

// UTF-8 with every byte that does not belong to a valid sequence replaced by
// U+FFFD, so the text is written back as it reads.
std::string ReplaceInvalidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The longest valid sequence starting here (1 to 4 bytes), if any.
    std::size_t length = 0;
    for (std::size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
      if (IsValidUtf8(bytes.substr(i, n))) {
        length = n;
        break;
      }
    }
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

// Without its byte order marks: a mark inside the text would be written out
// and taken for the file's mark on the next read.
std::string WithoutByteOrderMarks(std::string text) {
  std::size_t start = 0;
  while (text.compare(start, 3, "\xEF\xBB\xBF") == 0) start += 3;
  text.erase(0, start);
  return text;
}

// Bytes of a file as UTF-8 text, whatever system wrote them.
std::string DecodeText(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    auto text = Utf16LeToUtf8(bytes.substr(2));
    if (text) return WithoutByteOrderMarks(std::move(text).value());
  }
  if (IsValidUtf8(bytes)) return WithoutByteOrderMarks(std::string(bytes));
  auto text = Cp932ToUtf8(bytes);
  if (text) return WithoutByteOrderMarks(std::move(text).value());
  // Neither UTF-16, UTF-8 nor CP932: keep what can be kept; the rest reads
  // as U+FFFD, so that a rewrite of the file reads back the same.
  return WithoutByteOrderMarks(ReplaceInvalidUtf8(bytes));
}

}  // namespace

std::optional<std::string> Utf16Problem(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    return std::string("it is UTF-16 big-endian text; profile files are UTF-16 little-endian");
  }
  if (bytes.substr(0, 2) != "\xFF\xFE") return std::nullopt;
  if (bytes.size() % 2 != 0) {
    return "it starts as UTF-16 text, but its " + std::to_string(bytes.size()) +
           " bytes are an odd number";
  }
  auto text = Utf16LeToUtf8(bytes.substr(2));
  if (text) return std::nullopt;
  return "it starts as UTF-16 text, but is not valid UTF-16: " + text.error().detail;
}

Profile Profile::Parse(std::string_view bytes) {
  Profile profile;
  std::string text = DecodeText(bytes);
  profile.sections_.push_back(Section{"", false, {}});
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      std::size_t close = trimmed.find(']');
      std::string_view name =
          trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      profile.sections_.push_back(Section{std::string(Trim(name)), true, {}});
      continue;
    }
    std::size_t equals = trimmed.find('=');
    // A line without a key name ("=x") is no key; it is kept as written, like a comment.
    if (trimmed.empty() || trimmed.front() == ';' || equals == std::string_view::npos ||
        Trim(trimmed.substr(0, equals)).empty()) {
      profile.sections_.back().entries.push_back(Entry{"", std::string(line), ""});
      continue;
    }
    std::string_view value = Trim(trimmed.substr(equals + 1));
    profile.sections_.back().entries.push_back(
        Entry{std::string(Trim(trimmed.substr(0, equals))), std::string(value), Unquoted(value)});
  }
  return profile;
}

Result<Profile> Profile::Load(const std::filesystem::path& file) {
  auto bytes = ReadRegularFile(file, kProfileMaxBytes);
  if (!bytes) {
    if (bytes.error().code == Errc::kNotFound) return Parse("");
    return bytes.error();
  }
  return Parse(bytes.value());
}

const std::string* Profile::Find(std::string_view section, std::string_view key) const {
  for (const Section& s : sections_) {
    if (!s.header || !SameName(s.name, section)) continue;
    for (const Entry& e : s.entries) {
      if (!e.key.empty() && SameName(e.key, key)) return &e.unquoted;
    }
    return nullptr;  // the first section of that name is the one that counts
  }
  return nullptr;
}

void Profile::Set(std::string_view section, std::string_view key, std::string_view value) {
  Section* target = nullptr;
  for (Section& s : sections_) {
    if (s.header && SameName(s.name, section)) {
      target = &s;
      break;
    }
  }
  if (target == nullptr) {
    sections_.push_back(Section{std::string(section), true, {}});
    target = &sections_.back();
  }
  for (Entry& e : target->entries) {
    if (!e.key.empty() && SameName(e.key, key)) {
      e.value = std::string(value);
      e.unquoted = Unquoted(value);
      return;
    }
  }
  // A new key goes after the last key of its section, before trailing blank lines.
  auto position = target->entries.end();
  while (position != target->entries.begin()) {
    auto previous = std::prev(position);
    if (!previous->key.empty() || !Trim(previous->value).empty()) break;
    position = previous;
  }
  target->entries.insert(position, Entry{std::string(key), std::string(value), Unquoted(value)});
}

std::string Profile::Serialize() const {
  std::string out;
  for (const Section& s : sections_) {
    if (s.header) out += "[" + s.name + "]\r\n";
    for (const Entry& e : s.entries) {
      if (e.key.empty()) {
        out += e.value;
      } else {
        out += e.key;
        out += '=';
        out += e.value;
      }
      out += "\r\n";
    }
  }
  return out;
}

#ifndef _WIN32
Result<void> Profile::Save(const std::filesystem::path& file) const {
  return WriteFileAtomically(file, Serialize());
}
#endif

std::string_view CutToChars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Count lead bytes only; continuation bytes belong to the character before.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

std::string GetProfileString(const std::filesystem::path& file, std::string_view section,
                             std::string_view key, std::string_view fallback,
                             std::size_t max_chars) {
  auto profile = Profile::Load(file);
  const std::string* value = profile ? profile->Find(section, key) : nullptr;
  return std::string(CutToChars(value != nullptr ? std::string_view(*value) : fallback, max_chars));
}

#ifndef _WIN32
Result<void> WriteProfileString(const std::filesystem::path& file, std::string_view section,
                                std::string_view key, std::string_view value) {
  auto profile = Profile::Load(file);
  // An existing file that cannot be read is never replaced by a new one.
  if (!profile) return Prefix("writing '" + file.string() + "': ", profile.error());
  profile->Set(section, key, value);
  return profile->Save(file);
}
#endif

long long LeadingInteger(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Accumulate towards the sign so LLONG_MIN is reachable; saturate, never wrap.
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    if (negative) {
      if (value < (LLONG_MIN + digit) / 10) return LLONG_MIN;
      value = value * 10 - digit;
    } else {
      if (value > (LLONG_MAX - digit) / 10) return LLONG_MAX;
      value = value * 10 + digit;
    }
  }
  return value;
}

long long GetProfileInteger(const std::filesystem::path& file, std::string_view section,
                            std::string_view key, long long fallback) {
  auto profile = Profile::Load(file);
  const std::string* value = profile ? profile->Find(section, key) : nullptr;
  if (value == nullptr || value->empty()) return fallback;
  return LeadingInteger(*value);
}

}  // namespace platform
