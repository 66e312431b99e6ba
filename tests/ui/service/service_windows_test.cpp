// The service windows with real widgets offscreen, talking to the virtual
// printer's model through a link on worker threads: what each shows, every
// message with its fault, the files written, and that nothing waits on the
// window thread.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

#include "emulator/faults.h"
#include "emulator/printer_model.h"
#include "link/counter_audit.h"
#include "platform/read_file.h"
#include "support/model_link.h"
#include "support/qt_app.h"
#include "support/scratch_folder.h"
#include "support/scripted_prompts.h"
#include "ui/common/worker_runner.h"
#include "ui/service/FarmUploadForm.h"
#include "ui/service/GetLogWaitForm.h"
#include "ui/service/Maintenance1.h"
#include "ui/service/Maintenance2.h"
#include "ui/service/round_ticks.h"
#include "ui/service/trend_chart.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ModelLink;
using ui::Icon;
using ui::Message;

// Tests compare whole Message values, so a wrong title or icon fails them just as a wrong text
// does.
Message Error(const char* text) { return Message{"エラー", text, Icon::kError}; }
const Message kReceiveFailed = Error("データの受信に失敗しました。");
const Message kBadFormat = Error("データフォーマットが不正です。");
const Message kNotSelected =
    Error("プリンターが未選択です。\n対象のプリンターを選択してください。");

// Members are built in the order of their declaration and destroyed in reverse. link_ is
// constructed from model_, so model_ has to stay above it.
class ServiceWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::EnsureApplication(); }
  void SetUp() override { record_.PrinterName = ModelLink::kQueue; }

  // A failed ASSERT leaves this helper but not the calling test, which then runs on without the
  // fault; the printed spec tells which string did not parse.
  void Fault(const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    model_.AddFault(fault.value());
  }
  // A log that was never written reads as an empty string, so callers can take empty to mean that
  // nothing was logged.
  std::string CommunicationLog() {
    return platform::ReadFile(program_ / "ErrorData" / "RecvData.dat").value_or("");
  }
  // The name must be the object name of a line edit in the window; findChild returns null for an
  // unknown one, and the result is used unchecked.
  std::string Text(QWidget& window, const char* name) {
    return window.findChild<QLineEdit*>(QString::fromUtf8(name))->text().toStdString();
  }
  QPushButton* Button(QWidget& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromUtf8(name));
  }

  testing_support::ScratchProgramFolder program_;
  emulator::PrinterModel model_;
  // A short time per read keeps the silent printer cases quick: five reads at 20 ms take about 0.1
  // s. Tests that need to look at a window during a transfer make a slower link of their own.
  ModelLink link_{model_, std::chrono::milliseconds(20)};
  ui_test::ScriptedPrompts prompts_;
  protocol::CSettingData record_;
};

// With TESSERA_SCREENSHOTS=FOLDER, keeps a picture of `window` there.
void Snap(QWidget& window, const char* name) {
  const char* folder = std::getenv("TESSERA_SCREENSHOTS");
  if (folder == nullptr || *folder == '\0') return;
  // The folder must exist already, since saving does not create it. The result of save is dropped,
  // so a picture that cannot be written never fails a test.
  window.grab().save(QString::fromUtf8(folder) + QStringLiteral("/") + QString::fromUtf8(name) +
                     QStringLiteral(".png"));
}

// Every box, button and list of a window has a name for assistive
// technology, and no two share one.
void ExpectAccessibleNames(QWidget& window) {
  std::set<QString> names;
  // findChildren goes down through all levels and includes hidden widgets, so boxes on a panel
  // that is not open are checked as well.
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(widget) == nullptr &&
        qobject_cast<QPushButton*>(widget) == nullptr &&
        qobject_cast<QListWidget*>(widget) == nullptr) {
      continue;
    }
    // Qt keeps ownership of the interface in its own cache; it must not be deleted here.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    const QString name = accessible->text(QAccessible::Name);
    EXPECT_FALSE(name.isEmpty()) << widget->objectName().toStdString();
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // is found.
    EXPECT_TRUE(names.insert(name).second)
        << name.toStdString() << " twice (" << widget->objectName().toStdString() << ")";
  }
}

// Each box and button of `window` with the name assistive technology reads,
// one line each, in the order of the window's form.
std::string AccessibleNames(QWidget& window) {
  std::string lines;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(widget) == nullptr &&
        qobject_cast<QPushButton*>(widget) == nullptr) {
      continue;
    }
    lines += widget->objectName().toStdString() + "\t" +
             QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).toStdString() +
             "\n";
  }
  return lines;
}

std::string Golden(const char* name) {
  return platform::ReadFile(fs::path(PROJ_TEST_DATA_DIR) / name).value_or("(missing)");
}

// --- sensor check ---------------------------------------------------------------

TEST_F(ServiceWindows, SensorWindowPollsAndShowsTheReadings) {
  ui::Maintenance1 window(link_, prompts_, record_, nullptr);
  window.SetInterval(std::chrono::milliseconds(20));
  // Before the first reading the window shows fixed start values. They differ from the model's 25,
  // 12.5 and ○, so the same boxes checked after polling prove that readings arrived.
  EXPECT_EQ(Text(window, "Head_1_Temperature"), "99");
  EXPECT_EQ(Text(window, "Penetration_Voltage"), "99.9");
  EXPECT_EQ(Text(window, "CarrierBlock"), "×");
  int polls = 0;
  QObject::connect(&window, &ui::Maintenance1::polled, [&] { ++polls; });
  window.show();
  ASSERT_TRUE(ui_test::WaitFor([&] { return polls >= 3; }));
  EXPECT_EQ(Text(window, "Head_1_Temperature"), "25");
  EXPECT_EQ(Text(window, "Environment_Temperature"), "22");
  EXPECT_EQ(Text(window, "Penetration_Voltage"), "12.5");
  EXPECT_EQ(Text(window, "SeparationLabel_Voltage"), "0.3");
  EXPECT_EQ(Text(window, "CarrierBlock"), "○");
  EXPECT_EQ(Text(window, "Head_1_Up"), "×");
  EXPECT_EQ(Text(window, "Switch_1"), "○");
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_GE(window.trend().samples().size(), 3u);
  ExpectAccessibleNames(window);
  Snap(window, "Maintenance1");

  // A reading that changes shows at the next poll.
  model_.SetSensor(1, 31);
  const int seen = polls;
  // Two more polls, because one may already have been under way with the old value when the sensor
  // was changed; the second has certainly started afterwards.
  ASSERT_TRUE(ui_test::WaitFor([&] { return polls >= seen + 2; }));
  EXPECT_EQ(Text(window, "Head_1_Temperature"), "31");

  Button(window, "Button_Close")->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.polling());
  // Closing stops the timer, but a reading may still be running on its worker. The count is taken
  // after that has ended, and the 100 ms that follow would have room for five more polls.
  ASSERT_TRUE(ui_test::WaitFor([&] { return !window.reading(); }));
  const int after = polls;
  QTest::qWait(100);
  EXPECT_EQ(polls, after);
}

