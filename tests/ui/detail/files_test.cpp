// The main window's setting files with real widgets offscreen: save, load,
// the damage and limit messages, an unreadable file, and what a load
// changes; and the comparison behind the load dialog.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QTest>

#include "platform/profile.h"
#include "protocol/access_codes.h"
#include "protocol/fields.h"
#include "protocol/setting_diff.h"
#include "support/qt_app.h"
#include "support/scratch_folder.h"
#include "support/scripted_link.h"
#include "support/scripted_prompts.h"
#include "ui/common/number_box.h"
#include "ui/main/MainForm.h"

namespace {

namespace fs = std::filesystem;
using protocol::CSettingData;
using ui::Icon;
using ui::Message;

// Tests compare the whole list of shown messages with this, so title, text and icon must all
// match, and a second message would fail too.
const Message kDamaged{"エラー",
                       "設定ファイルが壊れています。\n値を確認＆修正後、保存し直してください。",
                       Icon::kError};

// A file that can't be opened gives an empty string, so a search in the result fails the
// expectation instead of throwing.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SettingFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::EnsureApplication(); }
  void SetUp() override {
    fs::create_directories(folder_ / "work");
    ui_test::FillSampleTable(table_);
    record_.RibbonType_Head1 = 1;
    record_.RibbonType_Head2 = 2;
    record_.PrintEnergySelect = "標準ラベル";
    MakeWindow();
  }
  void MakeWindow() {
    window_.reset();
    ui::MainFormServices services;
    services.prompts = &prompts_;
    services.access_codes = &codes_;
    services.program_folder = folder_;
    services.config_folder = folder_;
    services.link = &link_;
    services.list_printers = [] {
      return platform::Result<std::vector<std::string>>(std::vector<std::string>{"plm"});
    };
    services.watch_devices = false;
    services.confirm_load = [this](const std::vector<protocol::SettingDiff>& rows, const QString&,
                                   QWidget*) {
      diffs_.push_back(rows);
      return take_;
    };
    window_ = std::make_unique<ui::MainForm>(table_, record_, std::move(services));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override { window_.reset(); }
  ui::NumberBox* Box(const char* name) {
    return window_->findChild<ui::NumberBox*>(QString::fromUtf8(name));
  }
  QString File(const char* name) {
    return QString::fromStdString((folder_ / "work" / name).string());
  }
  void Save(const QString& file) {
    prompts_.files.push_back(file);
    window_->Button_Save_Click();
  }
  void Load(const QString& file) {
    prompts_.files.push_back(file);
    window_->Button_Load_Click();
  }

  testing_support::ScratchFolder scratch_{"ui_files"};
  fs::path folder_ = scratch_.path();
  energy::CPrintEnergyTable table_;
  CSettingData record_;
  ui_test::ScriptedPrompts prompts_;
  protocol::AccessCodes codes_{fs::path("/nonexistent/SettingTool.dat")};
  testing_support::ScriptedLink link_;
  std::unique_ptr<ui::MainForm> window_;
  std::vector<std::vector<protocol::SettingDiff>> diffs_;
  bool take_ = true;
};

TEST_F(SettingFiles, SaveThenLoadGivesNoMessageAndNoDiff) {
  Box("PrintConcentration_Head1")->setValue(-4);
  Save(File("a.ini"));
  ASSERT_EQ(prompts_.file_dialogs.size(), 1U);
  EXPECT_EQ(prompts_.file_dialogs[0].title, QStringLiteral("設定保存"));
  EXPECT_EQ(prompts_.file_dialogs[0].filter, QStringLiteral("iniファイル (*.ini)"));
  EXPECT_EQ(prompts_.file_dialogs[0].default_suffix, QStringLiteral("ini"));
  EXPECT_EQ(window_->windowTitle().toStdString(), "a.ini - PLM730Kプリンタ設定ツール Ver1.7.12");
  EXPECT_NE(Slurp(folder_ / "SettingTool.dat").find((folder_ / "work").string()),
            std::string::npos);
  EXPECT_NE(Slurp(folder_ / "work" / "a.ini").find("Version=6"), std::string::npos);

  Load(File("a.ini"));
  EXPECT_EQ(prompts_.file_dialogs[1].title, QStringLiteral("設定読込"));
  EXPECT_EQ(prompts_.file_dialogs[1].start, File("a.ini"));  // beside the last file
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_TRUE(prompts_.asked.empty());
  ASSERT_EQ(diffs_.size(), 1U);
  EXPECT_TRUE(diffs_[0].empty());
  EXPECT_EQ(record_.PrintConcentration[0], -4);
}

// A row holds the window's value first, then the file's: the file has 1.5 and the box -2.0, hence
// "-2.0mm", "1.5mm". Refusing leaves -2.0; loading the same file again and accepting gives 1.5.
TEST_F(SettingFiles, LoadShowsWhatChangesAndCancelKeepsTheWindow) {
  Box("PositionRevision_Cut")->setValue(1.5);
  Save(File("b.ini"));
  Box("PositionRevision_Cut")->setValue(-2.0);
  take_ = false;
  Load(File("b.ini"));
  ASSERT_EQ(diffs_.size(), 1U);
  ASSERT_EQ(diffs_[0].size(), 1U);
  EXPECT_EQ(diffs_[0][0],
            (protocol::SettingDiff{"PositionRevision_Cut", "カット位置", "-2.0mm", "1.5mm"}));
  EXPECT_EQ(Box("PositionRevision_Cut")->value(), -2.0);

  take_ = true;
  Load(File("b.ini"));
  EXPECT_EQ(Box("PositionRevision_Cut")->value(), 1.5);
  EXPECT_FLOAT_EQ(record_.PositionRevision_Cut, 1.5F);
}

TEST_F(SettingFiles, HandEditedFileIsDamagedAndAsksFirst) {
  Save(File("c.ini"));
  platform::Profile file = platform::Profile::Load(folder_ / "work" / "c.ini").value();
  // Changed through Profile rather than the window, so the file still parses but no longer matches
  // what the window saved.
  file.Set("PrintConcentration", "HEAD1", "3");
  ASSERT_TRUE(file.Save(folder_ / "work" / "c.ini"));
  prompts_.answers = {false};
  Load(File("c.ini"));
  EXPECT_EQ(prompts_.shown, std::vector<Message>{kDamaged});
  ASSERT_EQ(prompts_.asked.size(), 1U);
  EXPECT_EQ(record_.PrintConcentration[0], 0);  // declined: nothing replaced

  // Forgets the first round's messages, so the second load is again expected to show exactly one.
  prompts_.Clear();
  prompts_.answers = {true};
  Load(File("c.ini"));
  EXPECT_EQ(prompts_.shown, std::vector<Message>{kDamaged});
  EXPECT_EQ(record_.PrintConcentration[0], 3);
  EXPECT_EQ(Box("PrintConcentration_Head1")->value(), 3.0);
}

// A folder, and an image renamed .ini (no setting file at all, never a
// damaged one to be loaded as zeros): refused, nothing asked.
TEST_F(SettingFiles, UnreadableFileKeepsTheRecord) {
  Box("CutNumber")->setValue(12);
  fs::create_directories(folder_ / "work" / "dir.ini");
  ASSERT_TRUE(platform::WriteFileAtomically(
      folder_ / "work" / "image.ini", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20)));
  for (const char* name : {"dir.ini", "image.ini"}) {
    SCOPED_TRACE(name);
    prompts_.Clear();
    Load(File(name));
    ASSERT_EQ(prompts_.shown.size(), 1U);
    EXPECT_EQ(prompts_.shown[0].title, "エラー");
    EXPECT_EQ(prompts_.shown[0].text.rfind("設定ファイルの読込に失敗しました。\n", 0), 0U);
    EXPECT_TRUE(prompts_.asked.empty());
    EXPECT_TRUE(diffs_.empty());
    EXPECT_EQ(Box("CutNumber")->value(), 12.0);
    EXPECT_EQ(window_->windowTitle().toStdString(), "PLM730Kプリンタ設定ツール Ver1.7.12");
  }
}

