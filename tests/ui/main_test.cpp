// The main window with real widgets offscreen: layout, value binding,
// limits, the printer list and its refresh, closing, the detail door.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "link/workflows.h"
#include "protocol/access_codes.h"
#include "support/qt_app.h"
#include "support/scripted_link.h"
#include "support/scripted_prompts.h"
#include "ui/common/field_binding.h"
#include "ui/common/number_box.h"
#include "ui/main/MainForm.h"
#include "ui/main/single_instance.h"
#include "ui/main/startup.h"
#include "ui/service/GetLogWaitForm.h"
#include "ui/service/PasswordForm.h"

#include <pwd.h>

namespace {

namespace fs = std::filesystem;
using protocol::CSettingData;
using testing_support::ScriptedLink;
using ui::Icon;
using ui::Message;

// The length is given, so the string takes exactly seven bytes, whatever their values, and does
// not depend on a terminating zero.
const std::string kRequest(reinterpret_cast<const char*>(printer_link::kReadRequest), 7);
const Message kReceivedOk{"受信結果", "データの受信が正常に終了しました。", Icon::kInformation};
const Message kSentOk{"送信結果", "データの送信が正常に終了しました。", Icon::kInformation};

class MainWindow : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is built.
  static void SetUpTestSuite() { ui_test::EnsureApplication(); }

  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("ui_main_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The communication log of a bad reply goes here, not beside the test.
    setenv("TESSERA_PROGRAM_DIR", folder_.c_str(), 1);
    codes_ = std::make_unique<protocol::AccessCodes>(folder_ / "AccessCode.dat");
    ui_test::FillSampleTable(table_);
    record_.RibbonType_Head1 = 1;
    record_.RibbonType_Head2 = 2;
    SetPrinters({ScriptedLink::kQueue});
  }
  void TearDown() override {
    window_.reset();
    unsetenv("TESSERA_PROGRAM_DIR");
    fs::remove_all(folder_);
  }

  // Replaces what the next listing returns. It takes the same lock as the list_printers callback,
  // so a test may call it while a refresh is running.
  void SetPrinters(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    printers_ = platform::Result<std::vector<std::string>>(std::move(names));
  }
  // Makes listings fail with this detail until SetPrinters() is called again. The detail text
  // reappears in the error message of a refresh.
  void FailPrinters(std::string detail) {
    std::lock_guard lock(mutex_);
    printers_ = platform::Error{platform::Errc::kIo, std::move(detail)};
  }
  // The temporary stream closes at the end of the statement, so the text is on disk when it
  // returns. Call this before Open() for the limits to show in the new window.
  void WriteLimits(const std::string& text) { std::ofstream(folder_ / "Limit.ini") << text; }

  ui::MainFormServices Services() {
    ui::MainFormServices services;
    services.prompts = &prompts_;
    services.access_codes = codes_.get();
    services.program_folder = folder_;
    services.config_folder = folder_;
    services.link = &link_;
    services.list_printers = [this] {
      std::lock_guard lock(mutex_);
      return printers_;
    };
    services.open_detail = [this](ui::MainForm&) { ++details_opened_; };
    services.watch_devices = false;
    services.refresh_watch.rounds = 5;
    services.refresh_watch.step = std::chrono::milliseconds(10);
    services.why_unusable = [this](const std::string& queue) {
      std::lock_guard lock(mutex_);
      asked_why_.push_back(queue);
      return why_;
    };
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
  // A send to a printer that then holds what was sent: the two commands,
  // the read request, and the two commands back.
  void SendTaken(ScriptedLink& link) {
    link.AcceptSend().AcceptSend().ExpectSend(kRequest).OnRecv(
        [&link](unsigned char* buffer, std::uint32_t size) {
          const std::vector<std::string> written = link.written();
          const std::string held = written[written.size() - 3] + written[written.size() - 2];
          const std::size_t n = std::min<std::size_t>(held.size(), size);
          std::copy_n(held.begin(), n, buffer);
          return static_cast<std::int32_t>(n);
        });
  }

  fs::path folder_;
  energy::CPrintEnergyTable table_;
  CSettingData record_;
  ui_test::ScriptedPrompts prompts_;
  std::unique_ptr<protocol::AccessCodes> codes_;
  std::mutex mutex_;
  platform::Result<std::vector<std::string>> printers_{std::vector<std::string>{}};
  ScriptedLink link_;
  std::string why_;                     // the reason a failed open is given
  std::vector<std::string> asked_why_;  // the queues it was asked for
  std::unique_ptr<ui::MainForm> window_;
  int details_opened_ = 0;  // open_detail calls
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
      {"PositionRevisionDirectionY_Head1", -99.9, 99.9, 0.1, 1, true},
      {"PositionRevisionDirectionX_Head2", -99.9, 99.9, 0.1, 1, true},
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
  EXPECT_EQ(window_->findChildren<ui::NumberBox*>().size(), std::size(numbers));
  EXPECT_FALSE(Printers()->isEditable());
  EXPECT_TRUE(Find<QPushButton>("Button_Maintenance")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("Button_Detail")->isEnabled());
  // Without a limit range file there is no limit set name.
  EXPECT_EQ(window_->windowTitle().toStdString(), "PLM730Kプリンタ設定ツール Ver1.7.12");
}

// One number in the file sets both ends of a concentration box: HEAD1=4 gives -4 to 4. HEAD2=0
// leaves no range at all, so that box is disabled. RibbonBackHead1=5 enables its box with 5 as the
// maximum, and the block 2 box, which has no key here, stays disabled.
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
  // The record says 9 and the box ends at 5, so 5 is shown.
  window_->SetValue(record_);
  EXPECT_EQ(Box("RibbonBack_Head1")->value(), 5);
}