TEST_F(ServiceWindows, SensorFailuresStopThePollingWithOneMessage) {
  // The cases differ in message and in whether the received data is logged. A damaged header is a
  // failed reception that is logged, a wrong length or silence is one that is not, and wrong
  // fields count as bad format and are logged.
  struct Case {
    const char* fault;
    const char* printer;
    Message message;
    bool logged;
  } cases[] = {
      {"header,on=sensor", ModelLink::kQueue, kReceiveFailed, true},
      {"length,on=sensor", ModelLink::kQueue, kReceiveFailed, false},
      {"range=1,on=sensor", ModelLink::kQueue, kBadFormat, true},
      {"range=7,on=sensor", ModelLink::kQueue, kBadFormat, true},
      {"missing,on=sensor", ModelLink::kQueue, kBadFormat, true},
      {"surplus,on=sensor", ModelLink::kQueue, kBadFormat, true},
      {"silent,on=sensor", ModelLink::kQueue, kReceiveFailed, false},
      {"", "（未選択）", kNotSelected, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.message.text);
    model_.ClearFaults();
    // With at=2 the first reading succeeds and the second fails, for example
    // "range=1,on=sensor,at=2". That is what leaves 25 in the temperature box for the check at the
    // end.
    if (*c.fault != '\0') Fault(std::string(c.fault) + ",at=2");
    // A log left by the case before would make a case that expects none fail.
    fs::remove_all(program_ / "ErrorData");
    prompts_.Clear();
    record_.PrinterName = c.printer;
    ui::Maintenance1 window(link_, prompts_, record_, nullptr);
    window.SetInterval(std::chrono::milliseconds(10));
    // Starts as true so that the check below also fails if the hook never runs.
    bool polling_when_shown = true;
    // The hook refers to locals of this pass. The next pass installs a new one before its own
    // window is shown.
    prompts_.on_show = [&](const Message&) { polling_when_shown = window.polling(); };
    window.show();
    ASSERT_TRUE(ui_test::WaitFor([&] { return !prompts_.shown.empty(); }));
    // Six intervals of 10 ms: a window that went on polling would have put up a second message by
    // now.
    QTest::qWait(60);
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0], c.message);
    EXPECT_EQ(prompts_.owners[0], &window);
    EXPECT_FALSE(polling_when_shown);  // stopped before the box
    EXPECT_FALSE(window.polling());
    EXPECT_EQ(!CommunicationLog().empty(), c.logged) << CommunicationLog();
    // The first reading (before the fault) stays shown.
    if (*c.fault != '\0') {
      EXPECT_EQ(Text(window, "Head_1_Temperature"), "25");
    }
  }
}

TEST_F(ServiceWindows, SensorWindowClosesAtOnceWhileThePrinterIsSilent) {
  ModelLink slow(model_, std::chrono::milliseconds(150));  // five reads: 0.75 s
  // times=1 silences one reading, the one that the first window drops. The reading of the second
  // window is answered.
  Fault("silent,on=sensor,times=1");
  {
    // The inner block destroys the window while its reading is still on the worker, so the result
    // has to be thrown away without touching the window.
    ui::Maintenance1 window(slow, prompts_, record_, nullptr);
    window.show();
    ASSERT_TRUE(ui_test::WaitFor([&] { return window.reading(); }));
    // 30 ms is far less than the 0.75 s the silent reading takes, so the close below surely falls
    // into it.
    QTest::qWait(30);
    EXPECT_TRUE(window.isVisible());  // the window thread did not wait
    Button(window, "Button_Close")->click();
    EXPECT_FALSE(window.isVisible());
  }
  // Opened again at once: the dropped reading still holds the link, and the
  // new window waits for it instead of failing.
  ASSERT_TRUE(slow.Busy());
  ui::Maintenance1 again(slow, prompts_, record_, nullptr);
  again.SetInterval(std::chrono::milliseconds(20));
  int polls = 0;
  QObject::connect(&again, &ui::Maintenance1::polled, [&] { ++polls; });
  again.show();
  ASSERT_TRUE(ui_test::WaitFor([&] { return polls >= 1; }));
  EXPECT_TRUE(prompts_.shown.empty());  // the dropped reading shows nothing either
  EXPECT_TRUE(again.polling());
  EXPECT_EQ(Text(again, "Head_1_Temperature"), "25");
}