TEST_F(SettingFiles, FailedSaveKeepsTitleAndFolder) {
  fs::create_directories(folder_ / "work" / "taken.ini");
  Save(File("taken.ini"));
  ASSERT_EQ(prompts_.shown.size(), 1U);
  EXPECT_EQ(prompts_.shown[0].text.rfind("設定ファイルの保存に失敗しました。\n", 0), 0U);
  EXPECT_EQ(window_->windowTitle().toStdString(), "PLM730Kプリンタ設定ツール Ver1.7.12");
  // Folder and file name are remembered only after a successful save, so neither the settings file
  // nor SettingFile() has changed.
  EXPECT_FALSE(fs::exists(folder_ / "SettingTool.dat"));
  EXPECT_TRUE(window_->SettingFile().isEmpty());
}

// A built tree starts the dialogs in Data/ beside SettingTool.dat, made at
// opening; an installation in the user's documents folder, made only when
// a dialog first needs it, and never in the hidden configuration folder.
TEST_F(SettingFiles, DialogsStartInTheLayoutsDataFolder) {
  EXPECT_TRUE(fs::is_directory(folder_ / "Data"));
  prompts_.files.push_back(QString());  // cancelled
  window_->Button_Save_Click();
  ASSERT_EQ(prompts_.file_dialogs.size(), 1U);
  EXPECT_EQ(prompts_.file_dialogs[0].start.toStdString(), (folder_ / "Data").string());

  const fs::path program = folder_ / "installed";
  fs::create_directories(program);
  std::ofstream(program / "layout.ini") << "[Layout]\nUserFiles=XDG\n";
  fs::create_directories(folder_ / "home/.config");
  std::ofstream(folder_ / "home/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/書類\"\n";
  struct Restore {
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    void Set(const char* name, const std::string& value) {
      const char* old = std::getenv(name);
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value.c_str(), 1);
    }
    ~Restore() {
      for (const auto& [name, value] : saved) {
        if (value) {
          setenv(name, value->c_str(), 1);
        } else {
          unsetenv(name);
        }
      }
    }
  } env;
  env.Set("TESSERA_PROGRAM_DIR", program.string());
  env.Set("HOME", (folder_ / "home").string());
  env.Set("XDG_CONFIG_HOME", (folder_ / "home/.config").string());
  fs::remove_all(folder_ / "Data");
  MakeWindow();
  const fs::path documents = folder_ / "home/書類/Tessera";
  EXPECT_FALSE(fs::exists(documents));
  EXPECT_FALSE(fs::exists(folder_ / "Data"));
  prompts_.file_dialogs.clear();
  prompts_.files.push_back(QString());
  window_->Button_Load_Click();
  ASSERT_EQ(prompts_.file_dialogs.size(), 1U);
  EXPECT_EQ(prompts_.file_dialogs[0].start.toStdString(), documents.string());
  EXPECT_TRUE(fs::is_directory(documents));
  EXPECT_FALSE(fs::exists(folder_ / "Data"));

  // A remembered folder still wins.
  Save(File("kept.ini"));
  MakeWindow();
  prompts_.file_dialogs.clear();
  prompts_.files.push_back(QString());
  window_->Button_Save_Click();
  ASSERT_EQ(prompts_.file_dialogs.size(), 1U);
  EXPECT_EQ(prompts_.file_dialogs[0].start.toStdString(), (folder_ / "work").string());
}

