// The language choice from the locale environment, the .mo reader, Tr() and
// the catalogue the build makes.
#include "platform/language.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace {

using platform::Catalogue;
using platform::Language;

const std::map<std::string, std::string>* g_environment = nullptr;

const char* FromTable(const char* name) {
  auto found = g_environment->find(name);
  return found != g_environment->end() ? found->second.c_str() : nullptr;
}

TEST(Language, OfTheLocaleEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    Language want;
  };
  const Language ja = Language::kJapanese;
  const Language en = Language::kEnglish;
  const Case cases[] = {
      {{}, ja},
      {{{"LANG", ""}}, ja},
      {{{"LANG", "C"}}, ja},
      {{{"LANG", "POSIX"}}, ja},
      {{{"LANG", "C.UTF-8"}}, ja},
      {{{"LANG", "ja_JP.UTF-8"}}, ja},
      {{{"LANG", "ja"}}, ja},
      {{{"LANG", "en_US.UTF-8"}}, en},
      {{{"LANG", "de_DE.UTF-8"}}, en},
      {{{"LANG", "jam_JM"}}, en},  // not Japanese: only "ja" itself is
      // LC_ALL over LC_MESSAGES over LANG; an empty one counts as unset.
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, ja},
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, en},
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, ja},
      {{{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, en},
      {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, ja},
      // LANGUAGE: its first Japanese or English entry, unless the locale is C.
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja"}}, ja},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "fr:en_GB:ja"}}, en},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de"}}, en},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "fr:de"}}, ja},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", ""}}, ja},
      {{{"LANG", "C"}, {"LANGUAGE", "en"}}, ja},
      {{{"LANGUAGE", "en"}}, ja},
  };
  for (const Case& c : cases) {
    g_environment = &c.env;
    std::string shown;
    for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
    EXPECT_EQ(platform::LanguageOfLocale(FromTable), c.want) << shown;
  }
  g_environment = nullptr;
}

TEST(Language, ParseAndFill) {
  EXPECT_EQ(platform::ParseLanguage("ja"), Language::kJapanese);
  EXPECT_EQ(platform::ParseLanguage("en-GB"), Language::kEnglish);
  EXPECT_EQ(platform::ParseLanguage("en_US.UTF-8"), Language::kEnglish);
  EXPECT_EQ(platform::ParseLanguage("english"), std::nullopt);
  EXPECT_EQ(platform::ParseLanguage("fr"), std::nullopt);
  EXPECT_EQ(platform::ParseLanguage(""), std::nullopt);

  EXPECT_EQ(platform::Fill("ほか{1}件", {"3"}), "ほか3件");
  EXPECT_EQ(platform::Fill("{2} then {1}, {1}", {"a", "b"}), "b then a, a");
  EXPECT_EQ(platform::Fill("{3} {x} {} {", {"a"}), "{3} {x} {} {");
}

// A .mo file as msgfmt lays it out: header, N, the two tables, the strings.
std::string MoFile(const std::vector<std::pair<std::string, std::string>>& entries,
                   bool big_endian = false) {
  std::string out;
  auto word = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_endian ? 24 - 8 * i : 8 * i;
      out += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  const auto count = static_cast<std::uint32_t>(entries.size());
  const std::uint32_t originals = 28;
  const std::uint32_t translations = originals + 8 * count;
  std::uint32_t strings = translations + 8 * count;
  word(0x950412de);
  word(0);
  word(count);
  word(originals);
  word(translations);
  word(0);
  word(strings);
  std::string pool;
  std::vector<std::uint32_t> table;
  for (int side = 0; side < 2; ++side) {
    for (const auto& entry : entries) {
      const std::string& text = side == 0 ? entry.first : entry.second;
      table.push_back(static_cast<std::uint32_t>(text.size()));
      table.push_back(strings + static_cast<std::uint32_t>(pool.size()));
      pool += text + '\0';
    }
  }
  for (const std::uint32_t value : table) word(value);
  return out + pool;
}

