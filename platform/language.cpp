#include "platform/language.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/read_file.h"

namespace platform {
namespace {

// A catalogue of this tool holds a few hundred short texts; a megabyte is
// far beyond any and keeps a stray file from filling memory.
constexpr std::size_t kCatalogueMaxBytes = std::size_t{1} << 20;

constexpr std::uint32_t kMagic = 0x950412de;

struct State {
  Language language;
  std::optional<Catalogue> catalogue;
};

std::atomic<const State*> g_current{nullptr};

// Every state ever made stays alive, so that a text Tr() gave out never
// dangles when another catalogue takes over (tests switch; programs choose
// once).
void Install(std::unique_ptr<State> state) {
  static std::mutex mutex;
  static std::vector<std::unique_ptr<State>> kept;
  const std::lock_guard lock(mutex);
  kept.push_back(std::move(state));
  g_current.store(kept.back().get(), std::memory_order_release);
}

std::string_view Locale(const char* (*variable)(const char*)) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = variable(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

bool IsCLocale(std::string_view locale) {
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  return base.empty() || base == "C" || base == "POSIX";
}

const char* FromEnvironment(const char* name) { return std::getenv(name); }

}  // namespace

const char* LanguageCode(Language language) {
  return language == Language::kEnglish ? "en" : "ja";
}

std::optional<Language> ParseLanguage(std::string_view text) {
  const std::string_view code = text.substr(0, 2);
  const bool whole = text.size() == 2 || (text.size() > 2 && (text[2] == '_' || text[2] == '-' ||
                                                              text[2] == '.' || text[2] == '@'));
  if (!whole) return std::nullopt;
  if (code == "ja") return Language::kJapanese;
  if (code == "en") return Language::kEnglish;
  return std::nullopt;
}

Language LanguageOfLocale(const char* (*variable)(const char* name)) {
  if (variable == nullptr) variable = FromEnvironment;
  const std::string_view locale = Locale(variable);
  if (IsCLocale(locale)) return Language::kJapanese;
  if (const char* list = variable("LANGUAGE"); list != nullptr) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      if (auto language = ParseLanguage(rest.substr(0, colon))) return *language;
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  return ParseLanguage(locale) == Language::kJapanese ? Language::kJapanese : Language::kEnglish;
}

Result<Language> ChooseLanguage(std::optional<std::string> option) {
  std::optional<Language> language;
  if (option) {
    language = ParseLanguage(*option);
    if (!language || option->size() != 2) {
      return Error{Errc::kInvalidInput, "unknown language '" + *option + "' (ja or en)"};
    }
  } else if (const char* value = std::getenv("TESSERA_LANG"); value != nullptr && *value != '\0') {
    language = ParseLanguage(value);
    if (!language) Debug(std::string("TESSERA_LANG=") + value + " names no language; ignored");
  }
  if (!language) language = LanguageOfLocale();
  if (*language == Language::kJapanese) {
    UseCatalogue(Language::kJapanese, std::nullopt);
    return Language::kJapanese;
  }
  const std::filesystem::path file = CatalogueFile(*language);
  auto catalogue = Catalogue::Load(file);
  if (!catalogue) {
    UseCatalogue(Language::kJapanese, std::nullopt);
    return Prefix("no English texts, showing Japanese: ", catalogue.error());
  }
  Debug("texts from " + file.string());
  UseCatalogue(*language, std::move(catalogue).value());
  return *language;
}

Language CurrentLanguage() {
  const State* state = g_current.load(std::memory_order_acquire);
  return state != nullptr ? state->language : Language::kJapanese;
}

std::filesystem::path LocaleFolder() {
  if (IsInstalledLayout()) return ProgramFolder().parent_path().parent_path() / "share" / "locale";
  return ProgramFolder() / "locale";
}

std::filesystem::path CatalogueFile(Language language) {
  return LocaleFolder() / LanguageCode(language) / "LC_MESSAGES" /
         (std::string(kCoreDomain) + ".mo");
}

std::filesystem::path QtTranslationFolder() {
  if (IsInstalledLayout()) {
    return ProgramFolder().parent_path().parent_path() / "share" / "tessera" / "translations";
  }
  return ProgramFolder() / "translations";
}

Result<Catalogue> Catalogue::Parse(std::string_view bytes) {
  const auto bad = [](const std::string& why) {
    return Error{Errc::kInvalidInput, "not a message catalogue: " + why};
  };
  if (bytes.size() < 28) return bad("too short");
  const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] & 0xFF); };
  const auto little = [&](std::size_t at) {
    return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
  };
  const auto big = [&](std::size_t at) {
    return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
  };
  const bool is_little = little(0) == kMagic;
  if (!is_little && big(0) != kMagic) return bad("bad magic number");
  const auto word = [&](std::size_t at) { return is_little ? little(at) : big(at); };
  if ((word(4) >> 16) > 1) return bad("unknown revision");
  const std::uint64_t count = word(8);
  const std::uint64_t originals = word(12);
  const std::uint64_t translations = word(16);
  if (originals + count * 8 > bytes.size() || translations + count * 8 > bytes.size()) {
    return bad("string table outside the file");
  }
  // A string of `length` bytes at `offset`, followed by its NUL.
  const auto text = [&](std::uint64_t table, std::uint64_t index) -> std::optional<std::string_view> {
    const std::uint64_t length = word(table + index * 8);
    const std::uint64_t offset = word(table + index * 8 + 4);
    if (offset + length >= bytes.size() || bytes[offset + length] != '\0') return std::nullopt;
    return bytes.substr(offset, length);
  };
  Catalogue catalogue;
  catalogue.entries_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto msgid = text(originals, i);
    const auto msgstr = text(translations, i);
    if (!msgid || !msgstr) return bad("string " + std::to_string(i) + " outside the file");
    if (msgid->empty() || msgstr->empty()) continue;  // the header; an untranslated text
    catalogue.entries_.emplace(*msgid, *msgstr);
  }
  return catalogue;
}

