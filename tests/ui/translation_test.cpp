// Every window in English: the windows' catalogue (tessera_en.qm) and the
// one of the layers below (tessera-core.mo) loaded as tessera loads them,
// each window built with real widgets offscreen, and every
// text a person or assistive technology meets walked for Japanese left over.
// Without the catalogue the same walk finds the Japanese texts (the walk
// reaches them; Japanese stays the default).
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTableWidget>
#include <QTranslator>

#include "emulator/printer_model.h"
#include "protocol/access_codes.h"
#include "protocol/setting_data.h"
#include "protocol/setting_diff.h"
#include "support/model_link.h"
#include "support/qt_app.h"
#include "support/scratch_folder.h"
#include "support/scripted_prompts.h"
#include "ui/colour/RGBSettingForm.h"
#include "ui/detail/DetailForm.h"
#include "ui/detail/load_diff_dialog.h"
#include "ui/detail/test_print.h"
#include "ui/main/MainForm.h"
#include "ui/main/batch_send_dialog.h"
#include "ui/main/startup.h"
#include "ui/service/FarmUploadForm.h"
#include "ui/service/GetLogWaitForm.h"
#include "ui/service/Maintenance1.h"
#include "ui/service/Maintenance2.h"
#include "ui/service/PasswordForm.h"
#include "ui/service/access_gate.h"

namespace {

namespace fs = std::filesystem;

bool IsJapanese(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) ||
         (u >= 0xFF00 && u <= 0xFFEF);
}
bool HasJapanese(const QString& text) { return std::any_of(text.begin(), text.end(), IsJapanese); }

// "objectName: text" for each text of `window` and its widgets that holds
// Japanese. `data` are values shown as they are stored (paper names).
std::vector<std::string> JapaneseTexts(QWidget& window, const QStringList& data) {
  std::vector<std::string> found;
  auto check = [&](QWidget* widget, const QString& text) {
    if (HasJapanese(text) && !data.contains(text)) {
      found.push_back(widget->objectName().toStdString() + ": " + text.toStdString());
    }
  };
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* widget : widgets) {
    check(widget, widget->windowTitle());
    check(widget, widget->toolTip());
    check(widget, widget->statusTip());
    check(widget, widget->whatsThis());
    check(widget, widget->accessibleName());
    check(widget, widget->accessibleDescription());
    if (auto* label = qobject_cast<QLabel*>(widget)) check(widget, label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) check(widget, button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) check(widget, group->title());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) check(widget, edit->placeholderText());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) check(widget, combo->itemText(i));
    }
    if (auto* table = qobject_cast<QTableWidget*>(widget)) {
      for (int i = 0; i < table->columnCount(); ++i) {
        if (auto* item = table->horizontalHeaderItem(i)) check(widget, item->text());
      }
      for (int row = 0; row < table->rowCount(); ++row) {
        for (int i = 0; i < table->columnCount(); ++i) {
          if (auto* item = table->item(row, i)) check(widget, item->text());
        }
      }
    }
  }
  return found;
}

class Translations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::EnsureApplication(); }
  void SetUp() override {
    ui_test::FillSampleTable(table_);
    record_.PrinterName = testing_support::ModelLink::kQueue;
  }
  void TearDown() override {
    QCoreApplication::removeTranslator(&english_);
    platform::UseCatalogue(platform::Language::kJapanese, std::nullopt);
  }
  void English() {
    ASSERT_TRUE(english_.load(QStringLiteral("tessera_en.qm"),
                              QStringLiteral(PROJ_BIN_DIR "/translations")));
    QCoreApplication::installTranslator(&english_);
    auto core = platform::Catalogue::Load(fs::path(PROJ_BIN_DIR) / "locale" / "en" / "LC_MESSAGES" /
                                          "tessera-core.mo");
    ASSERT_TRUE(core) << core.error().detail;
    platform::UseCatalogue(platform::Language::kEnglish, std::move(core).value());
  }

  static platform::Result<std::shared_ptr<printer_link::Link>> NoLink() {
    return platform::Error{platform::Errc::kUnsupported, "no link"};
  }

  struct Window {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
  };
  std::vector<Window> Windows() {
    return {
        {"main window",
         [this] {
           ui::MainFormServices services;
           services.prompts = &prompts_;
           services.access_codes = &codes_;
           services.program_folder = program_.path();
           services.config_folder = program_.path();
           services.link = &link_;
           services.list_printers = [] {
             return platform::Result<ui::PrinterNames>(ui::PrinterNames{});
           };
           services.watch_devices = false;
           services.make_link = NoLink;  // shows 一括送信…
           return std::make_unique<ui::MainForm>(table_, record_, std::move(services));
         }},
        {"detail window",
         [this] { return std::make_unique<ui::DetailForm>(record_, table_, prompts_); }},
        {"sensor window",
         [this] { return std::make_unique<ui::Maintenance1>(link_, prompts_, record_, nullptr); }},
        {"counter window",
         [this] {
           return std::make_unique<ui::Maintenance2>(link_, prompts_, codes_, record_, nullptr);
         }},
        {"firmware window",
         [this] {
           return std::make_unique<ui::FarmUploadForm>(link_, prompts_, codes_, record_, table_,
                                                       nullptr);
         }},
        {"log wait window", [] { return std::make_unique<ui::GetLogWaitForm>(nullptr); }},
        {"password window", [this] { return std::make_unique<ui::PasswordForm>(gate_, nullptr); }},
        {"colour window",
         [this] {
           return std::make_unique<ui::RGBSettingForm>(
               prompts_, program_.path() / "PrintingCondition.dat", program_.path() / "missing.so");
         }},
        {"batch send dialog",
         [this] {
           ui::BatchSendServices services;
           services.table = &table_;
           services.make_link = NoLink;
           return std::make_unique<ui::BatchSendDialog>(std::vector<std::string>{"PLM730K"},
                                                        "PLM730K", std::move(services));
         }},
        {"load diff dialog",
         [this] {
           // Rows as a load finds them: labels and values from the field table.
           protocol::CSettingData loaded = record_;
           loaded.PrintSpeed = 0;
           loaded.PrintMode = 2;
           loaded.RibbonSaving = {0, 0};
           loaded.PrintConcentration = {5, -5};
           return std::make_unique<ui::LoadDiffDialog>(protocol::DiffSettings(record_, loaded),
                                                       QStringLiteral("a.ini"));
         }},
    };
  }

  testing_support::ScratchProgramFolder program_;
  emulator::PrinterModel model_;
  testing_support::ModelLink link_{model_, std::chrono::milliseconds(20)};
  ui_test::ScriptedPrompts prompts_;
  protocol::AccessCodes codes_{program_.path() / "AccessCode.dat"};
  ui::AccessGate gate_{codes_, protocol::AccessCodeKind::kDetail};
  energy::CPrintEnergyTable table_;
  protocol::CSettingData record_;
  QTranslator english_;
};

