// The language an operator reads: Japanese, the source text of every
// message, or English from a GNU gettext catalogue (a .mo file).
//
// The Japanese texts are the catalogue's keys (msgids), so Japanese needs no
// catalogue and Tr() hands back its argument unchanged. A program chooses
// once at start-up, before any thread that shows text starts:
//
//     platform::ChooseLanguage(option_of_lang);   // --lang ja|en, or nullopt
//
// after which Tr("データの受信が正常に終了しました。") gives the text in
// the chosen language, from any thread. Until then (every test program that
// does not choose) the texts are Japanese.
//
// The .mo file is read here rather than through glibc's gettext(): that one
// needs a generated locale of the language (a fresh system may have none),
// and which language is shown is this tool's choice, not the C library's.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/result.h"

namespace platform {

enum class Language { kJapanese, kEnglish };

// "ja" or "en".
const char* LanguageCode(Language language);
// "ja" / "en" (and "ja_JP", "en-GB", ... by their first two letters); nullopt
// for anything else.
std::optional<Language> ParseLanguage(std::string_view text);

// The language of the locale environment, in gettext's order: the locale is
// LC_ALL, else LC_MESSAGES, else LANG (empty counts as unset). No locale, or
// "C"/"POSIX" (also "C.UTF-8"), is Japanese, as the tool always spoke, and
// LANGUAGE is then ignored as gettext ignores it. Otherwise LANGUAGE, when
// set, is a list "en_GB:ja" whose first Japanese or English entry decides;
// else the locale does: Japanese for "ja*", English for every other one.
// `variable` reads the environment (getenv by default; tests pass a table).
Language LanguageOfLocale(const char* (*variable)(const char* name) = nullptr);

// The language to show: `option` (the --lang value) when given, else
// TESSERA_LANG when set to ja or en, else LanguageOfLocale(). For English it
// loads the catalogue from CatalogueFile(); when that fails the texts stay
// Japanese and the error says why (the caller shows it; it is English, as
// a program's own framing is). An `option` that names no language is
// kInvalidInput; a TESSERA_LANG that names none is ignored (noted with
// Debug). Returns the language now shown.
Result<Language> ChooseLanguage(std::optional<std::string> option);

// The language Tr() translates into now.
Language CurrentLanguage();

// The folder of the gettext catalogues: "locale" in the program folder of a
// built tree, <prefix>/share/locale of an installation (the program folder
// is <prefix>/lib/tessera). A catalogue lies in
// <folder>/<code>/LC_MESSAGES/<domain>.mo.
std::filesystem::path LocaleFolder();
// The catalogue of link/, protocol/, energy/ and platform/ for `language`.
inline constexpr char kCoreDomain[] = "tessera-core";
std::filesystem::path CatalogueFile(Language language);
// Where the windows' Qt catalogues (tessera_en.qm) go: "translations" in
// the program folder of a built tree, <prefix>/share/tessera/translations
// of an installation.
std::filesystem::path QtTranslationFolder();

// The translations of one .mo file: msgid to msgstr. Entries with an empty
// msgstr (untranslated) and the header are left out; a msgid with a context
// is looked up as gettext stores it, "context\x04msgid".
class Catalogue {
 public:
  // Errors: kInvalidInput for bytes that are no .mo file (bad magic, a
  // table or string outside the file, a string without its NUL).
  static Result<Catalogue> Parse(std::string_view bytes);
  static Result<Catalogue> Load(const std::filesystem::path& file);

  // The translation, or nullptr.
  const std::string* Find(std::string_view msgid) const;
  std::size_t size() const { return entries_.size(); }
  // Calls visit(msgid, translation) for every entry, in no order.
  template <class Visit>
  void ForEachText(Visit&& visit) const {
    for (const auto& [msgid, text] : entries_) visit(std::string_view(msgid), std::string_view(text));
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
};

// Makes `catalogue` the one Tr() reads, for `language` (nullopt: Japanese,
// Tr() is the identity again). Earlier catalogues stay alive for the
// process, so texts Tr() gave out stay valid. For start-up and tests.
void UseCatalogue(Language language, std::optional<Catalogue> catalogue);

// The text in the current language: its translation, else `msgid` itself
// (a text without a translation shows in Japanese rather than not at all;
// the build refuses a catalogue that lacks one). Thread-safe; the returned
// pointer lives as long as `msgid` or the process.
const char* Tr(const char* msgid);
std::string_view Translate(std::string_view msgid);

// `pattern` with "{1}", "{2}", ... replaced by values[0], values[1], ...:
// the texts whose words go around a value ("ほか{1}件", "and {1} more"),
// since the translation may put the value elsewhere. A number without its
// value stays as it is.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// Marks a text for the catalogue where it is not translated on the spot (a
// table's column, translated where it is shown): the identity.
constexpr const char* N_(const char* msgid) { return msgid; }

}  // namespace platform
