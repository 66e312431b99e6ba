// The detail window with real widgets offscreen: layout, value binding
// over every control, limits, the energy selection at opening, paper
// change, "更新" and closing.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "protocol/fields.h"
#include "support/qt_app.h"
#include "support/scripted_prompts.h"
#include "ui/common/number_box.h"
#include "ui/detail/DetailForm.h"
#include "ui/detail/energy_choice.h"

namespace {

using protocol::CSettingData;
using ui::Icon;
using ui::Message;

// Holds pointers only, so rows are built from string literals. The serial is text because the
// table's cells are text.
struct Rec {
  const char* serial;
  const char* paper;
  const char* ribbon;
};

// A table from rows of (serial, paper, ribbon); energies follow the serial.
void Fill(energy::CPrintEnergyTable& table, const std::vector<Rec>& rows) {
  // Sets the upper limit before the rows go in; the serial numbers used in these tests stay below
  // it.
  table.Set_SerialNumberMax(99);
  for (const Rec& rec : rows) {
    energy::GridRow row;
    row.cells = {std::string("1"), std::string(rec.serial), std::string(rec.paper),
                 std::string(rec.ribbon)};
    // Adds twenty energies counting up from the serial, so rows differ: serial 3 gets 3 to 22.
    for (int i = 0; i < 20; ++i) row.cells.emplace_back(std::to_string(std::stoi(rec.serial) + i));
    // A failure here leaves Fill but not the calling test, which goes on with the rows entered so
    // far.
    ASSERT_EQ(table.Set(row), 1) << rec.paper;
  }
}

// The energy messages share title, second line and icon, so the tests name just the first line.
Message EnergyError(const std::string& first) {
  return {"エラー", first + "\n使用ラベルと使用リボンを設定してください。", Icon::kError};
}

// The form works on the fixture's record, table and prompts. form_ is declared last and so
// destroyed first, while the three objects it was given still exist.
class DetailWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::EnsureApplication(); }
  void SetUp() override {
    // Two papers with two ribbons each. Serials 1 and 2 belong to the first paper, so the record
    // set up below opens without a message.
    Fill(table_, {{"1", "標準ラベル", "黒リボン"},
                  {"2", "標準ラベル", "赤リボン"},
                  {"3", "光沢ラベル", "黒リボン"},
                  {"4", "光沢ラベル", "青リボン"}});
    record_.RibbonType_Head1 = 1;
    record_.RibbonType_Head2 = 2;
  }

  // Loads the controls by calling DetailForm_Load directly, so a test need not show the window.
  // Changes to record_ or table_ have to be made before this call to be seen at opening, and a
  // second call replaces the form.
  ui::DetailForm& Open() {
    form_ = std::make_unique<ui::DetailForm>(record_, table_, prompts_);
    form_->DetailForm_Load();
    return *form_;
  }
  // Finds a control by its object name. T may be a base class, which lets QAbstractButton stand
  // for radio buttons, check boxes and push buttons alike. A wrong name or type is reported here,
  // before the caller uses the null pointer.
  template <typename T>
  T* Get(const char* name) {
    T* widget = form_->findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QPushButton* Ok() { return Get<QPushButton>("Button_OK"); }
  QComboBox* List(const char* name) { return Get<QComboBox>(name); }

  energy::CPrintEnergyTable table_;
  CSettingData record_;
  ui_test::ScriptedPrompts prompts_;
  std::unique_ptr<ui::DetailForm> form_;
};

// --- Layout ------------------------------------------------------------------

