// The main window with real widgets offscreen: layout, value binding,
// limits, the printer list and its refresh, closing, the detail door.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "protocol/access_codes.h"
#include "support/qt_app.h"
#include "support/scripted_prompts.h"
#include "ui/common/number_box.h"
#include "ui/main/MainForm.h"
#include "ui/service/PasswordForm.h"

namespace {

namespace fs = std::filesystem;
using protocol::CSettingData;
using ui::Icon;
using ui::Message;

class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::EnsureApplication(); }

  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("ui_main_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ui_test::FillSampleTable(table_);
    record_.RibbonType_Head1 = 1;
    record_.RibbonType_Head2 = 2;
    SetPrinters({"plm730k"});
  }
  void TearDown() override {
    window_.reset();
    fs::remove_all(folder_);
  }

  void SetPrinters(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    printers_ = platform::Result<std::vector<std::string>>(std::move(names));
  }
  void FailPrinters(std::string detail) {
    std::lock_guard lock(mutex_);
    printers_ = platform::Error{platform::Errc::kIo, std::move(detail)};
  }
  void WriteLimits(const std::string& text) { std::ofstream(folder_ / "Limit.ini") << text; }

  ui::MainFormServices Services() {
    ui::MainFormServices services;
    services.prompts = &prompts_;
    services.access_codes = &codes_;
    services.program_folder = folder_;
    services.list_printers = [this] {
      std::lock_guard lock(mutex_);
      return printers_;
    };
    services.watch_devices = false;
    services.refresh_watch.rounds = 5;
    services.refresh_watch.step = std::chrono::milliseconds(10);
    return services;
  }
  ui::MainForm& Open() { return Open(Services()); }
  ui::MainForm& Open(ui::MainFormServices services) {
    window_ = std::make_unique<ui::MainForm>(table_, record_, std::move(services));
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return *window_;
  }

  template <class W>
  W* Find(const char* name) {
    W* widget = window_->findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  ui::NumberBox* Box(const char* name) { return Find<ui::NumberBox>(name); }
  QComboBox* Printers() { return Find<QComboBox>("PrinterSelect"); }
  using Names = std::vector<std::string>;
  Names PrinterEntries() {
    Names entries;
    for (int i = 0; i < Printers()->count(); ++i) {
      entries.push_back(Printers()->itemText(i).toStdString());
    }
    return entries;
  }
  std::string Current() { return Printers()->currentText().toStdString(); }

  fs::path folder_;
  energy::CPrintEnergyTable table_;
  CSettingData record_;
  ui_test::ScriptedPrompts prompts_;
  protocol::AccessCodes codes_{fs::temp_directory_path() / "ui_main_no_such" / "SettingTool.dat"};
  std::mutex mutex_;
  platform::Result<std::vector<std::string>> printers_{std::vector<std::string>{}};
  std::unique_ptr<ui::MainForm> window_;
};