// Walks every spin box, button and combo box of the window and collects their names in a set. An
// empty name or one used twice fails, as a screen reader could not tell such controls apart.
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
    // insert() reports false in its second member when the name is already in the set, which means
    // two controls share it.
    EXPECT_TRUE(names.insert(name).second)
        << name.toStdString() << " twice (" << widget->objectName().toStdString() << ")";
  }
  EXPECT_TRUE(names.count(QStringLiteral("印字濃度：印字ブロック１")));
  EXPECT_TRUE(names.count(QStringLiteral("リボンバック：印字ブロック２")));
  EXPECT_TRUE(names.count(QStringLiteral("対象プリンター")));
  EXPECT_TRUE(names.count(QStringLiteral("カット位置")));
}

// The list's rule alone: the entries, the one chosen, usable or not.
TEST(PrinterChoice, EntriesAndTheChosenOne) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    platform::Result<Names> names;
    std::string selected;
    Names entries;
    int chosen;
    bool usable;
  } cases[] = {
      {"spooler failed",
       platform::Error{platform::Errc::kIo, "no scheduler"},
       "plm",
       {"***未登録***"},
       0,
       false},
      {"no queue", Names{}, "", {"***未登録***"}, 0, false},
      {"one printer, none chosen", Names{"plm"}, "", {"（未選択）", "plm"}, 1, true},
      {"one printer, another chosen", Names{"plm"}, "gone", {"（未選択）", "plm"}, 0, true},
      {"two, none chosen", Names{"a", "b"}, "", {"（未選択）", "a", "b"}, 0, true},
      {"the chosen one still there", Names{"a", "b"}, "b", {"（未選択）", "a", "b"}, 2, true},
      {"the chosen one alone", Names{"b"}, "b", {"（未選択）", "b"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::PrinterChoice choice = ui::ChoosePrinter(c.names, c.selected);
    EXPECT_EQ(choice.entries, c.entries);
    EXPECT_EQ(choice.chosen, c.chosen);
    EXPECT_EQ(choice.usable, c.usable);
  }
}

// The list is read when the window opens, so each case sets the printers first. A failing spooler
// looks just like an empty list here and shows no message, unlike a failure during a later
// refresh.
TEST_F(MainWindow, PrinterListAtOpening) {
  struct Case {
    const char* name;
    // An empty list and no list are different cases: the first goes to SetPrinters(), the second
    // to FailPrinters().
    std::optional<std::vector<std::string>> printers;  // nothing: the spooler failed
    Names entries;
    std::string selected;
    // With several printers and none chosen, the record carries the placeholder text itself. With
    // none registered it is empty.
    std::string printer_name;
    bool enabled;
  } cases[] = {
      {"none", std::vector<std::string>{}, {"***未登録***"}, "***未登録***", "", false},
      {"spooler fails", std::nullopt, {"***未登録***"}, "***未登録***", "", false},
      {"one is chosen at once",
       std::vector<std::string>{"plm"},
       {"（未選択）", "plm"},
       "plm",
       "plm",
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
    // Stays empty even where the only printer was chosen automatically. It is filled when the
    // operator picks an entry or when a send or receive succeeds.
    EXPECT_EQ(window_->SelectedPrinterName(), "");
    EXPECT_TRUE(prompts_.shown.empty());
  }
}

TEST_F(MainWindow, ChoosingAPrinterNamesTheRecordsQueue) {
  SetPrinters({"lineA", "lineB"});
  Open();
  // Index 0 is the placeholder, so index 2 is the second printer, lineB.
  Printers()->setCurrentIndex(2);
  EXPECT_EQ(window_->record().PrinterName, "lineB");
  EXPECT_EQ(window_->SelectedPrinterName(), "lineB");
}

// Plays a series of device changes against one window. Every step sets the new list first and then
// refreshes, because the refresh reads whatever the list is at that time.
TEST_F(MainWindow, RefreshFollowsDevices) {
  Open();
  // Reports a device change and waits for the refresh to end. The entries may be checked only
  // after that.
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
  SetPrinters({"plm"});
  refresh();
  EXPECT_EQ(Current(), "plm");
  EXPECT_EQ(window_->record().PrinterName, "plm");
  // Another printer in its place: the same count, other names.
  SetPrinters({"other"});
  // The number of printers is still one, so comparing counts would miss this change. The names
  // have to be compared.
  refresh();
  EXPECT_EQ(PrinterEntries(), (Names{"（未選択）", "other"}));
  // The operator's choice survives a rebuild where its name is still there.
  SetPrinters({"other", "plm"});
  refresh();
  // The entries are now the placeholder, other and plm, so index 2 picks plm.
  Printers()->setCurrentIndex(2);
  SetPrinters({"new", "plm", "other"});
  refresh();
  EXPECT_EQ(Current(), "plm");
  EXPECT_EQ(window_->record().PrinterName, "plm");
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(MainWindow, NoticeDuringRefreshIsNotLost) {
  auto services = Services();
  // The long watch leaves time to take the printer away while the first refresh is still running.
  services.refresh_watch.rounds = 30;  // about 300 ms of watching
  Open(std::move(services));
  window_->DeviceChanged();
  // Without a refresh in progress here, the second notice would be an ordinary one and the test
  // would prove nothing.
  ASSERT_TRUE(window_->refreshing());
  // The printer goes while the first refresh still watches the old list...
  SetPrinters({});
  window_->DeviceChanged();
  // ...and a second one, started after it, shows the change.
  EXPECT_TRUE(ui_test::WaitFor(
      [&] { return !window_->refreshing() && PrinterEntries() == Names{"***未登録***"}; }));
}

// A listing that fails during a refresh is reported once, with its detail after an empty line, and
// the old entries stay. Clearing them would suggest that the printer had gone.
TEST_F(MainWindow, RefreshErrorKeepsTheList) {
  Open();
  FailPrinters("cupsd went away");
  window_->DeviceChanged();
  EXPECT_TRUE(ui_test::WaitFor([&] { return !window_->refreshing(); }));
  ASSERT_EQ(prompts_.shown.size(), 1U);
  EXPECT_EQ(prompts_.shown[0],
            (Message{"エラー", "エラーが発生しました。\n\ncupsd went away", Icon::kError}));
  EXPECT_EQ(PrinterEntries(), (Names{"（未選択）", "plm"}));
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
  // The window takes the maximum of the ribbon back boxes from here. Without it the 3 above would
  // be cut to 0.
  r.LimitRange_RibbonBack = {5, 5};
  return r;
}

// Shows a record, reads it back and expects the same values. It then checks the two edges of the
// binding: selections the radios have no button for, and fields that have no control.
TEST_F(MainWindow, BindingGivesBackWhatItShows) {
  Open();
  struct Case {
    const char* name;
    CSettingData shown;
  } cases[] = {{"defaults", CSettingData{}}, {"edited", Edited()}, {"transmissive", [] {
                                                                      // The third radio choice, and ribbon saving the
                                                                      // other way round from the edited record.
                                                                      CSettingData r;
                                                                      r.SensorSelect = 1;
                                                                      r.RibbonSaving = {1, 0};
                                                                      return r;
                                                                    }()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Limits go in before values, because a box cuts its value to the range it has at that moment.
    // With the range still 0 to 0, the edited ribbon back value of 3 would show as 0.
    window_->SetLimitRange(c.shown);
    window_->SetValue(c.shown);
    CSettingData read;  // other fields stay as they were
    // GetValue() fills in only what the window shows. The limits have no control, so they are
    // copied here for the comparison of whole records to hold.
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
  // A radio group has to show something, so 7 and 3 fall back to the first button. Reading back
  // then gives 0 for both and not the odd numbers.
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
  // Taken before the call, so that the comparison shows whether GetValue() wrote to these fields.
  CSettingData before = other;
  window_->GetValue(other);
  EXPECT_EQ(other.BackFeed, before.BackFeed);
  EXPECT_EQ(other.PrinterName, before.PrinterName);
  EXPECT_EQ(other.HighCont, before.HighCont);
}

// The window's controls and the field table's rows of the main window
// match; a control without a row, or a row without its control, is named.
TEST_F(MainWindow, EveryControlHasItsRow) {
  Open();
  const ui::OwnControl own[] = {{"PrinterSelect", nullptr}};
  auto problems = [&] {
    std::vector<std::string> found =
        ui::FieldBinding(*window_, protocol::Window::kMain, own).Problems();
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(problems(), std::vector<std::string>{});
  QWidget* parent = Find<QWidget>("SensorSelect");
  (new ui::NumberBox(parent))->setObjectName(QStringLiteral("CutNumber_2"));
  (new QCheckBox(parent))->setObjectName(QStringLiteral("RibbonSaving_Head3"));
  (new QRadioButton(parent))->setObjectName(QStringLiteral("SensorSelect_Other"));
  (new QComboBox(parent))->setObjectName(QStringLiteral("PrinterSelect_2"));
  Box("PositionRevision_Cut")->setObjectName(QStringLiteral("PositionRevision_Cutter"));
  Find<QRadioButton>("PrintDirection_Review")->setObjectName(QStringLiteral("Review"));
  EXPECT_EQ(problems(), (std::vector<std::string>{
                            "control CutNumber_2: no row of the field table",
                            "control PositionRevision_Cutter: no row of the field table",
                            "control PrinterSelect_2: no row of the field table",
                            "control Review: no row of the field table",
                            "control RibbonSaving_Head3: no row of the field table",
                            "control SensorSelect_Other: no row of the field table",
                            "row PositionRevision_Cut: the window has no number box "
                            "PositionRevision_Cut",
                            "row PrintDirection: the window has no radio button "
                            "PrintDirection_Review",
                        }));
  // A window built so ends the program at once, naming what does not fit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ui::FieldBinding(*window_, protocol::Window::kMain, own).RequireWhole(),
               "control CutNumber_2: no row of the field table");
}

TEST_F(MainWindow, TypedValuesReachTheRecord) {
  Open();
  // Types into a box as an operator would. The keys have to replace the value shown on entry: 1.5
  // typed over the starting zero must read 1.5.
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
  // Focus leaves the box and comes back, so that its whole text is selected on entry. One
  // Backspace then clears 250 completely, where a cursor at the end would leave 25.
  Find<QPushButton>("Button_Send")->setFocus();
  cut->setFocus();
  QApplication::processEvents();
  QTest::keyClick(cut, Qt::Key_Backspace);
  // Leaving the box is what turns the empty text into 0.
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

// Goes through three windows: one untouched, one edited by the operator, and one where a failed
// send changed the record only in fields the operator does not see.
TEST_F(MainWindow, ClosingAsksOnlyAfterChanges) {
  Open();
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(prompts_.asked.empty());

  Open();
  Box("PositionRevision_Cut")->setValue(4.2);
  // A declined question must leave the window open, so close() returns false.
  prompts_.answers = {false};
  EXPECT_FALSE(window_->close());
  ASSERT_EQ(prompts_.asked.size(), 1U);
  EXPECT_EQ(prompts_.asked[0].title, "確認");
  EXPECT_TRUE(window_->isVisible());
  prompts_.answers = {true};
  Find<QPushButton>("button5")->click();
  EXPECT_FALSE(window_->isVisible());
  // The asked list runs on through the test, so 2 means one question for each attempt to close.
  EXPECT_EQ(prompts_.asked.size(), 2U);

  // A send that never reached the printer only filled in what the send
  // itself derives (version, energies): nothing the operator changed.
  prompts_.Clear();
  // Makes opening the link fail, so the send ends with one error message and nothing is written.
  link_.OpenResult(-2);
  Open();
  Find<QPushButton>("Button_Send")->click();
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
  ASSERT_EQ(prompts_.shown.size(), 1U);
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(prompts_.asked.empty());
}

TEST_F(MainWindow, DetailWindowDoor) {
  // PasswordSkip counts only from a Limit.ini that no other user can change.
  const uid_t nobody = 65534;
  struct Case {
    const char* name;
    const char* limits;  // Limit.ini, nullptr: none
    mode_t mode;
    bool foreign;       // Limit.ini belongs to another user
    const char* typed;  // nullptr: CANCEL
    bool asked, opens;
  } cases[] = {
      {"skipped", "[LimitRange]\nPasswordSkip=1\n", 0644, false, nullptr, false, true},
      {"no file", nullptr, 0, false, nullptr, true, false},
      {"skip that others may write", "[LimitRange]\nPasswordSkip=1\n", 0666, false, nullptr, true,
       false},
      {"skip of another user", "[LimitRange]\nPasswordSkip=1\n", 0644, true, nullptr, true, false},
      {"right code", nullptr, 0, false, "mintcove", true, true},
      {"wrong code", nullptr, 0, false, "mintcove!", true, false},
      {"cancelled", nullptr, 0, false, nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreign && geteuid() != 0) continue;  // needs root to give the file away
    prompts_.Clear();
    window_.reset();
    details_opened_ = 0;
    record_.PasswordSkip = 0;
    fs::remove(folder_ / "Limit.ini");
    if (c.limits != nullptr) {
      WriteLimits(c.limits);
      ASSERT_EQ(chmod((folder_ / "Limit.ini").c_str(), c.mode), 0);
      if (c.foreign) {
        ASSERT_EQ(chown((folder_ / "Limit.ini").c_str(), nobody, nobody), 0);
      }
    }
    Open();
    bool asked = false;
    // Ends with the case: a dialog that never came must not find it later.
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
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
    answer.start(0);
    Find<QPushButton>("Button_Detail")->click();
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(details_opened_, c.opens ? 1 : 0);
    EXPECT_TRUE(prompts_.shown.empty());
    // A wrong code must not make the next case wait.
    fs::remove(codes_->tries_file(protocol::AccessCodeKind::kDetail));
  }
}

// --- Send and receive, against a scripted link ---------------------------------

// The commands of a record that names records 1 and 2 and carries their energies.
std::string Commands(const energy::CPrintEnergyTable& table, void (*change)(CSettingData&)) {
  CSettingData r;
  r.RibbonType_Head1 = 1;
  r.RibbonType_Head2 = 2;
  printer_link::EnergyFill(r, table);
  if (change != nullptr) change(r);
  return r.CreateSendData() + r.CreateExtensionSendData();
}

// The printer answers the settings request with `reply` only once `answer`
// is set: the receive waits on its worker meanwhile.
void ReplyOnceAnswered(ScriptedLink& link, std::string reply, const std::atomic<bool>& answer) {
  link.ExpectSend(kRequest).OnRecv(
      [reply = std::move(reply), &answer](unsigned char* buffer, std::uint32_t size) {
        while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Never copies more than the caller's buffer holds.
        const std::size_t n = std::min<std::size_t>(reply.size(), size);
        std::copy_n(reply.begin(), n, buffer);
        return static_cast<std::int32_t>(n);
      });
}

TEST_F(MainWindow, ReceiveShowsTheSettingsAndOneMessage) {
  link_.ExpectSend(kRequest).Silence(1).Reply(Commands(table_, [](CSettingData& r) {
    r.PrintConcentration = {5, -3};
    r.CutNumber = 12;
    r.Threshold_Gap = 2.5F;
    r.SensorSelect = 1;
  }));
  Open();
  Find<QPushButton>("Button_Recv")->click();
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
  link_.ExpectFinished();
  EXPECT_EQ(prompts_.shown, std::vector<Message>{kReceivedOk});
  // The message belongs to this window, so it appears over it.
  EXPECT_EQ(prompts_.owners, std::vector<QWidget*>{window_.get()});
  EXPECT_EQ(Box("PrintConcentration_Head1")->value(), 5);
  EXPECT_EQ(Box("PrintConcentration_Head2")->value(), -3);
  EXPECT_EQ(Box("CutNumber")->value(), 12);
  EXPECT_EQ(Box("Threshold_Gap")->text(), QStringLiteral("2.5"));
  EXPECT_TRUE(Find<QRadioButton>("SensorSelect_Penetration")->isChecked());
  // The settings that came in replace the values shown, but the record keeps the queue it was
  // received from.
  EXPECT_EQ(window_->record().PrinterName, ScriptedLink::kQueue);
  EXPECT_EQ(window_->record().RibbonType_Head1, 1U);
  EXPECT_EQ(window_->SelectedPrinterName(), ScriptedLink::kQueue);
  // The button is disabled while the receive runs, which takes its focus away, so the window has
  // to give it back.
  EXPECT_TRUE(Find<QPushButton>("Button_Recv")->hasFocus());
  // What was just received counts as the unchanged state, so closing now would ask nothing.
  EXPECT_FALSE(window_->HasUnsavedChanges());
}

TEST_F(MainWindow, ReceiveFailureLeavesTheWindowAsItWas) {
  link_.ExpectSend(kRequest).Reply("not a reply");
  Open();
  Box("CutNumber")->setValue(77);
  // Puts the 77 from the box into the record, so the copy below describes the window exactly and
  // any trace of the failed receive would show as a difference.
  window_->GetValue(window_->record());
  const CSettingData before = window_->record();
  Find<QPushButton>("Button_Recv")->click();
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
  EXPECT_EQ(prompts_.shown,
            (std::vector<Message>{{"エラー", "データフォーマットが不正です。", Icon::kError}}));
  EXPECT_TRUE(window_->record() == before);
  EXPECT_EQ(Box("CutNumber")->value(), 77);
}

// A printer that keeps silent: the window keeps turning while the worker
// waits, shows that it is busy, refuses other printer work, and closes
// only once the workflow has ended.
TEST_F(MainWindow, SilentPrinterDoesNotFreezeTheWindow) {
  // Set by the test thread and read by the worker, hence atomic.
  std::atomic<bool> answer{false};
  ReplyOnceAnswered(link_, Commands(table_, nullptr), answer);
  Open();
  ASSERT_TRUE(window_->Recv_Proc_Wrap());
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &timer, [&] { ++ticks; });
  timer.start(5);
  QTest::qWait(100);
  // A 5 ms timer could tick about 20 times in 100 ms. Asking for more than 5 leaves room for a
  // slow machine, while a blocked window would give none.
  EXPECT_GT(ticks, 5);
  EXPECT_TRUE(window_->busy());
  for (const char* name : {"Button_Send", "Button_Recv", "Button_Detail"}) {
    EXPECT_FALSE(Find<QPushButton>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(window_->statusBar()->currentMessage().isEmpty());
  EXPECT_FALSE(window_->Recv_Proc_Wrap());  // a second receive cannot start
  window_->Button_Send_Click();             // nor a send
  // close() returns false, but the wish is remembered: the window goes by itself once the worker
  // is done.
  EXPECT_FALSE(window_->close());           // the close waits for the end
  EXPECT_TRUE(window_->isVisible());
  answer = true;
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->isVisible(); }));
  EXPECT_EQ(prompts_.shown, std::vector<Message>{kReceivedOk});
  // Only the first receive reached the link. The refused receive and send wrote nothing.
  EXPECT_EQ(link_.written(), std::vector<std::string>{kRequest});
  EXPECT_TRUE(Find<QPushButton>("Button_Send")->isEnabled());
}

// The printer drops out of the list while a receive waits for it: once it
// is back it is chosen again, as the printer the receive used.
TEST_F(MainWindow, PrinterThatGoesDuringAReceiveIsChosenWhenBack) {
  std::atomic<bool> answer{false};
  ReplyOnceAnswered(link_, Commands(table_, nullptr), answer);
  Open();
  ASSERT_TRUE(window_->Recv_Proc_Wrap());
  SetPrinters({});
  window_->DeviceChanged();
  // The list is refreshed even while the receive is still waiting.
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->refreshing(); }));
  ASSERT_EQ(PrinterEntries(), Names{"***未登録***"});
  answer = true;
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
  // The name is known again from the receive, though the list no longer holds that printer.
  EXPECT_EQ(window_->SelectedPrinterName(), ScriptedLink::kQueue);
  // Two printers come back, so the rule that an only printer is chosen at once cannot explain the
  // result.
  SetPrinters({ScriptedLink::kQueue, "other"});
  window_->DeviceChanged();
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->refreshing(); }));
  EXPECT_EQ(Current(), ScriptedLink::kQueue);
  EXPECT_EQ(window_->record().PrinterName, ScriptedLink::kQueue);
}