TEST_F(DetailWindow, ControlsCarryTheirTextsBoundsAndStates) {
  Open();
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("詳細設定"));
  struct Text {
    const char* name;
    const char* text;
  };
  const Text groups[] = {
      {"groupBox1", "印字速度"},
      {"groupBox2", "プリンタモード"},
      {"groupBox15", "ラベラー設定"},
      {"groupBox3", "種別"},
      {"groupBox4", "テンション調整"},
      {"groupBox8", "リボン幅選択"},
      {"groupBox9", "リボントルク調整"},
      {"groupBox5", "連続印字開始位置補正 （mm）"},
      {"groupBox6", "予約"},
      {"groupBox7", "使用ラベルの種類"},
      {"groupBox12", "使用リボンの種類"},
      {"groupBox11", "その他"},
      {"groupBox16", "剥離"},
      {"groupBox14", "台紙巻取り"},
      {"groupBox17", "ラベル設定"},
      {"groupBox13", "様式"},
      {"groupBox18", "補正"},
      {"groupBox10", "ツール"},
  };
  for (const Text& g : groups)
    EXPECT_EQ(Get<QGroupBox>(g.name)->title(), QString::fromUtf8(g.text));
  const Text buttons[] = {
      {"PrintType_High", "高速"},
      {"PrintType_Middle", "中速"},
      {"PrintType_Low", "低速"},
      {"PrintMode_Continuous", "連続印字"},
      {"PrintMode_Cut", "カット"},
      {"PrintMode_Separation", "剥離自動貼"},
      {"PrintMode_Tearoff", "剥離手動貼"},
      {"Labeler_1", "ｔｙｐｅ１"},
      {"Labeler_4", "ｔｙｐｅ４"},
      {"Ribbon_167", "167mm 幅"},
      {"Ribbon_100", "100mm 幅"},
      {"LabelMode_Out", "外巻き"},
      {"LabelMode_In", "内巻き"},
      {"LabelMode_Ori", "折り"},
      {"SuspectedLabeler", "疑似ラベラー"},
      {"SeparationLabelSensor", "剥離ラベル検出センサー"},
      {"MountRewindSensor", "台紙巻取りセンサー"},
      {"Button_Maintenance", "カウンタ"},
      {"Button_GetLog", "ログ取得"},
      {"Button_Update", "ファームウェア更新"},
      {"Button_RGB", "　抽出カラー　設定"},
      {"Button_OK", "更新"},
      {"Button_Cancel", "閉じる"},
  };
  for (const Text& b : buttons) {
    EXPECT_EQ(Get<QAbstractButton>(b.name)->text(), QString::fromUtf8(b.text)) << b.name;
  }
  // Initial choices of a default record.
  for (const char* on :
       {"PrintType_Middle", "PrintMode_Continuous", "Labeler_1", "Ribbon_167", "LabelMode_Out"}) {
    EXPECT_TRUE(Get<QRadioButton>(on)->isChecked()) << on;
  }
  // The peeled-label sensor is kept but never shown.
  form_->show();
  EXPECT_TRUE(Get<QCheckBox>("SeparationLabelSensor")->isHidden());
  EXPECT_FALSE(Ok()->isEnabled());

  struct Bounds {
    std::string name;
    double min, max, step;
    int decimals;
  };
  std::vector<Bounds> boxes = {
      {"Tension_Winding", -3, 3, 1, 0},          {"Tension_Back", -3, 3, 1, 0},
      {"Ribbon_Head1_Rewinding", -10, 10, 1, 0}, {"Ribbon_Head1_Winding", -10, 10, 1, 0},
      {"Ribbon_Head2_Rewinding", -10, 10, 1, 0}, {"Ribbon_Head2_Winding", -10, 10, 1, 0},
      {"CarrierSpeed", -5, 5, 0.01, 2},          {"SeparationWaitTime", 0, 9.9, 0.1, 1},
      {"MountRewindTorque", -3, 3, 1, 0},        {"LabelWidth", 0, 200, 1, 0},
      {"BackFeed", -99.9, 99.9, 0.1, 1},
  };
  for (int label = 1; label <= 5; ++label) {
    for (int block = 1; block <= 2; ++block) {
      boxes.push_back({"Continuous_Head" + std::to_string(block) + "_" + std::to_string(label),
                       -99.9, 99.9, 0.1, 1});
    }
  }
  for (int reserve = 1; reserve <= 16; ++reserve) {
    boxes.push_back({"Reserve_" + std::to_string(reserve), -999, 999, 1, 0});
  }
  EXPECT_EQ(form_->findChildren<ui::NumberBox*>().size(), boxes.size());
  for (const Bounds& b : boxes) {
    auto* box = Get<ui::NumberBox>(b.name.c_str());
    EXPECT_DOUBLE_EQ(box->minimum(), b.min) << b.name;
    EXPECT_DOUBLE_EQ(box->maximum(), b.max) << b.name;
    EXPECT_DOUBLE_EQ(box->singleStep(), b.step) << b.name;
    EXPECT_EQ(box->decimals(), b.decimals) << b.name;
    EXPECT_TRUE(box->alignment() & Qt::AlignRight) << b.name;
    EXPECT_TRUE(box->isEnabled()) << b.name;
  }
}