TEST_F(MainWindow, ControlsCarryTheirTextsAndStartValues) {
  Open();
  struct Text {
    const char* control;
    const char* text;
  };
  const Text buttons[] = {
      {"Button_Send", "送信"},       {"Button_Recv", "受信"},
      {"Button_Test", "テスト印字"}, {"Button_Save", "保　存"},
      {"Button_Load", "読　込"},     {"Button_Maintenance", "センサー確認"},
      {"Button_Detail", "詳細設定"}, {"button5", "終　了"},
  };
  for (const Text& t : buttons) {
    EXPECT_EQ(Find<QPushButton>(t.control)->text().toStdString(), t.text) << t.control;
  }
  const Text groups[] = {
      {"SensorSelect", "センサー選択"},
      {"PrintDirection", "印字方向"},
      {"PrintConcentration", "印字濃度"},
      {"PositionRevision", "位置補正（単位：mm）"},
      {"PositionRevisionDirectionX", "印字位置"},
      {"Threshold", "しきい値設定"},
      {"Threshold_None", "ラベルなし判定"},
      {"RibbonSaving", "リボンセーブ"},
      {"RibbonBack", "リボンバック"},
      {"groupBox2", "カット指定"},
      {"groupBox1", "送受信"},
  };
  for (const Text& t : groups) {
    EXPECT_EQ(Find<QGroupBox>(t.control)->title().toStdString(), t.text) << t.control;
  }
  struct Toggle {
    const char* control;
    const char* text;
    bool checked;
  };
  const Toggle toggles[] = {
      {"SensorSelect_Reflection", "反射", true},
      {"SensorSelect_Penetration", "透過", false},
      {"SensorSelect_GapIgnore", "ラベルサイズ指定", false},
      {"LabelStepOver", "ラベルまたぎ印字", false},
      {"PrintDirection_Cue", "頭出し", true},
      {"PrintDirection_Review", "尻出し", false},
      {"RibbonSaving_Head1", "印字ブロック１", true},
      {"RibbonSaving_Head2", "印字ブロック２", true},
      {"JobCut", "ジョブカット", false},
  };
  for (const Toggle& t : toggles) {
    auto* button = Find<QAbstractButton>(t.control);
    EXPECT_EQ(button->text().toStdString(), t.text) << t.control;
    EXPECT_EQ(button->isChecked(), t.checked) << t.control;
  }
  struct Number {
    const char* control;
    double minimum, maximum, step;
    int decimals;
    bool enabled;
  };
  const Number numbers[] = {
      {"PrintConcentration_Head1", -10, 10, 1, 0, true},
      {"PrintConcentration_Head2", -10, 10, 1, 0, true},
      {"PositionRevision_Cut", -99.9, 99.9, 0.1, 1, true},
      {"PositionRevision_Detachment", -99.9, 99.9, 0.1, 1, true},
      {"PositionRevision_Stop", -99.9, 99.9, 0.1, 1, true},
      {"PositionRevision_PaperFeedStop", -99.9, 99.9, 0.1, 1, true},
      {"PositionRevisionDirectionX_Head1", -99.9, 99.9, 0.1, 1, true},
      {"PositionRevisionDirectionY_Head2", -99.9, 99.9, 0.1, 1, true},
      {"Threshold_Gap", 0, 3.3, 0.1, 1, true},
      {"Threshold_Reflection", 0, 3.3, 0.1, 1, true},
      {"Threshold_Penetration", 0, 3.3, 0.1, 1, true},
      {"RibbonBack_Head1", 0, 0, 1, 0, false},
      {"RibbonBack_Head2", 0, 0, 1, 0, false},
      {"CutNumber", 0, 999, 1, 0, true},
  };
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.control);
    ui::NumberBox* box = Box(n.control);
    EXPECT_DOUBLE_EQ(box->minimum(), n.minimum);
    EXPECT_DOUBLE_EQ(box->maximum(), n.maximum);
    EXPECT_DOUBLE_EQ(box->singleStep(), n.step);
    EXPECT_EQ(box->decimals(), n.decimals);
    EXPECT_EQ(box->isEnabled(), n.enabled);
    EXPECT_EQ(box->value(), 0.0);
    EXPECT_TRUE(box->alignment() & Qt::AlignRight);
  }
  EXPECT_FALSE(Printers()->isEditable());
  // What is not built yet is disabled and says so.
  for (const char* name : {"Button_Save", "Button_Load", "Button_Test", "Button_Maintenance"}) {
    EXPECT_FALSE(Find<QPushButton>(name)->isEnabled()) << name;
    EXPECT_FALSE(Find<QPushButton>(name)->toolTip().isEmpty()) << name;
  }
  EXPECT_TRUE(Find<QPushButton>("Button_Detail")->isEnabled());
  // Without a limit range file there is no limit set name.
  EXPECT_EQ(window_->windowTitle().toStdString(), "PLM730Kプリンタ設定ツール Ver1.7.12");
}