Result<Catalogue> Catalogue::Load(const std::filesystem::path& file) {
  auto bytes = ReadRegularFile(file, kCatalogueMaxBytes);
  if (!bytes) return Prefix(file.string() + ": ", bytes.error());
  auto catalogue = Parse(bytes.value());
  if (!catalogue) return Prefix(file.string() + ": ", catalogue.error());
  return catalogue;
}

const std::string* Catalogue::Find(std::string_view msgid) const {
  auto found = entries_.find(msgid);
  return found != entries_.end() ? &found->second : nullptr;
}

void UseCatalogue(Language language, std::optional<Catalogue> catalogue) {
  Install(std::make_unique<State>(State{catalogue ? language : Language::kJapanese,
                                        std::move(catalogue)}));
}

const char* Tr(const char* msgid) {
  const State* state = g_current.load(std::memory_order_acquire);
  if (state == nullptr || !state->catalogue || msgid == nullptr) return msgid;
  const std::string* found = state->catalogue->Find(msgid);
  return found != nullptr ? found->c_str() : msgid;
}

std::string_view Translate(std::string_view msgid) {
  const State* state = g_current.load(std::memory_order_acquire);
  if (state == nullptr || !state->catalogue) return msgid;
  const std::string* found = state->catalogue->Find(msgid);
  return found != nullptr ? std::string_view(*found) : msgid;
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t open = pattern.find('{', at);
    const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
    if (close == std::string_view::npos) {
      out += pattern.substr(at);
      break;
    }
    out += pattern.substr(at, open - at);
    const std::string_view number = pattern.substr(open + 1, close - open - 1);
    std::size_t index = 0;
    bool digits = !number.empty() && number.size() < 3;
    for (const char c : number) {
      digits = digits && c >= '0' && c <= '9';
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    if (digits && index >= 1 && index <= values.size()) {
      out += *(values.begin() + (index - 1));
    } else {
      out += pattern.substr(open, close - open + 1);
    }
    at = close + 1;
  }
  return out;
}

}  // namespace platform