TEST_F(ServiceWindows, TrendPlotsTheChosenSensorsAndSavesCsv) {
  ui::Maintenance1 window(link_, prompts_, record_, nullptr);
  window.SetInterval(std::chrono::milliseconds(10));
  int polls = 0;
  QObject::connect(&window, &ui::Maintenance1::polled, [&] { ++polls; });
  window.show();
  // Away from the corner, so that the window may run over the lower or right edge when the trend
  // panel enlarges it and has to be moved back.
  window.move(window.screen()->availableGeometry().topLeft() + QPoint(100, 200));
  Button(window, "Button_Trend")->click();
  auto* list = window.findChild<QListWidget*>(QStringLiteral("List_TrendSensors"));
  ASSERT_EQ(list->count(), 28);
  // The taller window stays on the screen, as far as it fits.
  const QRect room = window.screen()->availableGeometry();
  const QRect frame = window.frameGeometry();
  // Either the frame ends within the screen or, when it is too tall to fit, it is set against the
  // top edge so that the title bar stays in reach. The same holds for the width.
  EXPECT_TRUE(frame.top() == room.top() || frame.bottom() <= room.bottom()) << frame.top();
  EXPECT_TRUE(frame.left() == room.left() || frame.right() <= room.right()) << frame.left();
  list->item(3)->setCheckState(Qt::Checked);  // a voltage beside the three temperatures
  ASSERT_TRUE(ui_test::WaitFor([&] { return polls >= 4; }));
  auto* chart = window.findChild<ui::TrendChart*>();
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->isVisible());
  // The three temperatures are checked from the start, and the voltage checked above makes four.
  EXPECT_EQ(chart->series(), 4);
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);  // every label whole
  // The legend names each line whole (the two heads differ only at the end).
  const QString legend = chart->findChild<QLabel*>(QStringLiteral("Label_Legend"))->text();
  for (int i : {0, 1, 2, 3}) EXPECT_TRUE(legend.contains(list->item(i)->text())) << i;
  Snap(window, "Maintenance1-trend");

  // Closing ends the polling first, so the samples written to the file and the samples counted
  // afterwards can be the same.
  Button(window, "Button_Close")->click();
  const fs::path file = program_ / "trend.csv";
  // The scripted prompts hand this path out in place of a file dialog.
  prompts_.files.push_back(QString::fromStdString(file.string()));
  window.Button_SaveTrend_Click();
  const std::string csv = platform::ReadFile(file).value_or("");
  // rfind with position 0 can match at the start alone, so this tests that the text begins with
  // the header.
  ASSERT_EQ(csv.rfind("time,Head_1_Temperature,Head_2_Temperature,", 0), 0u) << csv;
  const std::size_t rows = static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
  // One line per sample and one for the header.
  EXPECT_EQ(rows, window.trend().samples().size() + 1);
  // The file has voltages in volts with one decimal, as the window does, but writes states as 1
  // and 0 instead of ○ and ×.
  EXPECT_NE(csv.find(",25,24,22,12.5,8.7,0.3,1,0,0,1,1,"), std::string::npos) << csv;
  EXPECT_TRUE(prompts_.shown.empty());
}

// What the window makes of one reading, as recorded: each box's name, the
// trend list with the sensors chosen at first, the value each line plots
// and the CSV's header and row.
TEST_F(ServiceWindows, SensorWindowShowsTheReadingsAsRecorded) {
  model_.SetDrift(false);
  model_.SetSensor(5, 0);
  model_.SetSensor(28, 1);
  ui::Maintenance1 window(link_, prompts_, record_, nullptr);
  std::string shown = AccessibleNames(window);
  auto* list = window.findChild<QListWidget*>(QStringLiteral("List_TrendSensors"));
  for (int i = 0; i < list->count(); ++i) {
    shown += "item\t" + list->item(i)->text().toStdString() +
             (list->item(i)->checkState() == Qt::Checked ? "\tchosen\n" : "\n");
  }
  const printer_link::MaintenanceOutcome outcome =
      printer_link::ReadSensors(link_, ModelLink::kQueue);
  ASSERT_TRUE(outcome.ok);
  ui::SensorTrend trend;
  trend.Add(ui::SensorSample{std::chrono::system_clock::now(), outcome.readings});
  ui::TrendChart chart(nullptr);
  for (int i = 0; i < list->count(); ++i) {
    chart.Plot(trend, {i});
    auto* line =
        qobject_cast<QLineSeries*>(chart.findChild<QChartView*>()->chart()->series().value(0));
    ASSERT_NE(line, nullptr);
    shown += "plot\t" + line->name().toStdString() + "\t" +
             QString::number(line->at(0).y()).toStdString() + "\n";
  }
  const std::string csv = trend.Csv();
  const std::size_t header = csv.find('\n') + 1;
  shown += csv.substr(0, header);
  // The row without its time.
  shown += csv.substr(csv.find(',', header));
  EXPECT_EQ(shown, Golden("sensor_window.txt"));
}

// The x axis covers the recorded span (30 s at least, in 30 s steps) until
// the five minutes the panel keeps are full.
TEST_F(ServiceWindows, TrendAxisGrowsWithTheRecordedSpan) {
  struct Case {
    int recorded;  // seconds from the first sample to the last
    double shown;
  } cases[] = {{0, 30}, {4, 30}, {30, 30}, {31, 60}, {125, 150}, {299, 300}, {300, 300}};
  ui::TrendChart chart(nullptr);
  const auto axis = [&] {
    auto axes = chart.findChild<QChartView*>()->chart()->axes(Qt::Horizontal);
    return qobject_cast<QValueAxis*>(axes.value(0));
  };
  ASSERT_NE(axis(), nullptr);
  const auto start = std::chrono::system_clock::now();
  const std::vector<printer_link::Reading> readings(
      28, *printer_link::DecodeReading(printer_link::kSensorRows[0], "25"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded);
    ui::SensorTrend trend;
    for (int second = 0; second <= c.recorded; ++second) {
      trend.Add(ui::SensorSample{start + std::chrono::seconds(second), readings});
    }
    chart.Plot(trend, {0});
    EXPECT_DOUBLE_EQ(axis()->min(), -c.shown);
    EXPECT_DOUBLE_EQ(axis()->max(), 0);
  }
  // Once more than five minutes are polled, the last five show.
  ui::SensorTrend trend;
  for (int second = 0; second <= 900; second += 3) {
    trend.Add(ui::SensorSample{start + std::chrono::seconds(second), readings});
  }
  chart.Plot(trend, {0});
  EXPECT_DOUBLE_EQ(axis()->min(), -300);
  chart.Plot(ui::SensorTrend{}, {0});  // nothing read yet
  EXPECT_DOUBLE_EQ(axis()->min(), -30);
}

// The y axis keeps every value in sight and puts its ticks on round values.
TEST_F(ServiceWindows, TrendValuesOnRoundTicks) {
  struct Case {
    std::size_t field;
    std::vector<double> values;  // as shown
    double min, max, interval;
  } cases[] = {
      {0, {25, 38}, 20, 40, 5},        // 23.7..39.3
      {3, {12.5, 38.0}, 0, 50, 10},    // volts: 9.95..40.55
      {0, {25, 25}, 24.4, 25.6, 0.2},  // a flat line: half a unit either side
      {0, {-5, 120}, -50, 150, 50},    // -17.5..132.5
  };
  ui::TrendChart chart(nullptr);
  auto* axis = qobject_cast<QValueAxis*>(
      chart.findChild<QChartView*>()->chart()->axes(Qt::Vertical).value(0));
  ASSERT_NE(axis, nullptr);
  const auto start = std::chrono::system_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.back());
    ui::SensorTrend trend;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      std::vector<printer_link::Reading> readings(28);
      readings[c.field].shown = c.values[i];
      trend.Add(ui::SensorSample{start + std::chrono::seconds(i), readings});
    }
    chart.Plot(trend, {static_cast<int>(c.field)});
    EXPECT_NEAR(axis->min(), c.min, 1e-9);
    EXPECT_NEAR(axis->max(), c.max, 1e-9);
    EXPECT_NEAR(axis->tickInterval(), c.interval, 1e-9);
  }
}