TEST_F(SettingFiles, WholeFileBeyondTheLimitsWarns) {
  // 12 is within the limit of 30 when saved but beyond 10 when loaded, so the load warns, names
  // the head concerned and leaves the box at 10.
  record_.LimitRange_PrintConcentration = {30, 30};
  window_->SetLimitRange(record_);
  Box("PrintConcentration_Head1")->setValue(12);
  Save(File("d.ini"));
  record_.LimitRange_PrintConcentration = {10, 10};
  window_->SetLimitRange(record_);
  Load(File("d.ini"));
  const Message warning{"警告",
                        "範囲外の値を読み込みました。\n値を確認＆修正後、保存し直してください。"
                        "\n\n印字濃度：印字ブロック１",
                        Icon::kWarning};
  EXPECT_EQ(prompts_.shown, std::vector<Message>{warning});
  EXPECT_EQ(Box("PrintConcentration_Head1")->value(), 10.0);
}

// Every setting the windows show has a label and is compared.
TEST(DiffSettings, EveryShownSettingIsCompared) {
  CSettingData a;
  CSettingData b;
  int shown = 0;
  for (const protocol::Field& field : protocol::Fields()) {
    // Settings without a window or a getter have nothing to show, so no row is expected for them.
    if (field.view.window == protocol::Window::kNone || field.get == nullptr) continue;
    field.set(a, field.min);
    field.set(b, field.max);
    if (std::string_view(field.name) != "PrintData") ++shown;  // one row with PrintSpeed
  }
  // With the other fields at min in a and max in b, this makes the shared speed row go from medium
  // to high.
  b.PrintData = 0;  // (0, 0) medium, (1, 0) high
  b.PrintEnergySelect = "光沢ラベル";
  const auto rows = protocol::DiffSettings(a, b);
  // The extra row is PrintEnergySelect, set by hand above and not counted in the loop.
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(shown + 1));
  std::set<std::string> labels;
  for (const auto& row : rows) {
    EXPECT_FALSE(row.label.empty()) << row.name;
    // insert reports false for a label already seen; two settings with one label could not be told
    // apart in the list.
    EXPECT_TRUE(labels.insert(row.label).second) << row.label;
  }
  EXPECT_TRUE(protocol::DiffSettings(a, a).empty());
}

}  // namespace