TEST_F(DetailWindow, EveryInputHasAUniqueAccessibleName) {
  Open();
  // Must come before the loop: in a window not shown, isVisible() is false for each child and the
  // loop would skip them all.
  form_->show();
  std::set<QString> names;
  for (QWidget* widget : form_->findChildren<QWidget*>()) {
    // Keeps the widgets a user can reach with the keyboard. Names starting with "qt_" belong to
    // parts that Qt builds inside its own widgets, such as the text field of a number box.
    if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus ||
        widget->objectName().startsWith(QLatin1String("qt_")))
      continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    const QString name = accessible->text(QAccessible::Name);
    EXPECT_FALSE(name.isEmpty()) << widget->objectName().toStdString();
    // insert() reports false for a name already in the set, which is how a duplicate is found.
    EXPECT_TRUE(names.insert(name).second)
        << "twice: " << name.toStdString() << " (" << widget->objectName().toStdString() << ")";
  }
  // Guards the test itself: if the filter skipped too much, the loop would pass without having
  // checked anything.
  EXPECT_GT(names.size(), 60U);
}

// --- Binding -----------------------------------------------------------------

// Every number box of the window gets a value of its own, so that two boxes
// bound to each other's fields show up.
TEST_F(DetailWindow, EveryControlRoundTripsThroughTheRecord) {
  // The limits of these boxes come from the record. They are opened wide here so that the values
  // below are not cut: a tension of 9 would not fit the usual -3..3.
  record_.LimitRange_Ribbon_Rewinding = {20, 20};
  record_.LimitRange_Ribbon_Winding = {20, 20};
  record_.LimitRange_Tension_Winding = 9;
  record_.LimitRange_Tension_Back = 9;
  record_.LimitRange_MountRewindTorque = 9;
  int n = 0;
  for (const protocol::Field& field : protocol::Fields()) {
    if (field.view.window != protocol::Window::kDetail) continue;
    if (field.view.control == protocol::Control::kNumber) {
      ++n;
      // Distinct, within every box's bounds, with decimals where it has them.
      const double value = (n % 2 ? -1 : 1) * (n % 9 + 1) + (field.scale > 1 ? 0.1 * (n % 9) : 0);
      // The fourth box gets 5, or 5.4 if its field has decimals; the third gets -4 or -3.7. The
      // change of sign also checks that negative numbers survive.
      protocol::SetShownValue(field, record_, value);
    }
  }
  // These three replace values from the loop, so they must follow it. -99.9 and 200 are the very
  // bounds of their boxes, and 4.99 needs both decimals.
  record_.Continuous[1][4] = -99.9F;
  record_.CarrierSpeed = 4.99F;
  record_.LabelWidth = 200;

  // "set" turns a copy of the common record into the case's record, and "checked" lists buttons
  // that must then be on.
  struct Case {
    const char* name;
    void (*set)(CSettingData&);
    std::vector<const char*> checked;
  };
  const Case cases[] = {
      {"defaults",
       [](CSettingData&) {},
       {"PrintType_Middle", "PrintMode_Continuous", "Labeler_1", "Ribbon_167", "LabelMode_Out"}},
      {"low, cut, type 2, 100 mm, inside, all boxes on",
       [](CSettingData& r) {
         r.PrintSpeed = 0, r.PrintData = 1, r.PrintMode = 1, r.Labeler = 1, r.RibbonWidth = 1;
         r.LabelMode = 1, r.SuspectedLabeler = 1, r.MountRewindSensor = 1;
         r.SeparationLabelSensor = 1;
       },
       {"PrintType_Low", "PrintMode_Cut", "Labeler_2", "Ribbon_100", "LabelMode_In",
        "SuspectedLabeler", "MountRewindSensor", "SeparationLabelSensor"}},
      {"high, peel auto, type 3, fanfold",
       [](CSettingData& r) {
         r.PrintSpeed = 1, r.PrintData = 0, r.PrintMode = 2, r.Labeler = 2, r.LabelMode = 2;
       },
       {"PrintType_High", "PrintMode_Separation", "Labeler_3", "LabelMode_Ori"}},
      {"peel manual, type 4",
       [](CSettingData& r) { r.PrintMode = 3, r.Labeler = 3; },
       {"PrintMode_Tearoff", "Labeler_4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSettingData record = record_;
    c.set(record);
    // The form loads from record_, so the case's record is swapped in for Open() and out again
    // afterwards. From then on "record" holds the expected values, and record_ is unchanged for
    // the next case.
    std::swap(record, record_);
    Open();
    std::swap(record, record_);
    for (const char* on : c.checked) EXPECT_TRUE(Get<QAbstractButton>(on)->isChecked()) << on;
    for (const protocol::Field& field : protocol::Fields()) {
      if (field.view.window != protocol::Window::kDetail ||
          field.view.control != protocol::Control::kNumber)
        continue;
      EXPECT_DOUBLE_EQ(Get<ui::NumberBox>(field.view.name)->value(),
                       protocol::ShownValue(field, record))
          << field.view.name;
    }
    CSettingData back;  // defaults: every bound field must be written
    // No row has serial 77, so finding 1 and 2 again proves that they were taken from the ribbon
    // lists.
    back.RibbonType_Head1 = back.RibbonType_Head2 = 77;
    // Filling a fresh record exposes a control that is not read back: its field would keep the
    // default instead of the value shown.
    form_->InputValueGet(back);
    for (const protocol::Field& field : protocol::Fields()) {
      // Fields without a getter have no value to compare.
      if (field.get == nullptr || field.view.window != protocol::Window::kDetail) continue;
      EXPECT_EQ(field.get(back), field.get(record)) << field.name;
    }
    // The paper's name comes from the label list; serials 1 and 2 both belong to this one.
    EXPECT_EQ(back.PrintEnergySelect, "標準ラベル");
  }
}

// Values the window has no choice for are shown as its first choice and
// taken back as that choice.
TEST_F(DetailWindow, UnknownValuesShowTheDefaultChoice) {
  struct Case {
    const char* name;
    void (*set)(CSettingData&);
    const char* shown;
    void (*expect)(const CSettingData&);
  };
  const Case cases[] = {
      {"speed pair 0/0", [](CSettingData& r) { r.PrintSpeed = 0, r.PrintData = 0; },
       "PrintType_Middle",
       [](const CSettingData& r) {
         // Two fields code the speed together: 0/1 is low, 1/0 high and 1/1 middle. 0/0 is none of
         // these, shows as middle and comes back as 1/1.
         EXPECT_EQ(std::pair(r.PrintSpeed, r.PrintData), std::pair(uint8_t{1}, uint8_t{1}));
       }},
      {"mode 7", [](CSettingData& r) { r.PrintMode = 7; }, "PrintMode_Continuous",
       [](const CSettingData& r) { EXPECT_EQ(r.PrintMode, 0); }},
      {"labeler 9", [](CSettingData& r) { r.Labeler = 9; }, "Labeler_1",
       [](const CSettingData& r) { EXPECT_EQ(r.Labeler, 0); }},
      {"width 5", [](CSettingData& r) { r.RibbonWidth = 5; }, "Ribbon_167",
       [](const CSettingData& r) { EXPECT_EQ(r.RibbonWidth, 0); }},
      {"form 3", [](CSettingData& r) { r.LabelMode = 3; }, "LabelMode_Out",
       [](const CSettingData& r) { EXPECT_EQ(r.LabelMode, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before wrote its result into record_, so each one starts from a fresh record. The
    // two serials are set again to keep the energy selection valid.
    record_ = CSettingData{};
    record_.RibbonType_Head1 = 1;
    record_.RibbonType_Head2 = 2;
    c.set(record_);
    Open();
    EXPECT_TRUE(Get<QRadioButton>(c.shown)->isChecked());
    // Reads the window back into the record it came from, which replaces the unknown value: mode 7
    // becomes 0.
    form_->InputValueGet(record_);
    c.expect(record_);
  }
}

TEST_F(DetailWindow, FencedBoxesTakeTheirLimits) {
  // A limit of 0 leaves no range at all: the box is disabled and shows 0 although the record holds
  // 2.
  record_.LimitRange_Tension_Back = 0;
  record_.Tension_Back = 2;
  // Each head has a limit of its own. 15 would exceed the second head's 10 but fits the first
  // head's 20, so exchanged limits would show.
  record_.LimitRange_Ribbon_Winding = {20, 10};
  record_.Ribbon_Winding = {15, 0};
  Open();
  auto* back = Get<ui::NumberBox>("Tension_Back");
  EXPECT_FALSE(back->isEnabled());
  EXPECT_EQ(back->value(), 0.0);
  auto* winding = Get<ui::NumberBox>("Ribbon_Head1_Winding");
  EXPECT_EQ(winding->value(), 15.0);
  EXPECT_EQ(winding->maximum(), 20.0);
  EXPECT_EQ(Get<ui::NumberBox>("Ribbon_Head2_Winding")->maximum(), 10.0);
  // Fitting a value to its limit happens without a message.
  EXPECT_TRUE(prompts_.shown.empty());
}

// A value typed and left reaches the record on "更新" and nowhere before.
TEST_F(DetailWindow, UpdateTakesTheWindowAndCloseDropsIt) {
  Open();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  form_->activateWindow();
  // Keyboard focus goes to the active window, so the typing below has to wait for that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  EXPECT_FALSE(Ok()->isEnabled());
  auto* reserve = Get<ui::NumberBox>("Reserve_7");
  reserve->setFocus();
  QApplication::processEvents();
  QTest::keyClicks(reserve, QStringLiteral("-123"));
  // Moving the focus on ends the editing; the typed number then counts as a change and enables the
  // button.
  Get<ui::NumberBox>("BackFeed")->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(Ok()->isEnabled());
  // Reserve_7 is index 6 of the array. The number so far lives in the window alone.
  EXPECT_EQ(record_.Reserve[6], 0);

  QTest::mouseClick(Ok(), Qt::LeftButton);
  EXPECT_EQ(record_.Reserve[6], -123);
  // Once taken over, window and record agree again and the button goes back to disabled.
  EXPECT_FALSE(Ok()->isEnabled());

  // A change not taken over: closing asks; "no" keeps the window open.
  Get<QRadioButton>("PrintMode_Cut")->click();
  // The answers are used up in order: the first close is refused, the second one accepted.
  prompts_.answers = {false, true};
  form_->close();
  EXPECT_TRUE(form_->isVisible());
  ASSERT_EQ(prompts_.asked.size(), 1U);
  EXPECT_EQ(prompts_.asked[0].text, "変更した設定は更新されていません。\n閉じてもよろしいですか？");
  QTest::mouseClick(Get<QPushButton>("Button_Cancel"), Qt::LeftButton);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(prompts_.asked.size(), 2U);
  // "カット" would have been 1, so the dropped choice left no trace in the record.
  EXPECT_EQ(record_.PrintMode, 0);
}

TEST_F(DetailWindow, ClosingWithoutChangesAsksNothing) {
  Open();
  form_->show();
  // Escape goes the same way as closing, and without a change there is no question.
  QTest::keyClick(form_.get(), Qt::Key_Escape);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(prompts_.asked.empty());
}

// The selection the window chose itself after an energy message waits for
// "更新", but closing asks only after the operator's own changes.
TEST_F(DetailWindow, ClosingAfterTheAutomaticEnergyChoiceAsksNothing) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool update_enabled;
    std::size_t asked;
  } cases[] = {
      {"nothing changed", [] {}, true, 0},
      {"a value changed", [this] { Get<QRadioButton>("PrintMode_Cut")->click(); }, true, 1},
      {"another ribbon chosen", [this] { List("PrintEnergy_Ribbon_2")->setCurrentIndex(0); }, true,
       1},
      {"changed and taken over",
       [this] {
         Get<QRadioButton>("PrintMode_Cut")->click();
         QTest::mouseClick(Ok(), Qt::LeftButton);
       },
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record_ = CSettingData();
    record_.RibbonType_Head1 = 0;
    record_.RibbonType_Head2 = 0;
    prompts_.Clear();
    Open();
    form_->show();
    ASSERT_EQ(prompts_.shown.size(), 1U);
    c.change();
    EXPECT_EQ(Ok()->isEnabled(), c.update_enabled);
    prompts_.answers = {true};
    form_->close();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(prompts_.asked.size(), c.asked);
  }
}

// --- Energy selection at opening --------------------------------------------

TEST_F(DetailWindow, EnergySelectionAtOpening) {
  // Each case opens the window with two serial numbers over its own table and lists the first
  // lines of the expected messages in order, then the expected index in the paper list and in both
  // ribbon lists.
  struct Case {
    const char* name;
    std::vector<Rec> table;
    uint32_t serial1, serial2;
    std::vector<const char*> messages;
    int paper, ribbon1, ribbon2;
  };
  // Shown when either serial is 0. The window then falls back to the first paper with its first
  // and second ribbon, indexes 0, 0 and 1.
  const char* not_set = "使用ラベル／リボンが未設定です。";
  // Shown when a serial is not 0 but no row has it, such as 55; the fallback is the same.
  const char* no_record = "一致する使用ラベル／リボンがありません。";
  // Appears once when the serials belong to two papers, and a second time when a ribbon is missing
  // from the first paper. Serials 1 and 3 share the ribbon name "黒リボン", so one message comes; for
  // 1 and 4 "青リボン" is missing, so two come.
  const char* no_ribbon = "一致するリボンがありません。";
  // List indexes count within a paper: serials 3 and 4 are paper 1 with ribbons 0 and 1.
  const std::vector<Rec> two_papers = {{"1", "標準ラベル", "黒リボン"},
                                       {"2", "標準ラベル", "赤リボン"},
                                       {"3", "光沢ラベル", "黒リボン"},
                                       {"4", "光沢ラベル", "青リボン"}};
  const Case cases[] = {
      {"two records of one paper", two_papers, 3, 4, {}, 1, 0, 1},
      {"the same record for both blocks", two_papers, 4, 4, {}, 1, 1, 1},
      {"serial numbers 0 and 0", two_papers, 0, 0, {not_set}, 0, 0, 1},
      {"one serial number 0", two_papers, 3, 0, {not_set}, 0, 0, 1},
      {"a serial number of no record", two_papers, 1, 55, {no_record}, 0, 0, 1},
      {"records of two papers, ribbons found in the first", two_papers, 1, 3, {no_ribbon}, 0, 0, 0},
      {"records of two papers, a ribbon missing in the first",
       two_papers,
       1,
       4,
       {no_ribbon, no_ribbon},
       0,
       0,
       1},
      // The exact name wins over an earlier one that merely begins with it.
      {"exact paper name before a longer one",
       {{"1", "ラベルAB", "黒"}, {"2", "ラベルA", "黒"}, {"3", "ラベルA", "赤"}},
       2,
       3,
       {},
       1,
       0,
       1},
      {"paper name without regard to case",
       {{"1", "glossy", "black"}, {"2", "glossy", "red"}},
       1,
       2,
       {},
       0,
       0,
       1},
      {"exact ribbon name before a longer one",
       {{"1", "紙", "黒リボン改"}, {"2", "紙", "黒リボン"}, {"3", "紙", "赤"}},
       2,
       3,
       {},
       0,
       1,
       2},
      {"a paper with a single ribbon, defaults", {{"1", "紙", "黒"}}, 0, 0, {not_set}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table, because Fill adds rows and those of the case before would still be there.
    table_ = energy::CPrintEnergyTable();
    Fill(table_, c.table);
    record_.RibbonType_Head1 = c.serial1;
    record_.RibbonType_Head2 = c.serial2;
    // Without this, messages of earlier cases would be compared along with the new ones.
    prompts_.Clear();
    Open();
    std::vector<Message> expected;
    for (const char* first : c.messages) expected.push_back(EnergyError(first));
    EXPECT_EQ(prompts_.shown, expected);
    EXPECT_EQ(List("PrintEnergy_Label")->currentIndex(), c.paper);
    EXPECT_EQ(List("PrintEnergy_Ribbon_1")->currentIndex(), c.ribbon1);
    EXPECT_EQ(List("PrintEnergy_Ribbon_2")->currentIndex(), c.ribbon2);
    // After a message the lists show a choice the record does not hold, so there is something to
    // take over at once; after a clean match there is not.
    EXPECT_EQ(Ok()->isEnabled(), !c.messages.empty());
  }
}

TEST_F(DetailWindow, RecordsOfTwoPapersTakeTheFirstPapersRibbonsByName) {
  record_.RibbonType_Head1 = 1;  // 標準ラベル / 黒リボン
  record_.RibbonType_Head2 = 3;  // 光沢ラベル / 黒リボン
  Open();
  EXPECT_EQ(prompts_.shown, std::vector<Message>{EnergyError("一致するリボンがありません。")});
  EXPECT_EQ(List("PrintEnergy_Ribbon_1")->currentText(), QStringLiteral("黒リボン"));
  EXPECT_EQ(List("PrintEnergy_Ribbon_2")->currentText(), QStringLiteral("黒リボン"));
  QTest::mouseClick(Ok(), Qt::LeftButton);
  EXPECT_EQ(record_.RibbonType_Head1, 1U);
  // The second block keeps its ribbon by name, but within the first paper that name has serial 1,
  // so the 3 is replaced.
  EXPECT_EQ(record_.RibbonType_Head2, 1U);
  EXPECT_EQ(record_.PrintEnergySelect, "標準ラベル");
}

TEST_F(DetailWindow, UnsetSelectionIsCorrectedByUpdate) {
  record_.RibbonType_Head1 = 0;
  record_.RibbonType_Head2 = 0;
  Open();
  // No click was needed: the fallback shown in the lists already differs from the record's 0 and
  // 0.
  ASSERT_TRUE(Ok()->isEnabled());
  QTest::mouseClick(Ok(), Qt::LeftButton);
  EXPECT_EQ(record_.RibbonType_Head1, 1U);
  EXPECT_EQ(record_.RibbonType_Head2, 2U);
  EXPECT_EQ(record_.PrintEnergySelect, "標準ラベル");
}

// After "no matching label" nothing is selected: "更新" waits for a paper,
// and the serial numbers are never taken from a missing entry.
TEST_F(DetailWindow, NoMatchingLabelWaitsForAPaper) {
  table_ = energy::CPrintEnergyTable();
  Fill(table_, {{"1", "標準ラベル", "黒"}, {"2", "標準ラベル", "赤"}});
  // Renames the entry in the paper list alone, so the name stored with rows 1 and 2 no longer
  // leads to any entry.
  table_.SetPaperName(0, "別の名前");  // the records keep their own paper name
  record_.RibbonType_Head1 = 1;
  record_.RibbonType_Head2 = 2;
  record_.PrintEnergySelect = "標準ラベル";
  Open();
  ASSERT_GE(prompts_.shown.size(), 1U);
  EXPECT_EQ(prompts_.shown[0], EnergyError("一致する使用ラベルがありません。"));
  // -1 is an empty selection. Unlike the other mismatches, this one does not fall back to the
  // first paper.
  EXPECT_EQ(List("PrintEnergy_Label")->currentIndex(), -1);
  EXPECT_EQ(List("PrintEnergy_Ribbon_1")->count(), 0);
  EXPECT_FALSE(Ok()->isEnabled());
  CSettingData taken = record_;
  // With nothing selected, the serials and the paper name already in the record must pass through
  // untouched.
  form_->InputValueGet(taken);
  EXPECT_EQ(taken.RibbonType_Head1, 1U);
  EXPECT_EQ(taken.PrintEnergySelect, "標準ラベル");

  // Choosing a paper ends the waiting state: ribbons can be selected again and the button is
  // enabled.
  List("PrintEnergy_Label")->setCurrentIndex(0);
  EXPECT_TRUE(Ok()->isEnabled());
  QTest::mouseClick(Ok(), Qt::LeftButton);
  EXPECT_EQ(record_.PrintEnergySelect, "別の名前");
}

TEST_F(DetailWindow, ChoosingAnotherPaperSelectsItsFirstTwoRibbons) {
  Open();
  ASSERT_FALSE(Ok()->isEnabled());
  // The second paper's rows are 3 and 4, so its ribbons become the choice for the blocks in that
  // order, and the update below stores their serials.
  List("PrintEnergy_Label")->setCurrentIndex(1);
  EXPECT_EQ(List("PrintEnergy_Ribbon_1")->currentText(), QStringLiteral("黒リボン"));
  EXPECT_EQ(List("PrintEnergy_Ribbon_2")->currentText(), QStringLiteral("青リボン"));
  EXPECT_TRUE(Ok()->isEnabled());
  QTest::mouseClick(Ok(), Qt::LeftButton);
  EXPECT_EQ(record_.RibbonType_Head1, 3U);
  EXPECT_EQ(record_.RibbonType_Head2, 4U);
  EXPECT_EQ(record_.PrintEnergySelect, "光沢ラベル");
}

TEST_F(DetailWindow, NoPapersDisablesTheListsAndKeepsTheChoice) {
  table_ = energy::CPrintEnergyTable();
  // Serial 7 has no row, yet no message comes: with an empty table there is nothing the user could
  // choose instead.
  record_.RibbonType_Head1 = 7;
  record_.PrintEnergySelect = "何か";
  Open();
  EXPECT_TRUE(prompts_.shown.empty());
  for (const char* list : {"PrintEnergy_Label", "PrintEnergy_Ribbon_1", "PrintEnergy_Ribbon_2"}) {
    EXPECT_FALSE(List(list)->isEnabled()) << list;
  }
  // Changes a value that has nothing to do with energies, to show that an update with empty lists
  // leaves the stored serials and paper name as they were.
  Get<ui::NumberBox>("LabelWidth")->setValue(50);
  ASSERT_TRUE(Ok()->isEnabled());
  QTest::mouseClick(Ok(), Qt::LeftButton);
  EXPECT_EQ(record_.LabelWidth, 50);
  EXPECT_EQ(record_.RibbonType_Head1, 7U);
  EXPECT_EQ(record_.PrintEnergySelect, "何か");
}

// The tools group opens each service window over this one, on the record.
TEST_F(DetailWindow, ToolButtonsOpenTheirWindowsOnTheRecord) {
  std::vector<std::string> opened;
  const auto tool = [&](const char* name) {
    return [&, name](CSettingData& record, QWidget* owner) {
      EXPECT_EQ(&record, &record_);
      EXPECT_EQ(owner, form_.get());
      opened.emplace_back(name);
    };
  };
  form_ = std::make_unique<ui::DetailForm>(
      record_, table_, prompts_,
      ui::DetailTools{tool("counters"), tool("log"), tool("firmware"), {}});
  form_->show();
  for (const char* door : {"Button_Maintenance", "Button_GetLog", "Button_Update"}) {
    ASSERT_TRUE(Get<QPushButton>(door)->isEnabled()) << door;
    QTest::mouseClick(Get<QPushButton>(door), Qt::LeftButton);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"counters", "log", "firmware"}));
}

}  // namespace
