// The English catalogue against what the layers below the windows show: every
// text of the field table and the reading rows, every Japanese text in the
// sources, and the messages the workflows give (English, each with a code).
#include "platform/language.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "energy_rows.h"
#include "link/printers.h"
#include "link/readings.h"
#include "link/selection.h"
#include "link/service.h"
#include "link/setting_files.h"
#include "link/workflows.h"
#include "platform/profile.h"
#include "protocol/fields.h"
#include "protocol/print_lines.h"
#include "support/scratch_folder.h"
#include "support/scripted_link.h"

namespace {

namespace fs = std::filesystem;
using platform::Tr;
using printer_link::Message;
using testing_support::ScriptedLink;

// Kana, kanji and the full-width forms: what no English text holds.
bool HasJapanese(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b0 == 0xE3 || (b0 >= 0xE4 && b0 <= 0xE9) || (b0 == 0xEF && (b1 == 0xBC || b1 == 0xBD)))
      return true;
  }
  return false;
}

fs::path CatalogueFile() {
  return fs::path(PROJ_BIN_DIR) / "locale" / "en" / "LC_MESSAGES" / "tessera-core.mo";
}

class English : public ::testing::Test {
 protected:
  void SetUp() override {
    auto catalogue = platform::Catalogue::Load(CatalogueFile());
    ASSERT_TRUE(catalogue) << catalogue.error().detail;
    catalogue_ = catalogue.value();
    platform::UseCatalogue(platform::Language::kEnglish, std::move(catalogue).value());
  }
  void TearDown() override { platform::UseCatalogue(platform::Language::kJapanese, std::nullopt); }

  // `text` (Japanese) has an English text without Japanese in it.
  void ExpectEnglish(const char* text, const std::string& where) {
    ASSERT_NE(text, nullptr) << where;
    const std::string* english = catalogue_.Find(text);
    ASSERT_NE(english, nullptr) << where << ": no English text for \"" << text << "\"";
    EXPECT_FALSE(HasJapanese(*english)) << where << ": " << *english;
  }
  void ExpectEnglish(const std::vector<Message>& messages, const std::string& where) {
    EXPECT_FALSE(messages.empty()) << where;
    for (const Message& message : messages) {
      EXPECT_FALSE(HasJapanese(message.title) || HasJapanese(message.text))
          << where << ": " << message;
      EXPECT_FALSE(message.code.empty()) << where << ": " << message << " has no code";
    }
  }

  platform::Catalogue catalogue_;
};

TEST_F(English, EveryTextOfTheFieldTableAndTheReadings) {
  for (const protocol::Field& field : protocol::Fields()) {
    if (field.label != nullptr) ExpectEnglish(field.label, std::string(field.name) + " label");
    for (const char* name : field.choice_names) ExpectEnglish(name, field.name);
    if (field.print.text != nullptr) ExpectEnglish(field.print.text, field.name);
  }
  for (const protocol::Speed speed :
       {protocol::Speed::kHigh, protocol::Speed::kMedium, protocol::Speed::kLow}) {
    EXPECT_FALSE(HasJapanese(protocol::SpeedName(speed)));
  }
  for (const auto& row : printer_link::kSensorRows) ExpectEnglish(row.label, row.name);
  for (const auto& row : printer_link::kCounterRows) ExpectEnglish(row.label, row.name);
  for (const char* placeholder : {printer_link::kNotSelected, printer_link::kNotRegistered})
    ExpectEnglish(placeholder, "printer list");

  // What the test print and the comparison show, whole.
  protocol::CSettingData a;
  protocol::CSettingData b;
  b.PrintSpeed = 0;
  b.SensorSelect = 2;
  b.SeparationWaitTime = 1.5F;
  b.CarrierSpeed = 1.25F;
  for (const std::string& line : protocol::PrintLines(a, {"paper", {"ribbon1", "ribbon2"}})) {
    EXPECT_FALSE(HasJapanese(line)) << line;
  }
  const auto rows = protocol::DiffSettings(a, b);
  EXPECT_EQ(rows.size(), 4u);
  for (const auto& row : rows) {
    EXPECT_FALSE(HasJapanese(row.label + row.first + row.second)) << row.label;
  }
  std::string limits;
  a.PrintConcentration[0] = 30;
  a.LimitRange_PrintConcentration[0] = 5;
  EXPECT_EQ(a.CheckLimitRange(limits), 1);
  EXPECT_EQ(limits, "\nPrint darkness: print block 1");
}