TEST_F(MainWindow, LimitsSetTitleAndBounds) {
  WriteLimits(
      "[LimitRange]\r\nLimitRangeName=LineA\r\nHEAD2=0\r\nHEAD1=4\r\nRibbonBackHead1=5\r\n");
  Open();
  EXPECT_EQ(window_->windowTitle().toStdString(), "PLM730Kプリンタ設定ツール Ver1.7.12 - LineA");
  EXPECT_EQ(Box("PrintConcentration_Head1")->maximum(), 4);
  EXPECT_EQ(Box("PrintConcentration_Head1")->minimum(), -4);
  EXPECT_TRUE(Box("PrintConcentration_Head1")->isEnabled());
  EXPECT_FALSE(Box("PrintConcentration_Head2")->isEnabled());
  EXPECT_EQ(Box("PrintConcentration_Head2")->maximum(), 0);
  EXPECT_TRUE(Box("RibbonBack_Head1")->isEnabled());
  EXPECT_EQ(Box("RibbonBack_Head1")->maximum(), 5);
  EXPECT_FALSE(Box("RibbonBack_Head2")->isEnabled());
  // A value beyond the box's limit cannot be shown beyond it.
  record_.RibbonBack[0] = 9;
  window_->SetValue(record_);
  EXPECT_EQ(Box("RibbonBack_Head1")->value(), 5);
}

TEST_F(MainWindow, EveryInputHasAUniqueAccessibleName) {
  Open();
  std::set<QString> names;
  for (QWidget* widget : window_->findChildren<QWidget*>()) {
    if (!qobject_cast<QAbstractSpinBox*>(widget) && !qobject_cast<QAbstractButton*>(widget) &&
        !qobject_cast<QComboBox*>(widget)) {
      continue;
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    QString name = accessible->text(QAccessible::Name);
    if (qobject_cast<QComboBox*>(widget)) {
      // A combo box is named by its current item; its label is its buddy.
      name.clear();
      for (QLabel* label : window_->findChildren<QLabel*>()) {
        if (label->buddy() == widget) name = label->text();
      }
    }
    EXPECT_FALSE(name.isEmpty()) << widget->objectName().toStdString();
    EXPECT_TRUE(names.insert(name).second)
        << name.toStdString() << " twice (" << widget->objectName().toStdString() << ")";
  }
  EXPECT_TRUE(names.count(QStringLiteral("印字濃度：印字ブロック１")));
  EXPECT_TRUE(names.count(QStringLiteral("リボンバック：印字ブロック２")));
  EXPECT_TRUE(names.count(QStringLiteral("対象プリンター")));
  EXPECT_TRUE(names.count(QStringLiteral("カット位置")));
}

TEST_F(MainWindow, PrinterListAtOpening) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> printers;  // nothing: the spooler failed
    Names entries;
    std::string selected;
    std::string printer_name;
    bool enabled;
  } cases[] = {
      {"none", std::vector<std::string>{}, {"***未登録***"}, "***未登録***", "", false},
      {"spooler fails", std::nullopt, {"***未登録***"}, "***未登録***", "", false},
      {"one is chosen at once",
       std::vector<std::string>{"plm730k"},
       {"（未選択）", "plm730k"},
       "plm730k",
       "plm730k",
       true},
      {"two: the placeholder stays",
       std::vector<std::string>{"lineA", "lineB"},
       {"（未選択）", "lineA", "lineB"},
       "（未選択）",
       "（未選択）",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.printers) {
      SetPrinters(*c.printers);
    } else {
      FailPrinters("no scheduler");
    }
    Open();
    EXPECT_EQ(PrinterEntries(), c.entries);
    EXPECT_EQ(Current(), c.selected);
    EXPECT_EQ(window_->record().PrinterName, c.printer_name);
    EXPECT_EQ(Printers()->isEnabled(), c.enabled);
    EXPECT_EQ(window_->SelectedPrinterName(), "");
    EXPECT_TRUE(prompts_.shown.empty());
  }
}

TEST_F(MainWindow, ChoosingAPrinterNamesTheRecordsQueue) {
  SetPrinters({"lineA", "lineB"});
  Open();
  Printers()->setCurrentIndex(2);
  EXPECT_EQ(window_->record().PrinterName, "lineB");
  EXPECT_EQ(window_->SelectedPrinterName(), "lineB");
}