TEST_F(MainWindow, SendWritesWhatTheWindowShows) {
  Open();
  Box("PrintConcentration_Head1")->setValue(4);
  Find<QCheckBox>("JobCut")->setChecked(true);
  CSettingData expected = record_;
  window_->GetValue(expected);
  expected.Version = 6;
  printer_link::EnergyFill(expected, table_);
  const std::string main = expected.CreateSendData();
  const std::string extension = expected.CreateExtensionSendData();
  link_.ExpectSend(main).ExpectSend(extension).ExpectSend(kRequest).Reply(main + extension);
  Find<QPushButton>("Button_Send")->click();
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
  link_.ExpectFinished();
  EXPECT_EQ(prompts_.shown, std::vector<Message>{kSentOk});
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_EQ(window_->record().PrintConcentration[0], 4);
  EXPECT_EQ(window_->SelectedPrinterName(), ScriptedLink::kQueue);
  EXPECT_TRUE(Find<QPushButton>("Button_Send")->hasFocus());
  // What was sent is not an unsaved change.
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(prompts_.asked.empty());
}

// What the printer made of a send is shown with its own title and icon;
// only a send the printer took (or that could not be checked) makes the
// shown settings the printer's, so closing asks after any other.
TEST_F(MainWindow, SendShowsWhatThePrinterTook) {
  const Message not_taken{
      "エラー", "プリンターに反映されなかった設定があります。\n\n印字濃度：印字ブロック１",
      Icon::kError};
  const Message partial{"エラー",
                        "データの送信が途中で失敗しました。\n"
                        "プリンターには新しい設定の一部だけが反映されている可能性があります。",
                        Icon::kError};
  const Message unchecked{
      "警告",
      "データは送信しましたが、プリンターの設定を読み出して確認できませんでした。"
      "\n受信して設定を確認してください。",
      Icon::kWarning};
  const CSettingData start = record_;  // each window starts from it
  struct Case {
    const char* name;
    std::function<void(ScriptedLink&, const std::string& main, const std::string& extension)>
        script;
    Message message;
    bool asks_on_close;
  } cases[] = {
      {"taken",
       [](ScriptedLink& l, const std::string& m, const std::string& e) {
         l.ExpectSend(m).ExpectSend(e).ExpectSend(kRequest).Reply(m + e);
       },
       kSentOk, false},
      {"not taken",
       [&](ScriptedLink& l, const std::string& m, const std::string& e) {
         CSettingData held = start;  // the settings before the change
         held.Version = 6;
         printer_link::EnergyFill(held, table_);
         l.ExpectSend(m).ExpectSend(e).ExpectSend(kRequest).Reply(held.CreateSendData() +
                                                                  held.CreateExtensionSendData());
       },
       not_taken, true},
      {"cut between the commands",
       [](ScriptedLink& l, const std::string& m, const std::string& e) {
         l.ExpectSend(m).ExpectSend(e, -1);
       },
       partial, true},
      {"no answer to the read-back",
       [](ScriptedLink& l, const std::string& m, const std::string& e) {
         l.ExpectSend(m).ExpectSend(e).ExpectSend(kRequest).Silence(5);
       },
       unchecked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.Clear();
    record_ = start;
    Open();
    Box("PrintConcentration_Head1")->setValue(4);
    CSettingData expected = record_;
    window_->GetValue(expected);
    expected.Version = 6;
    printer_link::EnergyFill(expected, table_);
    c.script(link_, expected.CreateSendData(), expected.CreateExtensionSendData());
    Find<QPushButton>("Button_Send")->click();
    ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
    link_.ExpectFinished();
    EXPECT_EQ(prompts_.shown, std::vector<Message>{c.message});
    ASSERT_EQ(prompts_.owners.size(), 1u);
    EXPECT_EQ(prompts_.owners[0], window_.get());
    EXPECT_TRUE(Find<QPushButton>("Button_Send")->hasFocus());
    EXPECT_EQ(window_->HasUnsavedChanges(), c.asks_on_close);
    window_.reset();
  }
}

// A file that announces UTF-16 and is none cannot be read: the window
// says so and keeps its settings, rather than offer the factory values a
// file without keys would load.
TEST_F(MainWindow, LoadRefusesTextThatIsNoUtf16) {
  Open();
  Box("PrintConcentration_Head1")->setValue(4);
  std::string bytes = "\xFF\xFE";
  // Writes each character as two bytes, low byte first, to match the mark at the start. The 31
  // characters and the mark make 64 bytes.
  for (char c : std::string("[PrintConcentration]\r\nHEAD1=3\r\n")) bytes += {c, '\0'};
  // With 63 bytes the last character is only half there, so the text is not valid UTF-16.
  bytes.pop_back();  // the last byte lost
  const fs::path file = folder_ / "odd.ini";
  std::ofstream(file, std::ios::binary) << bytes;
  // The scripted file dialog hands out this name when the load asks for a file.
  prompts_.files.push_back(QString::fromStdString(file.string()));
  window_->Button_Load_Click();
  const Message refused{"エラー", "設定ファイルの読込に失敗しました。\n" + file.string(),
                        Icon::kError};
  EXPECT_EQ(prompts_.shown, std::vector<Message>{refused});
  EXPECT_TRUE(prompts_.asked.empty());
  CSettingData shown;
  window_->GetValue(shown);
  // The file says 3, so a 4 here shows that nothing of it was taken over.
  EXPECT_EQ(shown.PrintConcentration[0], 4);
}

TEST_F(MainWindow, SendWithoutEnergyRecordAsksFirst) {
  struct Case {
    const char* name;
    std::uint32_t head1, head2;
    const char* question;  // nullptr: no question
    bool answer;
    bool sends;
  } cases[] = {
      {"both named", 1, 2, nullptr, false, true},
      {"block 2 names none, declined", 1, 0,
       "印字ブロック２の印字エネルギーが選択されていません。\nこのまま送信してもよろしいですか？",
       false, false},
      {"block 2 names none, accepted", 1, 0,
       "印字ブロック２の印字エネルギーが選択されていません。\nこのまま送信してもよろしいですか？",
       true, true},
      {"a record that is not in the table", 9, 2,
       "印字ブロック１の印字エネルギーが選択されていません。\nこのまま送信してもよろしいですか？",
       true, true},
      {"neither", 0, 0,
       "印字ブロック１と印字ブロック２の印字エネルギーが選択されていません。\n"
       "このまま送信してもよろしいですか？",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.Clear();
    prompts_.answers = {c.answer};
    record_.RibbonType_Head1 = c.head1;
    record_.RibbonType_Head2 = c.head2;
    if (c.sends) SendTaken(link_);
    Open();
    Find<QPushButton>("Button_Send")->click();
    ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
    link_.ExpectFinished();
    if (c.question != nullptr) {
      ASSERT_EQ(prompts_.asked.size(), 1U);
      EXPECT_EQ(prompts_.asked[0].text, c.question);
      EXPECT_EQ(prompts_.asked[0].title, "確認");
    } else {
      EXPECT_TRUE(prompts_.asked.empty());
    }
    EXPECT_EQ(prompts_.shown, c.sends ? std::vector<Message>{kSentOk} : std::vector<Message>{});
    window_.reset();
  }
}

// While the detail window's log comes in, the main window's printer
// buttons wait for it with the status line, and come back as they were.
TEST_F(MainWindow, PrinterButtonsWaitForTheDetailWindowsLog) {
  Open();
  link_.ExpectSend("\x1bLQ").Reply("\x1bLR000");
  QWidget detail;
  ui::LogRetrieval log(link_, prompts_, &detail);
  log.SetFolder(folder_);
  // Holds the retrieval before its first request until the test is done.
  std::atomic<bool> hold{true};
  printer_link::LogOptions options;
  options.cancelled = [&hold] {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  };
  log.SetOptions(options);
  const char* buttons[] = {"Button_Send", "Button_Recv",        "Button_Test",  "Button_Save",
                           "Button_Load", "Button_Maintenance", "Button_Detail"};
  ASSERT_TRUE(log.Start(ScriptedLink::kQueue));
  for (const char* name : buttons) EXPECT_FALSE(Find<QPushButton>(name)->isEnabled()) << name;
  EXPECT_EQ(window_->statusBar()->currentMessage(), QStringLiteral("ログを取得しています…"));
  QTest::keyClick(Find<QPushButton>("Button_Recv"), Qt::Key_Space);
  hold = false;
  ASSERT_TRUE(ui_test::WaitFor([&] { return !log.busy(); }));
  link_.ExpectFinished();
  for (const char* name : buttons) EXPECT_TRUE(Find<QPushButton>(name)->isEnabled()) << name;
  EXPECT_TRUE(window_->statusBar()->currentMessage().isEmpty());
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_FALSE(window_->busy());
}

TEST_F(MainWindow, LinkMessagesComeFromTheWorkflow) {
  link_.OpenResult(-2);
  Open();
  Find<QPushButton>("Button_Send")->click();
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
  EXPECT_EQ(prompts_.shown,
            (std::vector<Message>{{"エラー", "USBのオープンに失敗しました。", Icon::kError}}));
  // A send that failed to open the link does not make its printer the selected one.
  EXPECT_EQ(window_->SelectedPrinterName(), "");
  // With the placeholder chosen, nothing reaches the link.
  SetPrinters({"plm", "other"});
  Open();
  prompts_.Clear();
  Find<QPushButton>("Button_Recv")->click();
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
  ASSERT_EQ(prompts_.shown.size(), 1U);
  EXPECT_EQ(prompts_.shown[0].text,
            "プリンターが未選択です。\n対象のプリンターを選択してください。");
}

// A failed open that does not say why gets the reason as a second line,
// for send and receive alike; refusals that say why themselves keep their
// text, and nothing is added when no reason is known.
TEST_F(MainWindow, FailedOpenSaysWhyThePrinterCannotBeUsed) {
  SetPrinters({"plm"});
  Open();
  ASSERT_EQ(record_.PrinterName, "plm");
  const std::string failed = "USBのオープンに失敗しました。";
  const std::string denied =
      "USBのオープンに失敗しました。\nプリンターにアクセスする権限がありません。\n"
      "プリンターを接続し直しても解決しない場合は、管理者に連絡してください。";
  const struct {
    std::int32_t code;
    const char* button;
    std::string why;
    std::string want;
    bool asked;
  } cases[] = {
      {-1, "Button_Recv", "プリンターが接続されていません。",
       failed + "\nプリンターが接続されていません。", true},
      {-2, "Button_Send", "他のプログラムがプリンターを使用中です。",
       failed + "\n他のプログラムがプリンターを使用中です。", true},
      {-3, "Button_Recv", "", failed, true},
      {-4, "Button_Recv", "プリンターが接続されていません。", denied, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    link_.OpenResult(c.code);
    why_ = c.why;
    asked_why_.clear();
    prompts_.Clear();
    prompts_.answers.push_back(true);  // a send without energy records goes ahead
    Find<QPushButton>(c.button)->click();
    ASSERT_TRUE(ui_test::WaitFor([&] { return !window_->busy(); }));
    ASSERT_EQ(prompts_.shown.size(), 1U);
    EXPECT_EQ(prompts_.shown[0], (Message{"エラー", c.want, Icon::kError}));
    EXPECT_EQ(asked_why_, c.asked ? std::vector<std::string>{"plm"} : std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// A table row as text cells: a leading 1, the serial number, the paper and the ribbon, then 20
// energies of 100, so 24 cells in all.
energy::GridRow Record(const char* serial, const char* paper) {
  energy::GridRow row;
  row.cells = {std::string("1"), std::string(serial), std::string(paper), std::string("リボン")};
  for (int i = 0; i < 20; ++i) row.cells.emplace_back(std::string("100"));
  return row;
}

// The first record sets the paper and block 1, and the next record with the same paper sets block
// 2. With serials 4, 7 and 9, where 4 and 7 share a paper, the blocks get 4 and 7. Without a
// second match block 2 gets 0, and an empty table leaves everything empty or 0. The blanks around
// the paper name are not part of the choice.
TEST(StartUp, InitialEnergyChoice) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> records;  // serial, paper
    std::string paper;
    std::uint32_t head1, head2;
  } cases[] = {
      {"two records",
       {{"4", "　標準ラベル "}, {"7", "　標準ラベル "}, {"9", "光沢"}},
       "標準ラベル",
       4,
       7},
      {"one record", {{"5", "単色"}, {"6", "光沢"}}, "単色", 5, 0},
      {"empty table", {}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    energy::CPrintEnergyTable table;
    // Set before the rows go in, and high enough for the serials used here, which end at 9.
    table.Set_SerialNumberMax(10);
    for (const auto& [serial, paper] : c.records) ASSERT_EQ(table.Set(Record(serial, paper)), 1);
    CSettingData record;
    ui::InitialEnergyChoice(table, record);
    EXPECT_EQ(record.PrintEnergySelect, c.paper);
    EXPECT_EQ(record.RibbonType_Head1, c.head1);
    EXPECT_EQ(record.RibbonType_Head2, c.head2);
  }
}

// Each known code has its own text. A code outside the list, such as 9, gets the general text for
// a failed read with the number added, so it can still be told from code 3.
TEST(StartUp, TableLoadMessages) {
  const std::pair<int, const char*> cases[] = {
      {1, "印字エネルギーテーブルが存在しません。"},
      {2, "印字エネルギーテーブルのフォーマットが不正です。"},
      {3, "印字エネルギーテーブルの読込に失敗しました。"},
      {4, "印字エネルギーテーブルのバージョンが異なります。"},
      {5, "印字エネルギーテーブルが不正です(CHECK SUM ERR)。"},
      {9, "印字エネルギーテーブルの読込に失敗しました。(9)"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ui::TableLoadMessage(code), text) << code;
}

// --- Single instance ------------------------------------------------------------

// A folder both root and `nobody` may use, standing for a shared one.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to run a peer as another user";
    }
    const passwd* entry = getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    nobody_uid_ = entry->pw_uid;
    nobody_gid_ = entry->pw_gid;
    ui_test::EnsureApplication();
    folder_ = fs::temp_directory_path() / ("single_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    fs::remove_all(folder_);
  }
  // Runs `body` in a child process as `nobody`; its byte goes to report_.
  template <class Body>
  void AsNobody(Body body) {
    ASSERT_EQ(pipe(report_), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      alarm(20);
      if (setgid(nobody_gid_) != 0 || setuid(nobody_uid_) != 0) _exit(2);
      body(report_[1]);
      _exit(0);
    }
    close(report_[1]);
  }
  // What the child reported, after it ended.
  std::string Report() {
    std::string text;
    char buffer[64];
    ssize_t got = 0;
    while ((got = read(report_[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    close(report_[0]);
    waitpid(child_, nullptr, 0);
    child_ = -1;
    return text;
  }

  fs::path folder_;
  uid_t nobody_uid_ = 0;
  gid_t nobody_gid_ = 0;
  pid_t child_ = -1;
  int report_[2] = {-1, -1};
};

// Another user's process holds the lock and listens where ours would: the
// second start must not hand it the request.
TEST_F(SingleInstanceTest, ClientTalksOnlyToItsOwnUser) {
  const std::string lock = (folder_ / "tessera.lock").string();
  const std::string path = (folder_ / "tessera.sock").string();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  AsNobody([&](int report) {
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(3);
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0777) != 0 || listen(server, 4) != 0) {
      _exit(4);
    }
    (void)!write(ready[1], "r", 1);
    const int peer = accept(server, nullptr, nullptr);
    char got[64];
    const ssize_t n = read(peer, got, sizeof got);
    if (n > 0) (void)!write(report, got, static_cast<std::size_t>(n));
    (void)!write(peer, "ok\n", 3);
  });
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ui::SingleInstance instance(QString::fromStdString(folder_.string()));
  EXPECT_EQ(instance.Acquire(), ui::SingleInstance::Role::kSecond);
  EXPECT_EQ(Report(), "");
}

// Another user's process reaches our socket: its request is ignored, ours
// is served.
TEST_F(SingleInstanceTest, ServerHearsOnlyItsOwnUser) {
  ui::SingleInstance instance(QString::fromStdString(folder_.string()));
  int raised = 0;
  instance.SetRaiseHandler([&] { ++raised; });
  ASSERT_EQ(instance.Acquire(), ui::SingleInstance::Role::kFirst);
  const std::string path = instance.socket_path().toStdString();
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);  // as if the socket were open to all
  AsNobody([&](int report) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(5);
    (void)!write(report, "c", 1);
    (void)!write(fd, "raise\n", 6);
    char got[8];
    while (read(fd, got, sizeof got) > 0) {
    }
  });
  // The child ends once the server closed its connection.
  ASSERT_TRUE(ui_test::WaitFor([&] { return waitpid(child_, nullptr, WNOHANG) == child_; }));
  child_ = -1;
  char byte = 0;
  EXPECT_EQ(read(report_[0], &byte, 1), 1);  // it did connect
  close(report_[0]);
  EXPECT_EQ(raised, 0);

  QLocalSocket own;
  own.connectToServer(instance.socket_path());
  ASSERT_TRUE(own.waitForConnected(2000));
  own.write("raise\n");
  own.flush();
  EXPECT_TRUE(ui_test::WaitFor([&] { return raised == 1; }));
}

}  // namespace