// The tick rule alone: round steps, about five of them, covering the span.
TEST(RoundTicks, OnOneTwoOrFiveTimesAPowerOfTen) {
  struct Case {
    double low, high, min, max, step;
  } cases[] = {
      {23.7, 39.3, 20, 40, 5},      {9.95, 40.55, 0, 50, 10},    {24.5, 25.5, 24.4, 25.6, 0.2},
      {-17.5, 132.5, -50, 150, 50}, {0, 1000, 0, 1000, 200},     {0, 0.9, 0, 1, 0.2},
      {-3, -1, -3, -1, 0.5},        {-0.4, 0.3, -0.4, 0.4, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    const ui::AxisTicks ticks = ui::RoundTicks(c.low, c.high);
    EXPECT_NEAR(ticks.min, c.min, 1e-9);
    EXPECT_NEAR(ticks.max, c.max, 1e-9);
    EXPECT_NEAR(ticks.step, c.step, 1e-9);
  }
}

// --- counters -------------------------------------------------------------------

class CounterWindow : public ServiceWindows {
 protected:
  void SetUp() override {
    ServiceWindows::SetUp();
    model_.SetCounter(1, 12345);
    model_.SetCounter(2, 1000);
    model_.SetCounter(3, 2000);
    model_.SetCounter(4, 5);
    model_.SetCounter(5, 6);
    model_.SetCounter(6, 789);
  }
  // The real check of the entered code against the stored hash.
  void Enter(ui::Maintenance2& window, const char* code) {
    window.ask_code = [code](ui::AccessGate& gate, QWidget*) { return gate.Check(code); };
    window.gate().delay = [](int) { return std::chrono::milliseconds(0); };
  }
  bool Settled(ui::Maintenance2& window, int& done, int target) {
    return ui_test::WaitFor([&] { return done >= target && !window.busy(); });
  }
  // A window recording into the test's folder, shown, its first read done
  // (`done_` counts the transactions).
  std::unique_ptr<ui::Maintenance2> Shown() {
    auto window = std::make_unique<ui::Maintenance2>(link_, prompts_, codes_, record_, nullptr);
    window->SetAuditFolder(program_.path());
    QObject::connect(window.get(), &ui::Maintenance2::transactionDone, [this] { ++done_; });
    window->show();
    EXPECT_TRUE(Settled(*window, done_, 1));
    return window;
  }
  int done_ = 0;

  protocol::AccessCodes codes_{program_ / "SettingTool.dat"};
};

TEST_F(CounterWindow, ShowsTheCountersAndResetsWithTheAccessCode) {
  ui::Maintenance2 window(link_, prompts_, codes_, record_, nullptr);
  // Resets are recorded in the scratch folder, where the test reads them back.
  window.SetAuditFolder(program_.path());
  int done = 0;
  QObject::connect(&window, &ui::Maintenance2::transactionDone, [&] { ++done; });
  EXPECT_EQ(Text(window, "Cut_Counter"), "0");
  window.show();
  ASSERT_TRUE(Settled(window, done, 1));
  EXPECT_EQ(Text(window, "Odometer"), "1234.5");
  EXPECT_EQ(Text(window, "Head_1_Odometer"), "100.0");
  EXPECT_EQ(Text(window, "Head_2_Odometer"), "200.0");
  EXPECT_EQ(Text(window, "Head_1_UpDown"), "5");
  EXPECT_EQ(Text(window, "Head_2_UpDown"), "6");
  EXPECT_EQ(Text(window, "Cut_Counter"), "789");
  ExpectAccessibleNames(window);
  Snap(window, "Maintenance2");

  // A wrong code: nothing reset, the counters read again.
  Enter(window, "1234");
  Button(window, "Cut_Counter_Reset")->click();
  // A refused code still runs a transaction, which just reads, so the count goes up although
  // nothing was reset.
  ASSERT_TRUE(Settled(window, done, 2));
  EXPECT_EQ(model_.Counters()[5], 789);
  EXPECT_TRUE(Button(window, "Cut_Counter_Reset")->isEnabled());
  EXPECT_TRUE(printer_link::CounterResets(program_.path())->empty());

  Enter(window, "4927");
  Button(window, "Cut_Counter_Reset")->click();
  ASSERT_TRUE(Settled(window, done, 3));
  EXPECT_EQ(model_.Counters()[5], 0);
  EXPECT_EQ(Text(window, "Cut_Counter"), "0");
  EXPECT_TRUE(Button(window, "Cut_Counter_Reset")->isEnabled());
  EXPECT_TRUE(prompts_.shown.empty());
  auto resets = printer_link::CounterResets(program_.path());
  ASSERT_EQ(resets->size(), 1u);
  // The record uses the numbering from 1, and keeps the values as the texts that were shown.
  EXPECT_EQ((*resets)[0].counter, 6);
  EXPECT_EQ((*resets)[0].printer, ModelLink::kQueue);
  EXPECT_EQ((*resets)[0].before, "789");
  EXPECT_EQ((*resets)[0].after, "0");

  // The history window lists it.
  int rows = -1;
  // The history dialog is modal and holds up the click until it closes. The timer has to be set
  // before the click, fires in the dialog's own event loop, and ends it with reject. rows stays -1
  // if the dialog is never found.
  QTimer::singleShot(0, [&] {
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("ResetHistory"));
    ASSERT_NE(dialog, nullptr);
    auto* table = dialog->findChild<QTableWidget*>();
    rows = table->rowCount();
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("カット回数"));
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("789"));
    dialog->reject();
  });
  Button(window, "Button_History")->click();
  EXPECT_EQ(rows, 1);
}