TEST_F(MainWindow, RefreshFollowsDevices) {
  Open();
  auto refresh = [&] {
    window_->DeviceChanged();
    EXPECT_TRUE(ui_test::WaitFor([&] { return !window_->refreshing(); }));
  };
  // Unplugged: nothing registered.
  SetPrinters({});
  refresh();
  EXPECT_EQ(PrinterEntries(), Names{"***未登録***"});
  EXPECT_FALSE(Printers()->isEnabled());
  EXPECT_EQ(window_->record().PrinterName, "");
  // Plugged again: the only printer is chosen again.
  SetPrinters({"plm730k"});
  refresh();
  EXPECT_EQ(Current(), "plm730k");
  EXPECT_EQ(window_->record().PrinterName, "plm730k");
  // Another printer in its place: the same count, other names.
  SetPrinters({"other"});
  refresh();
  EXPECT_EQ(PrinterEntries(), (Names{"（未選択）", "other"}));
  // The operator's choice survives a rebuild where its name is still there.
  SetPrinters({"other", "plm730k"});
  refresh();
  Printers()->setCurrentIndex(2);
  SetPrinters({"new", "plm730k", "other"});
  refresh();
  EXPECT_EQ(Current(), "plm730k");
  EXPECT_EQ(window_->record().PrinterName, "plm730k");
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(MainWindow, NoticeDuringRefreshIsNotLost) {
  auto services = Services();
  services.refresh_watch.rounds = 30;  // about 300 ms of watching
  Open(std::move(services));
  window_->DeviceChanged();
  ASSERT_TRUE(window_->refreshing());
  // The printer goes while the first refresh still watches the old list...
  SetPrinters({});
  window_->DeviceChanged();
  // ...and a second one, started after it, shows the change.
  EXPECT_TRUE(ui_test::WaitFor(
      [&] { return !window_->refreshing() && PrinterEntries() == Names{"***未登録***"}; }));
}

TEST_F(MainWindow, RefreshErrorKeepsTheList) {
  Open();
  FailPrinters("cupsd went away");
  window_->DeviceChanged();
  EXPECT_TRUE(ui_test::WaitFor([&] { return !window_->refreshing(); }));
  ASSERT_EQ(prompts_.shown.size(), 1U);
  EXPECT_EQ(prompts_.shown[0],
            (Message{"エラー", "エラーが発生しました。\n\ncupsd went away", Icon::kError}));
  EXPECT_EQ(PrinterEntries(), (Names{"（未選択）", "plm730k"}));
}

CSettingData Edited() {
  CSettingData r;
  r.SensorSelect = 2;
  r.LabelStepOver = 1;
  r.PrintDirection = 1;
  r.PositionRevisionDirectionX = {12.3F, -0.1F};
  r.PositionRevisionDirectionY = {-99.9F, 99.9F};
  r.PositionRevision_Cut = 1.5F;
  r.PositionRevision_Detachment = -2.7F;
  r.PositionRevision_Stop = 0.3F;
  r.PositionRevision_PaperFeedStop = 45.6F;
  r.PrintConcentration = {-10, 7};
  r.RibbonSaving = {0, 1};
  r.RibbonBack = {3, 0};
  r.Threshold_Gap = 1.5F;
  r.Threshold_Reflection = 3.3F;
  r.Threshold_Penetration = 0.1F;
  r.CutNumber = 999;
  r.JobCut = 1;
  r.LimitRange_RibbonBack = {5, 5};
  return r;
}

TEST_F(MainWindow, BindingGivesBackWhatItShows) {
  Open();
  struct Case {
    const char* name;
    CSettingData shown;
  } cases[] = {{"defaults", CSettingData{}}, {"edited", Edited()}, {"transmissive", [] {
                                                                      CSettingData r;
                                                                      r.SensorSelect = 1;
                                                                      r.RibbonSaving = {1, 0};
                                                                      return r;
                                                                    }()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->SetLimitRange(c.shown);
    window_->SetValue(c.shown);
    CSettingData read;  // other fields stay as they were
    read.LimitRange_RibbonBack = c.shown.LimitRange_RibbonBack;
    window_->GetValue(read);
    EXPECT_TRUE(read == c.shown);
    EXPECT_FLOAT_EQ(read.PositionRevisionDirectionX[0], c.shown.PositionRevisionDirectionX[0]);
  }
  // Values the radios do not know show the first one, and come back as 0.
  CSettingData odd;
  odd.SensorSelect = 7;
  odd.PrintDirection = 3;
  window_->SetValue(odd);
  EXPECT_TRUE(Find<QRadioButton>("SensorSelect_Reflection")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>("PrintDirection_Cue")->isChecked());
  CSettingData read;
  window_->GetValue(read);
  EXPECT_EQ(read.SensorSelect, 0);
  EXPECT_EQ(read.PrintDirection, 0);
  // The window touches nothing else of the record.
  CSettingData other;
  other.BackFeed = 7.5F;
  other.PrinterName = "x";
  other.HighCont[1][2] = 99;
  CSettingData before = other;
  window_->GetValue(other);
  EXPECT_EQ(other.BackFeed, before.BackFeed);
  EXPECT_EQ(other.PrinterName, before.PrinterName);
  EXPECT_EQ(other.HighCont, before.HighCont);
}

TEST_F(MainWindow, TypedValuesReachTheRecord) {
  Open();
  auto type = [&](const char* control, const QString& text) {
    ui::NumberBox* box = Box(control);
    box->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(box, text);
  };
  type("Threshold_Gap", QStringLiteral("1.5"));
  type("CutNumber", QStringLiteral("250"));
  // Clearing a box and leaving it gives 0.
  ui::NumberBox* cut = Box("CutNumber");
  Find<QPushButton>("Button_Send")->setFocus();
  cut->setFocus();
  QApplication::processEvents();
  QTest::keyClick(cut, Qt::Key_Backspace);
  Find<QPushButton>("Button_Send")->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(cut->text(), QStringLiteral("0"));
  CSettingData read;
  window_->GetValue(read);
  EXPECT_EQ(read.Threshold_Gap, 1.5F);
  EXPECT_EQ(read.CutNumber, 0);
  window_->SetValue(read);
  EXPECT_EQ(Box("Threshold_Gap")->text(), QStringLiteral("1.5"));
}

TEST_F(MainWindow, ClosingAsksOnlyAfterChanges) {
  Open();
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(prompts_.asked.empty());

  Open();
  Box("PositionRevision_Cut")->setValue(4.2);
  prompts_.answers = {false};
  EXPECT_FALSE(window_->close());
  ASSERT_EQ(prompts_.asked.size(), 1U);
  EXPECT_EQ(prompts_.asked[0].title, "確認");
  EXPECT_TRUE(window_->isVisible());
  prompts_.answers = {true};
  Find<QPushButton>("button5")->click();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(prompts_.asked.size(), 2U);
}

TEST_F(MainWindow, DetailWindowDoor) {
  struct Case {
    const char* name;
    int skip;
    const char* typed;  // nullptr: CANCEL
    bool opens;
  } cases[] = {
      {"skipped", 1, nullptr, true},
      {"right code", 0, "mintcove", true},
      {"wrong code", 0, "mintcove!", false},
      {"cancelled", 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.Clear();
    record_.PasswordSkip = static_cast<uint8_t>(c.skip);
    Open();
    bool asked = false;
    if (c.skip == 0) {
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ui::PasswordForm*>(QApplication::activeModalWidget());
        asked = dialog != nullptr;
        if (dialog == nullptr) return;
        if (c.typed == nullptr) {
          dialog->findChild<QPushButton*>(QStringLiteral("Button_CANCEL"))->click();
          return;
        }
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("TextBox_Password")),
                         QString::fromUtf8(c.typed));
        dialog->findChild<QPushButton*>(QStringLiteral("Button_OK"))->click();
      });
    }
    Find<QPushButton>("Button_Detail")->click();
    EXPECT_EQ(asked, c.skip == 0);
    if (c.opens) {
      ASSERT_EQ(prompts_.shown.size(), 1U);
      EXPECT_EQ(prompts_.shown[0].text, "詳細設定画面はまだ使用できません。");
    } else {
      EXPECT_TRUE(prompts_.shown.empty());
    }
  }
}

}  // namespace