TEST(Catalogue, ReadsMoFilesOfEitherByteOrder) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"", "Content-Type: text/plain; charset=UTF-8\n"},
      {"エラー", "Error"},
      {"警告", ""},  // untranslated: left out
      {"ctx\x04"
       "送信",
       "Send"}};
  for (const bool big : {false, true}) {
    auto catalogue = Catalogue::Parse(MoFile(entries, big));
    ASSERT_TRUE(catalogue) << catalogue.error().detail;
    EXPECT_EQ(catalogue->size(), 2u);
    ASSERT_NE(catalogue->Find("エラー"), nullptr);
    EXPECT_EQ(*catalogue->Find("エラー"), "Error");
    EXPECT_EQ(catalogue->Find("警告"), nullptr);
    EXPECT_EQ(catalogue->Find(""), nullptr);
    EXPECT_NE(catalogue->Find("ctx\x04"
                              "送信"),
              nullptr);
  }
}

TEST(Catalogue, RefusesWhatIsNoMoFile) {
  const std::string good = MoFile({{"a", "b"}});
  std::string no_nul = good;
  no_nul.back() = 'x';
  std::string outside = good;
  outside[8] = '\x7f';  // 127 entries
  std::string far_string = good;
  far_string[32] = '\x7f';  // the first string's offset beyond the end
  for (const std::string& bytes : {std::string(), std::string("not a catalogue at all, not at all"),
                                   good.substr(0, 40), no_nul, outside, far_string}) {
    auto catalogue = Catalogue::Parse(bytes);
    EXPECT_FALSE(catalogue);
    if (!catalogue) {
      EXPECT_EQ(catalogue.error().code, platform::Errc::kInvalidInput);
    }
  }
}

TEST(Tr, TranslatesOnlyWithACatalogue) {
  EXPECT_EQ(platform::CurrentLanguage(), Language::kJapanese);
  const char* text = "エラー";
  EXPECT_EQ(platform::Tr(text), text);  // the same pointer: nothing is copied
  platform::UseCatalogue(Language::kEnglish,
                         Catalogue::Parse(MoFile({{"エラー", "Error"}})).value());
  EXPECT_EQ(platform::CurrentLanguage(), Language::kEnglish);
  const char* english = platform::Tr(text);
  EXPECT_STREQ(english, "Error");
  EXPECT_EQ(platform::Translate("エラー"), "Error");
  EXPECT_STREQ(platform::Tr("警告"), "警告");  // no translation: the source text
  // Readers on other threads meet a whole catalogue, before or after.
  std::thread reader([] {
    for (int i = 0; i < 1000; ++i) {
      const std::string_view got = platform::Translate("エラー");
      EXPECT_TRUE(got == "Error" || got == "エラー");
    }
  });
  platform::UseCatalogue(Language::kJapanese, std::nullopt);
  reader.join();
  EXPECT_STREQ(platform::Tr(text), "エラー");
  EXPECT_STREQ(english, "Error");  // what was handed out stays valid
}

// ChooseLanguage with the program folder's catalogue: the option over
// TESSERA_LANG over the locale; a missing catalogue leaves Japanese.
TEST(ChooseLanguage, OptionEnvironmentAndCatalogue) {
  testing_support::ScratchProgramFolder folder;
  setenv("LANG", "en_US.UTF-8", 1);
  unsetenv("TESSERA_LANG");
  auto missing = platform::ChooseLanguage(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().detail.find("tessera-core.mo"), std::string::npos);
  EXPECT_EQ(platform::CurrentLanguage(), Language::kJapanese);

  folder.Link("locale");
  EXPECT_EQ(platform::ChooseLanguage(std::nullopt).value_or(Language::kJapanese),
            Language::kEnglish);
  EXPECT_STREQ(platform::Tr("エラー"), "Error");
  EXPECT_EQ(platform::ChooseLanguage(std::string("ja")).value_or(Language::kEnglish),
            Language::kJapanese);
  EXPECT_STREQ(platform::Tr("エラー"), "エラー");
  setenv("TESSERA_LANG", "ja", 1);
  EXPECT_EQ(platform::ChooseLanguage(std::nullopt).value_or(Language::kEnglish),
            Language::kJapanese);
  EXPECT_EQ(platform::ChooseLanguage(std::string("en")).value_or(Language::kJapanese),
            Language::kEnglish);
  setenv("TESSERA_LANG", "klingon", 1);  // ignored: the locale decides
  EXPECT_EQ(platform::ChooseLanguage(std::nullopt).value_or(Language::kJapanese),
            Language::kEnglish);
  auto refused = platform::ChooseLanguage(std::string("fr"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, platform::Errc::kInvalidInput);

  platform::UseCatalogue(Language::kJapanese, std::nullopt);
  unsetenv("TESSERA_LANG");
  setenv("LANG", "C.UTF-8", 1);
}

}  // namespace