// The printer took the reset but the read after it failed: reported as
// done, the counter's box is emptied (its value is not known), and the
// record says it was not read back.
// Each box and reset button with the name assistive technology reads.
TEST_F(CounterWindow, NamesAsRecorded) {
  ui::Maintenance2 window(link_, prompts_, codes_, record_, nullptr);
  EXPECT_EQ(AccessibleNames(window), Golden("counter_window.txt"));
}

TEST_F(CounterWindow, ResetDoneButNotReadBack) {
  auto shown = Shown();
  ui::Maintenance2& window = *shown;
  Fault("silent,on=counter,at=2,times=1");  // the read after the reset
  Enter(window, "4927");
  Button(window, "Cut_Counter_Reset")->click();
  ASSERT_TRUE(Settled(window, done_, 2));
  EXPECT_EQ(model_.Counters()[5], 0);
  const Message reset{
      "警告", "カウンタをリセットしました。\nリセット後のカウンタの読み込みに失敗しました。",
      Icon::kWarning};
  EXPECT_EQ(prompts_.shown, std::vector<Message>{reset});
  EXPECT_EQ(Text(window, "Cut_Counter"), "");
  EXPECT_EQ(Text(window, "Odometer"), "1234.5");
  const std::string audit = program_.Read(printer_link::kCounterAuditFile);
  EXPECT_NE(audit.find(",789,,not read back\n"), std::string::npos) << audit;
  QString after;
  QTimer::singleShot(0, [&] {
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("ResetHistory"));
    ASSERT_NE(dialog, nullptr);
    after = dialog->findChild<QTableWidget*>()->item(0, 5)->text();
    dialog->reject();
  });
  Button(window, "Button_History")->click();
  EXPECT_EQ(after, QStringLiteral("読み込み失敗"));
}

// The record keeps what the printer held when it was reset, not what the
// window showed before (the printer may have counted on since); a record
// that cannot be written is reported, the reset stays done.
TEST_F(CounterWindow, RecordKeepsTheValueJustBeforeTheReset) {
  auto shown = Shown();
  ui::Maintenance2& window = *shown;
  EXPECT_EQ(Text(window, "Cut_Counter"), "789");
  model_.SetCounter(6, 800);
  Enter(window, "4927");
  Button(window, "Cut_Counter_Reset")->click();
  ASSERT_TRUE(Settled(window, done_, 2));
  auto resets = printer_link::CounterResets(program_.path());
  ASSERT_EQ(resets->size(), 1u);
  EXPECT_EQ((*resets)[0].before, "800");
  EXPECT_EQ((*resets)[0].after, "0");

  const std::filesystem::path taken = program_.Write("taken", "a file");
  window.SetAuditFolder(taken);
  model_.SetCounter(4, 5);
  Button(window, "Head_1_UpDown_Reset")->click();
  ASSERT_TRUE(Settled(window, done_, 3));
  EXPECT_EQ(model_.Counters()[3], 0);
  EXPECT_EQ(Text(window, "Head_1_UpDown"), "0");
  EXPECT_EQ(prompts_.shown,
            std::vector<Message>{Error(("リセット履歴の記録に失敗しました。\n" +
                                        (taken / printer_link::kCounterAuditFile).string())
                                           .c_str())});
}

// The history shows each recorded time in this machine's local time,
// whatever offset it was written with, newest first.
TEST_F(CounterWindow, HistoryShowsLocalTimesNewestFirst) {
  const char* old_zone = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid after setenv.
  const std::string restore = old_zone == nullptr ? "" : old_zone;
  // POSIX zone strings count westward, so JST-9 means nine hours ahead of UTC. The C library takes
  // the change over with tzset.
  setenv("TZ", "JST-9", 1);
  tzset();
  // In that zone 08:55:01+00:00 becomes 17:55:01, 10:00:00+01:00 is 09:00 UTC and becomes
  // 18:00:00, and the +09:00 time keeps its clock reading. The last entry is no time at all and
  // must come out unchanged.
  for (const char* time : {"2026-12-20T08:55:01+00:00", "2026-12-20T10:00:00+01:00",
                           "2026-12-21T00:30:00+09:00", "yesterday"}) {
    printer_link::CounterReset reset{time, ModelLink::kQueue, "", 6, "789", "0"};
    ASSERT_TRUE(printer_link::RecordCounterReset(program_.path(), reset));
  }
  ui::Maintenance2 window(link_, prompts_, codes_, record_, nullptr);
  window.SetAuditFolder(program_.path());
  std::vector<std::string> shown;
  QTimer::singleShot(0, [&] {
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("ResetHistory"));
    ASSERT_NE(dialog, nullptr);
    auto* table = dialog->findChild<QTableWidget*>();
    for (int row = 0; row < table->rowCount(); ++row)
      shown.push_back(table->item(row, 0)->text().toStdString());
    Snap(*dialog, "Maintenance2-history");
    dialog->reject();
  });
  Button(window, "Button_History")->click();
  // An unset TZ and an empty one mean different things to the C library, so a variable that was
  // not there is removed and not set to "".
  if (old_zone == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", restore.c_str(), 1);
  }
  tzset();
  // The expected list is the order of recording reversed, which also puts the unreadable entry,
  // recorded last, at the top.
  EXPECT_EQ(shown, (std::vector<std::string>{"yesterday", "2026/12/21 00:30:00",
                                             "2026/12/20 18:00:00", "2026/12/20 17:55:01"}));
}