// The string literals of one line of code, escapes as written.
std::vector<std::string> Literals(std::string_view code) {
  std::vector<std::string> literals;
  for (std::size_t at = 0; (at = code.find('"', at)) != std::string_view::npos;) {
    if (at > 0 && code[at - 1] == '\'' && at + 1 < code.size() && code[at + 1] == '\'') {
      at += 2;  // the character '"'
      continue;
    }
    std::size_t end = at + 1;
    while (end < code.size() && code[end] != '"') end += code[end] == '\\' ? 2U : 1U;
    if (end >= code.size()) break;
    literals.emplace_back(code.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return literals;
}

// A Japanese text in the sources that the catalogue does not hold was
// never marked for translation: it would show in Japanese.
TEST_F(English, EveryJapaneseTextOfTheSourcesIsInTheCatalogue) {
  int texts = 0;
  for (const char* folder : {"link", "protocol", "energy", "platform"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(PROJ_SOURCE_DIR) / folder)) {
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        const std::string code = line.substr(0, line.find("//"));
        for (std::string text : Literals(code)) {
          if (!HasJapanese(text)) continue;
          ++texts;
          for (std::size_t at = 0; (at = text.find("\\n", at)) != std::string::npos;) {
            text.replace(at, 2, "\n");
          }
          // A literal split over lines is a part of its text.
          bool found = catalogue_.Find(text) != nullptr;
          catalogue_.ForEachText([&](std::string_view msgid, std::string_view) {
            found = found || msgid.find(text) != std::string_view::npos;
          });
          EXPECT_TRUE(found) << entry.path().filename().string() << ":" << number << ": \"" << text
                             << "\" is not marked for translation (Tr, N_)";
        }
      }
    }
  }
  EXPECT_GT(texts, 200);
}

class EnglishWorkflows : public English {
 protected:
  void SetUp() override {
    English::SetUp();
    folder_ = program_.emplace().path();
    table_.Set_SerialNumberMax(2);
    ASSERT_EQ(table_.Set(link_test::Row("1", 1200)), 1);
    ASSERT_EQ(table_.Set(link_test::Row("2", 1300)), 1);
    record_.PrinterName = ScriptedLink::kQueue;
  }
  void TearDown() override {
    program_.reset();
    English::TearDown();
  }
  std::string Reply() {
    protocol::CSettingData r;
    r.RibbonType_Head1 = 1;
    r.RibbonType_Head2 = 2;
    printer_link::EnergyFill(r, table_);
    return r.CreateSendData() + r.CreateExtensionSendData();
  }

  std::optional<testing_support::ScratchProgramFolder> program_;
  fs::path folder_;
  energy::CPrintEnergyTable table_;
  protocol::CSettingData record_;
};

TEST_F(EnglishWorkflows, MessagesAreEnglishWithTheirCodes) {
  const std::string request("\x1bR00\x1bQ\0", 7);
  struct Case {
    const char* what;
    std::function<void(ScriptedLink&)> script;
    const char* code;
  };
  const Case receives[] = {
      {"whole", [&](ScriptedLink& l) { l.ExpectSend(request).Reply(Reply()); }, "receive-ok"},
      {"silent", [&](ScriptedLink& l) { l.ExpectSend(request).Silence(5); }, "receive-failed"},
      {"undecodable", [&](ScriptedLink& l) { l.ExpectSend(request).Reply("not a reply"); },
       "bad-format"},
      {"request not taken", [&](ScriptedLink& l) { l.ExpectSend(request, 0); }, "request-failed"},
      {"no device", [](ScriptedLink& l) { l.OpenResult(-3); }, "open-failed"},
      {"access denied", [](ScriptedLink& l) { l.OpenResult(printer_link::kOpenAccessDenied); },
       "open-access-denied"},
  };
  for (const Case& c : receives) {
    ScriptedLink link;
    c.script(link);
    auto outcome = printer_link::Recv_Proc(link, record_, table_);
    ExpectEnglish(outcome.messages, c.what);
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_EQ(outcome.messages.front().code, c.code) << c.what;
  }

  ScriptedLink link;
  link.AcceptSend().AcceptSend();
  auto sent = printer_link::Send(link, record_, table_, {.verify = false});
  ExpectEnglish(sent.messages, "send");
  EXPECT_EQ(sent.messages, std::vector<Message>{printer_link::InfoMessage(
                               "send-ok", "Send result", "The data was sent successfully.")});

  for (const char* placeholder : {printer_link::kNotSelected, printer_link::kNotRegistered}) {
    for (const char* shown : {placeholder, Tr(placeholder)}) {
      ScriptedLink unused;
      printer_link::MessageList list;
      const std::int32_t result = printer_link::OpenUSB(unused, shown, 1, nullptr, list);
      EXPECT_TRUE(result == printer_link::kOpenNotSelected ||
                  result == printer_link::kOpenNotRegistered)
          << shown;
      ExpectEnglish(list.messages, shown);
    }
  }

  ExpectEnglish({*printer_link::CheckFirmwareFolder("  ")}, "firmware folder");
  ExpectEnglish({*printer_link::CheckFirmwareFolder(folder_.string())}, "firmware images");
  for (int fault = 1; fault <= static_cast<int>(printer_link::QueueFault::kAccessDenied); ++fault) {
    const std::string text = printer_link::FaultText(static_cast<printer_link::QueueFault>(fault));
    EXPECT_FALSE(text.empty() || HasJapanese(text)) << fault << ": " << text;
  }

  auto damaged = printer_link::LoadSettingFile(platform::Profile::Parse("[ETC]\nVersion=6\n"),
                                               record_, table_);
  ExpectEnglish(damaged.messages, "damaged setting file");
  EXPECT_EQ(damaged.messages.front().code, "file-damaged");
}

}  // namespace