// The paper names of the sample table are data, shown as stored.
const QStringList kData = {QStringLiteral("標準ラベル"), QStringLiteral("光沢ラベル"),
                           QStringLiteral("黒リボン"), QStringLiteral("赤リボン")};

TEST_F(Translations, EveryWindowSpeaksEnglish) {
  English();
  for (const Window& window : Windows()) {
    SCOPED_TRACE(window.name);
    std::unique_ptr<QWidget> widget = window.make();
    widget->show();
    for (const std::string& left : JapaneseTexts(*widget, kData)) ADD_FAILURE() << left;
  }
}

// The test print's lines come from the field table, in the chosen language;
// only the paper and ribbon names stay as the energy table stores them.
TEST_F(Translations, TestPrintLinesInEnglish) {
  English();
  const QStringList lines =
      ui::TestPrintLines(record_, protocol::EnergyNames{"標準ラベル", {"黒リボン", "赤リボン"}});
  ASSERT_FALSE(lines.isEmpty());
  for (QString line : lines) {
    for (const QString& name : kData) line.remove(name);
    EXPECT_FALSE(HasJapanese(line)) << line.toStdString();
  }
}

TEST_F(Translations, WithoutTheCatalogueEveryWindowIsJapanese) {
  for (const Window& window : Windows()) {
    SCOPED_TRACE(window.name);
    std::unique_ptr<QWidget> widget = window.make();
    EXPECT_FALSE(JapaneseTexts(*widget, kData).empty());
  }
}

TEST_F(Translations, MessagesOfTheWindowsInEnglish) {
  English();
  EXPECT_EQ(ui::TableLoadMessage(energy::CPrintEnergyTable::EACCESS),
            "The print energy table does not exist.");
  EXPECT_EQ(ui::TableLoadMessage(77), "Could not load the print energy table. (77)");
  QCoreApplication::removeTranslator(&english_);
  EXPECT_EQ(ui::TableLoadMessage(77), "印字エネルギーテーブルの読込に失敗しました。(77)");
}

// Qt's own buttons speak the window's language, whatever the session's:
// English windows keep Qt's English, Japanese ones get Qt's Japanese (no
// mixed screen). Last in the file: SetUpLanguage installs for the process.
TEST_F(Translations, QtsOwnButtonsFollowTheWindows) {
  auto cancel = [] {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel);
    return box.button(QMessageBox::Cancel)->text();
  };
  // The built program folder holds the windows' catalogue.
  ASSERT_EQ(setenv("TESSERA_PROGRAM_DIR", PROJ_BIN_DIR, 1), 0);
  std::string why;
  ASSERT_TRUE(ui::SetUpLanguage(platform::Language::kEnglish, &why)) << why;
  unsetenv("TESSERA_PROGRAM_DIR");
  EXPECT_FALSE(HasJapanese(cancel())) << cancel().toStdString();
  EXPECT_EQ(QLocale().language(), QLocale::English);
  ASSERT_TRUE(ui::SetUpLanguage(platform::Language::kJapanese));
  EXPECT_TRUE(HasJapanese(cancel())) << cancel().toStdString();
  EXPECT_EQ(QLocale().language(), QLocale::Japanese);
}

}  // namespace