TEST_F(CounterWindow, FailuresAndTheBusyWindow) {
  struct Case {
    const char* fault;
    const char* printer;
    Message message;
  } cases[] = {
      {"range=1,on=counter", ModelLink::kQueue, kBadFormat},
      {"header,on=counter", ModelLink::kQueue, kReceiveFailed},
      {"surplus,on=counter", ModelLink::kQueue, kBadFormat},
      {"", "（未選択）", kNotSelected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.text);
    model_.ClearFaults();
    if (*c.fault != '\0') Fault(c.fault);
    prompts_.Clear();
    record_.PrinterName = c.printer;
    ui::Maintenance2 window(link_, prompts_, codes_, record_, nullptr);
    int done = 0;
    QObject::connect(&window, &ui::Maintenance2::transactionDone, [&] { ++done; });
    window.show();
    ASSERT_TRUE(Settled(window, done, 1));
    EXPECT_EQ(prompts_.shown, std::vector<Message>{c.message});
    // Compared as std::string, since comparing the two char pointers would compare addresses.
    if (std::string(c.printer) == "（未選択）") {
      // No printer: the boxes keep "0" and a reset leaves its button enabled.
      EXPECT_EQ(Text(window, "Odometer"), "0");
      // The right code, so that the reset gets past the gate and fails for want of a printer. That
      // adds a second message to the one from opening the window.
      Enter(window, "4927");
      Button(window, "Odometer_Reset")->click();
      ASSERT_TRUE(Settled(window, done, 2));
      EXPECT_TRUE(Button(window, "Odometer_Reset")->isEnabled());
      EXPECT_EQ(prompts_.shown.size(), 2u);
    }
  }

  // While the printer is slow, the buttons are disabled and closing waits.
  ModelLink slow(model_, std::chrono::milliseconds(100));
  model_.ClearFaults();
  // No times here, so the printer stays silent for the whole transaction and keeps the window busy
  // long enough to look at.
  Fault("silent,on=counter");
  record_.PrinterName = ModelLink::kQueue;
  prompts_.Clear();
  ui::Maintenance2 window(slow, prompts_, codes_, record_, nullptr);
  int done = 0;
  QObject::connect(&window, &ui::Maintenance2::transactionDone, [&] { ++done; });
  window.show();
  ASSERT_TRUE(ui_test::WaitFor([&] { return window.busy(); }));
  EXPECT_FALSE(Button(window, "Cut_Counter_Reset")->isEnabled());
  EXPECT_FALSE(Button(window, "Button_Close")->isEnabled());
  // The close request is refused while the transaction runs. The single message expected
  // afterwards shows that the refusal puts up no box of its own.
  window.close();
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(Settled(window, done, 1));
  EXPECT_EQ(prompts_.shown, std::vector<Message>{kReceiveFailed});
  EXPECT_TRUE(Button(window, "Button_Close")->isEnabled());
}

// --- firmware -------------------------------------------------------------------

class FirmwareWindow : public ServiceWindows {
 protected:
  QLineEdit* Folder(QWidget& window) {
    return window.findChild<QLineEdit*>(QStringLiteral("FileName"));
  }
  bool Update(ui::FarmUploadForm& window) {
    int done = 0;
    auto connection = QObject::connect(&window, &ui::FarmUploadForm::updateDone, [&] { ++done; });
    Button(window, "Button_Update")->click();
    const bool ended = ui_test::WaitFor([&] { return done > 0 && !window.busy(); });
    QObject::disconnect(connection);
    return ended;
  }
  // The real check of the entered code against the stored hash; counts
  // the times it was asked.
  void Enter(ui::FarmUploadForm& window, const char* code) {
    window.ask_code = [this, code](ui::AccessGate& gate, QWidget*) {
      ++codes_asked_;
      return gate.Check(code);
    };
    window.gate().delay = [](int) { return std::chrono::milliseconds(0); };
  }
  bool StartRequested() {
    for (const auto& command : model_.ReceivedCommands()) {
      if (command.request == emulator::Request::kFirmwareStart) return true;
    }
    return false;
  }
  testing_support::ScratchFolder images_{"firmware"};
  energy::CPrintEnergyTable table_;
  protocol::AccessCodes codes_{program_ / "SettingTool.dat"};
  int codes_asked_ = 0;
};

TEST_F(FirmwareWindow, FolderChecksComeBeforeThePrinter) {
  images_.Write("onlyA/PLM730K_FlashA.bin", "a");
  images_.Write("emptyB/PLM730K_FlashA.bin", "a");
  images_.Write("emptyB/PLM730K_FlashB.bin", "");
  images_.Write("big/PLM730K_FlashA.bin", "a");
  images_.Write("big/PLM730K_FlashB.bin", std::string(999996, 'b'));
  struct Case {
    std::string folder;
    Message message;
  } cases[] = {
      {"  ", Error("フォルダー名を入力して下さい。")},
      {(images_ / "onlyA").string(), Error("ファイルが存在しません。")},
      {(images_ / "none").string(), Error("ファイルが存在しません。")},
      {(images_ / "emptyB").string(), Error("ファイルサイズが０です。")},
      {(images_ / "big").string(), Error("ファイルサイズが大きすぎます。")},
  };
  ui::FarmUploadForm window(link_, prompts_, codes_, record_, table_, nullptr);
  Enter(window, "mintcove");
  window.show();
  ExpectAccessibleNames(window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    prompts_.Clear();
    Folder(window)->setText(QString::fromStdString(c.folder));
    Button(window, "Button_Update")->click();
    EXPECT_EQ(prompts_.shown, std::vector<Message>{c.message});
  }
  EXPECT_EQ(link_.opens(), 0);
}

TEST_F(FirmwareWindow, SendsTheImageThePrinterAsksFor) {
  images_.Write("fw/PLM730K_FlashA.bin", std::string(3000, 'a'));
  images_.Write("fw/PLM730K_FlashB.bin", std::string(1000, 'b'));
  const char slot = model_.ActiveSlot();
  ui::FarmUploadForm window(link_, prompts_, codes_, record_, table_, nullptr);
  Enter(window, "mintcove");
  window.show();
  Folder(window)->setText(QString::fromStdString("  " + (images_ / "fw").string() + " "));
  Snap(window, "FarmUploadForm");

  // Declined: nothing at all reaches the printer. The question names the
  // folder and both images, as the printer picks one only later.
  prompts_.answers = {false};
  Button(window, "Button_Update")->click();
  ASSERT_TRUE(ui_test::WaitFor([&] { return !prompts_.asked.empty() && !window.busy(); }));
  EXPECT_EQ(model_.ActiveSlot(), slot);
  EXPECT_TRUE(model_.ReceivedCommands().empty());
  EXPECT_EQ(link_.opens(), 0);
  ASSERT_EQ(prompts_.asked.size(), 1u);
  const std::string& question = prompts_.asked[0].text;
  EXPECT_NE(question.find("「" + (images_ / "fw").string() + "」"), std::string::npos) << question;
  EXPECT_NE(question.find("「PLM730K_FlashA.bin」"), std::string::npos) << question;
  EXPECT_NE(question.find("「PLM730K_FlashB.bin」"), std::string::npos) << question;
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(codes_asked_, 0);

  // Yes, but a wrong access code: still nothing goes out, and no message.
  prompts_.Clear();
  prompts_.answers = {true};
  Enter(window, "4927");
  Button(window, "Button_Update")->click();
  ASSERT_TRUE(ui_test::WaitFor([&] { return codes_asked_ == 1 && !window.busy(); }));
  EXPECT_TRUE(model_.ReceivedCommands().empty());
  EXPECT_TRUE(prompts_.shown.empty());

  // Yes and the detail access code: the image the printer asks for goes out
  // without a second question.
  prompts_.Clear();
  prompts_.answers = {true};
  Enter(window, "mintcove");
  ASSERT_TRUE(Update(window));
  EXPECT_EQ(codes_asked_, 2);
  EXPECT_EQ(prompts_.asked.size(), 1u);
  EXPECT_TRUE(StartRequested());
  EXPECT_NE(model_.ActiveSlot(), slot);
  const Message sent{"送信結果", "プログラムデータの送出が正常に終了しました。",
                     Icon::kInformation};
  EXPECT_EQ(prompts_.shown, std::vector<Message>{sent});
  EXPECT_EQ(window.progress(), nullptr);  // closed with the end
  EXPECT_TRUE(Button(window, "Button_Cancel")->isEnabled());
}

// The progress window, with its warning not to switch the printer off,
// stays until the image is out: Escape and its close box do nothing.
TEST_F(FirmwareWindow, ProgressWindowStaysWhileTheImageGoesOut) {
  images_.Write("fw/PLM730K_FlashA.bin", std::string(3000, 'a'));
  images_.Write("fw/PLM730K_FlashB.bin", std::string(3000, 'b'));
  Fault("late=60,on=program,times=1");
  ui::FarmUploadForm window(link_, prompts_, codes_, record_, table_, nullptr);
  Enter(window, "mintcove");
  window.show();
  Folder(window)->setText(QString::fromStdString((images_ / "fw").string()));
  prompts_.answers = {true};
  int done = 0;
  QObject::connect(&window, &ui::FarmUploadForm::updateDone, [&] { ++done; });
  Button(window, "Button_Update")->click();
  ASSERT_TRUE(ui_test::WaitFor(
      [&] { return window.progress() != nullptr && window.progress()->isVisible(); }));
  QPointer<QProgressDialog> progress = window.progress();
  QTest::keyClick(progress, Qt::Key_Escape);
  EXPECT_TRUE(progress->isVisible());
  progress->close();
  EXPECT_TRUE(progress->isVisible());
  EXPECT_FALSE(progress->wasCanceled());
  EXPECT_EQ(done, 0);
  ASSERT_TRUE(ui_test::WaitFor([&] { return done > 0 && !window.busy(); }));
  EXPECT_EQ(window.progress(), nullptr);
}

TEST_F(FirmwareWindow, RefusalsOfThePrinter) {
  images_.Write("fw/PLM730K_FlashA.bin", std::string(100, 'a'));
  images_.Write("fw/PLM730K_FlashB.bin", std::string(100, 'b'));
  struct Case {
    const char* fault;
    Message message;
  } cases[] = {
      {"start-status=0", Error("開始要求の結果がNGです。")},
      {"silent,on=start", Error("開始要求コマンドの送受信に失敗しました。")},
      {"program-status=1", Error("プログラムデータ送出コマンド結果がNGです。")},
      {"silent,on=program", Error("プログラムデータ送出コマンドの送受信に失敗しました。")},
  };
  ui::FarmUploadForm window(link_, prompts_, codes_, record_, table_, nullptr);
  Enter(window, "mintcove");
  window.show();
  Folder(window)->setText(QString::fromStdString((images_ / "fw").string()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    model_.ClearFaults();
    Fault(c.fault);
    prompts_.Clear();
    prompts_.answers = {true};
    ASSERT_TRUE(Update(window));
    EXPECT_EQ(prompts_.shown, std::vector<Message>{c.message});
  }
}

TEST_F(FirmwareWindow, OffersToSendBackSettingsTheUpdateChanged) {
  images_.Write("fw/PLM730K_FlashA.bin", std::string(100, 'a'));
  images_.Write("fw/PLM730K_FlashB.bin", std::string(100, 'b'));
  const std::string before = model_.MainCommand();
  // The read after the update finds other values (that one read only: the
  // send back reads the settings again to check them).
  Fault("clamp,on=settings,at=2,times=1");
  ui::FarmUploadForm window(link_, prompts_, codes_, record_, table_, nullptr);
  Enter(window, "mintcove");
  window.show();
  Folder(window)->setText(QString::fromStdString((images_ / "fw").string()));
  prompts_.answers = {true, true};
  ASSERT_TRUE(Update(window));
  ASSERT_EQ(prompts_.asked.size(), 2u);
  EXPECT_EQ(prompts_.asked[1].text,
            "ファームウェア更新によりプリンターの設定が変わりました。\n"
            "更新前の設定をプリンターに送信しますか？");
  ASSERT_TRUE(ui_test::WaitFor([&] { return prompts_.shown.size() == 2u && !window.busy(); }));
  EXPECT_EQ(prompts_.shown[1].text, "データの送信が正常に終了しました。");
}

TEST_F(FirmwareWindow, DropTakesTheFolderOfAFile) {
  images_.Write("fw/PLM730K_FlashA.bin", "a");
  ui::FarmUploadForm window(link_, prompts_, codes_, record_, table_, nullptr);
  Enter(window, "mintcove");
  window.FileName_DragDrop({QString::fromStdString((images_ / "fw/PLM730K_FlashA.bin").string())});
  EXPECT_EQ(Folder(window)->text().toStdString(), (images_ / "fw").string());
  window.FileName_DragDrop({QString::fromStdString((images_ / "fw").string())});
  EXPECT_EQ(Folder(window)->text().toStdString(), (images_ / "fw").string());
  window.FileName_DragDrop({QString::fromStdString((images_ / "nothing").string())});
  EXPECT_TRUE(Folder(window)->text().isEmpty());
  EXPECT_FALSE(window.FileName_DragEnter(false));
}

// --- log --------------------------------------------------------------------------

TEST_F(ServiceWindows, LogRetrievalOnAWorkerWithItsWaitWindow) {
  testing_support::ScratchFolder desktop("desktop");
  QWidget owner;
  QPushButton log_button(&owner);
  owner.show();
  ui::LogRetrieval log(link_, prompts_, &owner);
  log.SetFolder(desktop.path());
  log.SetControls({&log_button});
  int finished = 0;
  QObject::connect(&log, &ui::LogRetrieval::finished, [&] { ++finished; });
  ASSERT_TRUE(log.Start(ModelLink::kQueue));
  ASSERT_NE(log.Glwf(), nullptr);
  EXPECT_TRUE(log.Glwf()->isVisible());
  EXPECT_EQ(log.Glwf()->windowTitle(), QStringLiteral("ログ取得中・・・"));
  EXPECT_EQ(log.Glwf()->width(), 224);
  ExpectAccessibleNames(*log.Glwf());
  Snap(*log.Glwf(), "GetLogWaitForm");
  EXPECT_FALSE(log_button.isEnabled());
  EXPECT_FALSE(log.Start(ModelLink::kQueue));  // one at a time
  const QPointer<ui::GetLogWaitForm> wait = log.Glwf();
  ASSERT_TRUE(ui_test::WaitFor([&] { return finished == 1; }));
  EXPECT_EQ(log.Glwf(), nullptr);
  EXPECT_TRUE(wait == nullptr || !wait->isVisible());
  EXPECT_TRUE(ui_test::WaitFor([&] { return wait == nullptr; }));
  EXPECT_TRUE(log_button.isEnabled());
  EXPECT_TRUE(prompts_.shown.empty());
  ASSERT_TRUE(log.outcome()->file.has_value());
  EXPECT_EQ(log.outcome()->file->extension(), ".log");
  EXPECT_EQ(platform::ReadFile(*log.outcome()->file).value(), model_.LogText());

  struct Case {
    const char* fault;
    const char* printer;
    Message message;
  } cases[] = {
      {"header,on=log,at=2", ModelLink::kQueue, kBadFormat},
      {"length,on=log", ModelLink::kQueue, kBadFormat},
      {"silent,on=log,at=3", ModelLink::kQueue, kReceiveFailed},
      {"", "（未選択）", kNotSelected},
      {"", "***未登録***", Error("プリンターが未登録です。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.text);
    model_.ClearFaults();
    if (*c.fault != '\0') Fault(c.fault);
    prompts_.Clear();
    ASSERT_TRUE(log.Start(c.printer));
    ASSERT_TRUE(ui_test::WaitFor([&] { return !log.busy() && log.Glwf() == nullptr; }));
    EXPECT_EQ(prompts_.shown, std::vector<Message>{c.message});
    EXPECT_EQ(prompts_.owners[0], &owner);
    // A failed retrieval leaves no file.
    EXPECT_FALSE(log.outcome()->file.has_value());
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(desktop.path())) {
    EXPECT_EQ(entry.path().extension(), ".log") << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

// The wait window's "キャンセル", by mouse or by keyboard, stops a log that
// would never end: silently, at once, without a file.
TEST_F(ServiceWindows, WaitWindowCancelsTheRetrieval) {
  testing_support::ScratchFolder desktop("desktop");
  Fault("endless,on=log");
  QWidget owner;
  QPushButton log_button(&owner);
  owner.show();
  ui::LogRetrieval log(link_, prompts_, &owner);
  log.SetFolder(desktop.path());
  log.SetControls({&log_button});
  // Counts the chunks as they come (asked before each request).
  std::atomic<int> chunks{0};
  printer_link::LogOptions options;
  options.cancelled = [&chunks] {
    ++chunks;
    return false;
  };
  log.SetOptions(options);
  for (const bool keyboard : {false, true}) {
    SCOPED_TRACE(keyboard ? "Escape" : "click");
    ASSERT_TRUE(log.Start(ModelLink::kQueue));
    ui::GetLogWaitForm* wait = log.Glwf();
    ASSERT_NE(wait, nullptr);
    auto* cancel = wait->findChild<QPushButton*>(QStringLiteral("Button_Cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("キャンセル"));
    chunks = 0;
    ASSERT_TRUE(ui_test::WaitFor([&] { return chunks > 3; }));
    if (keyboard) {
      QTest::keyClick(wait, Qt::Key_Escape);
    } else {
      QTest::mouseClick(cancel, Qt::LeftButton);
    }
    EXPECT_TRUE(wait->cancelling());
    EXPECT_FALSE(cancel->isEnabled());
    ASSERT_TRUE(ui_test::WaitFor([&] { return !log.busy(); }));
    EXPECT_EQ(log.outcome()->result, printer_link::kLogCancelled);
    EXPECT_TRUE(prompts_.shown.empty());
    EXPECT_TRUE(fs::is_empty(desktop.path()));
    EXPECT_TRUE(log_button.isEnabled());
  }
}

// A log retrieval and a counter read at once: the second is refused whole,
// the log arrives untouched.
TEST_F(CounterWindow, LogRetrievalAndCountersNeverInterleave) {
  testing_support::ScratchFolder desktop("desktop");
  ModelLink slow(model_, std::chrono::milliseconds(100));
  // Holds back three answers to the log so that the retrieval still has the link when the counter
  // window opens.
  Fault("late=300,on=log,times=3");
  QWidget owner;
  ui::LogRetrieval log(slow, prompts_, &owner);
  log.SetFolder(desktop.path());
  ASSERT_TRUE(log.Start(ModelLink::kQueue));
  ui::Maintenance2 window(slow, prompts_, codes_, record_, nullptr);
  int done = 0;
  QObject::connect(&window, &ui::Maintenance2::transactionDone, [&] { ++done; });
  window.show();
  // Checked right after show with no wait: the busy link is noticed on the window thread, and no
  // worker is needed to refuse.
  EXPECT_EQ(prompts_.shown,
            std::vector<Message>{
                Error("他の処理がプリンターと通信中です。\n終了してから再度実行してください。")});
  EXPECT_EQ(Text(window, "Cut_Counter"), "0");
  // The delayed answers make this retrieval long, hence the wider limit of 20 s.
  ASSERT_TRUE(ui_test::WaitFor([&] { return !log.busy(); }, std::chrono::seconds(20)));
  EXPECT_EQ(platform::ReadFile(*log.outcome()->file).value(), model_.LogText());
  // With nullptr nothing is reset: once the link is free the same window reads the counters, and
  // the 789 from SetUp appears.
  window.Transaction(nullptr);
  ASSERT_TRUE(Settled(window, done, 1));
  EXPECT_EQ(Text(window, "Cut_Counter"), "789");
}

}  // namespace
