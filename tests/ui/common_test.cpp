// The number box, the real message boxes and the worker runner, with real
// widgets on the offscreen platform.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "support/qt_app.h"
#include "ui/common/number_box.h"
#include "ui/common/prompts.h"
#include "ui/common/worker_runner.h"

using ui::NumberBox;

namespace {

// The box's own text field (QAbstractSpinBox keeps lineEdit() protected).
QLineEdit* Edit(NumberBox* box) { return box->findChild<QLineEdit*>(); }

// A number box in a window, beside a field that takes the focus from it.
struct BoxInWindow {
  QWidget window;
  NumberBox* box = new NumberBox(&window);
  QLineEdit* other = new QLineEdit(&window);
};

class Common : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui_test::EnsureApplication();
    // The boxes must write "." even where the locale writes ",".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
};

TEST_F(Common, TypedValueReachesTheRecord) {
  struct Case {
    const char* name;
    int decimals;
    double minimum, maximum;
    const char* typed;
    float stored;
    const char* shown;
  } cases[] = {
      {"1.5 in 0.0..3.3", 1, 0.0, 3.3, "1.5", 1.5F, "1.5"},
      {"12.3 is the float nearest 12.3", 1, -99.9, 99.9, "12.3", 12.3F, "12.3"},
      {"negative", 1, -99.9, 99.9, "-0.7", -0.7F, "-0.7"},
      {"beyond the bound is refused key by key", 1, 0.0, 3.3, "35", 3.0F, "3.0"},
      {"whole number", 0, 0.0, 999.0, "250", 250.0F, "250"},
      {"a comma is the decimal point, not a separator", 1, 0.0, 9999.9, "2,5", 2.5F, "2.5"},
      {"a comma in a whole number is refused key by key", 0, 0.0, 9999.0, "2,5", 25.0F, "25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxInWindow w;
    w.box->SetFormat(c.minimum, c.maximum, c.decimals == 0 ? 1.0 : 0.1, c.decimals);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    w.box->setFocus();
    QTest::qWait(1);
    QTest::keyClicks(w.box, QString::fromUtf8(c.typed));
    w.other->setFocus();
    EXPECT_FLOAT_EQ(w.box->FloatValue(), c.stored);
    // And back: what GetValue stored shows again unchanged.
    w.box->SetFloatValue(0.0F);
    w.box->SetFloatValue(c.stored);
    EXPECT_EQ(w.box->text(), QString::fromUtf8(c.shown));
  }
}

TEST_F(Common, FloatConversions) {
  // A float shows as the nearest decimal of seven significant digits.
  EXPECT_DOUBLE_EQ(ui::FloatToDecimal(12.3F), 12.3);
  EXPECT_DOUBLE_EQ(ui::FloatToDecimal(-99.9F), -99.9);
  EXPECT_FLOAT_EQ(ui::DecimalToFloat(1.5, 1), 1.5F);
  NumberBox box;
  box.SetFormat(0.0, 3.3, 0.1, 1);
  box.SetFloatValue(3.26F);  // rounded to the box's one decimal
  EXPECT_EQ(box.text(), QStringLiteral("3.3"));
}

TEST_F(Common, FocusAndClickSelectTheWholeText) {
  BoxInWindow w;
  NumberBox* box = w.box;
  box->SetFormat(0, 999, 1, 0);
  box->setValue(123);
  box->move(0, 40);
  w.window.resize(200, 100);
  w.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
  box->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(ui_test::WaitFor([&] { return Edit(box)->selectedText() == QStringLiteral("123"); }))
      << Edit(box)->selectedText().toStdString();
  // Typing replaces the value.
  QTest::keyClicks(box, QStringLiteral("7"));
  EXPECT_EQ(box->text(), QStringLiteral("7"));
  // A click into the text selects it all again.
  w.other->setFocus();
  QTest::mouseClick(Edit(box), Qt::LeftButton, {}, QPoint(3, 5));
  EXPECT_TRUE(ui_test::WaitFor([&] { return Edit(box)->selectedText() == QStringLiteral("7"); }))
      << Edit(box)->selectedText().toStdString();
}

TEST_F(Common, EmptyBecomesZeroOnLeaving) {
  BoxInWindow w;
  w.box->SetFormat(0, 999, 1, 0);
  w.box->setValue(42);
  w.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
  w.box->setFocus();
  Edit(w.box)->clear();
  w.other->setFocus();
  EXPECT_EQ(w.box->text(), QStringLiteral("0"));
  EXPECT_EQ(w.box->IntValue(), 0);
}

TEST_F(Common, RealMessageBoxHasTitleIconAndOneButton) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool found = false;
  QTimer::singleShot(50, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    found = box != nullptr;
    if (!found) return;
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  ui::QtPrompts prompts;
  prompts.Show({"エラー", "データの送信に失敗しました。", ui::Icon::kError}, nullptr);
  ASSERT_TRUE(found) << "no message box was open";
  EXPECT_EQ(title, QStringLiteral("エラー"));
  EXPECT_EQ(text, QStringLiteral("データの送信に失敗しました。"));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, 1);
}

TEST_F(Common, WorkerRunsOffTheWindowThread) {
  QMainWindow window;
  auto* button = new QPushButton(QStringLiteral("送信"), &window);
  auto* other = new QPushButton(QStringLiteral("受信"), &window);
  other->setEnabled(false);
  window.show();
  ui::WorkerRunner runner(&window);
  runner.SetControls({button, other});

  std::atomic<bool> release{false};
  std::thread::id worker_thread;
  std::thread::id done_thread;
  int result = 0;
  ASSERT_TRUE(runner.Run<int>(
      QStringLiteral("受信中…"),
      [&] {
        worker_thread = std::this_thread::get_id();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 7;
      },
      [&](int value) {
        done_thread = std::this_thread::get_id();
        result = value;
      }));
  // While it runs: the window thread keeps turning, buttons are off, the
  // status line says what is going on, a second workflow is refused.
  QTest::qWait(20);
  EXPECT_TRUE(runner.busy());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("受信中…"));
  ui::WorkerRunner second(&window);
  EXPECT_FALSE(second.Run<int>(
      QString(), [] { return 0; }, [](int) {}));
  release = true;
  ASSERT_TRUE(ui_test::WaitFor([&] { return !runner.busy(); }));
  EXPECT_EQ(result, 7);
  EXPECT_NE(worker_thread, std::this_thread::get_id());
  EXPECT_EQ(done_thread, std::this_thread::get_id());
  // Each control gets back the state it had.
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(other->isEnabled());
  EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
}

TEST_F(Common, WaitBlocksUntilDoneRan) {
  QWidget window;
  ui::WorkerRunner runner(&window);
  bool done = false;
  ASSERT_TRUE(runner.Run<int>(
      QString(),
      [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return 1;
      },
      [&](int) { done = true; }));
  runner.Wait();
  EXPECT_TRUE(done);
  EXPECT_FALSE(ui::WorkerRunner::AnyBusy());
}

// The batch send: every printer on a worker of its own under the one
// guard of the process; two jobs of one printer never at once.
TEST_F(Common, EachPrinterGetsItsOwnWorker) {
  QMainWindow window;
  auto* send = new QPushButton(QStringLiteral("送信"), &window);
  window.show();
  ui::WorkerRunner batch(&window);
  batch.SetControls({send});
  const std::vector<std::string> printers = {"A", "B", "A", "C"};
  std::mutex mutex;
  std::map<std::string, int> running;
  bool overlap = false;
  std::atomic<int> started_b_c{0};
  bool b_c_together = true;
  std::vector<std::string> events;
  bool on_window_thread = true;
  auto note = [&](std::string event) {
    on_window_thread = on_window_thread && QThread::currentThread() == qApp->thread();
    events.push_back(std::move(event));
  };
  ASSERT_TRUE(batch.RunEach<int>(
      QStringLiteral("送信中…"), printers,
      [&](std::size_t i) {
        const std::string& printer = printers[i];
        {
          std::lock_guard lock(mutex);
          overlap = overlap || running[printer] > 0;
          ++running[printer];
        }
        if (printer != "A") {
          // B and C wait for each other: they only both get here in parallel.
          ++started_b_c;
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (started_b_c < 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          std::lock_guard lock(mutex);
          b_c_together = b_c_together && started_b_c == 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(mutex);
        --running[printer];
        return static_cast<int>(i) * 10;
      },
      [&](std::size_t i) { note("start " + std::to_string(i)); },
      [&](std::size_t i, int result) {
        note("end " + std::to_string(i) + " " + std::to_string(result));
      },
      [&] { note("done"); }));
  EXPECT_TRUE(ui::WorkerRunner::AnyBusy());
  EXPECT_FALSE(send->isEnabled());
  ui::WorkerRunner other(&window);
  EXPECT_FALSE(other.Run<int>(
      QString(), [] { return 0; }, [](int) {}));
  ASSERT_TRUE(ui_test::WaitFor([&] { return !batch.busy(); }));

  EXPECT_FALSE(overlap);
  EXPECT_TRUE(b_c_together);
  EXPECT_TRUE(on_window_thread);
  ASSERT_EQ(events.size(), 9U);
  EXPECT_EQ(events.back(), "done");
  for (std::size_t i = 0; i < printers.size(); ++i) {
    const auto start = std::find(events.begin(), events.end(), "start " + std::to_string(i));
    const auto end = std::find(events.begin(), events.end(),
                               "end " + std::to_string(i) + " " + std::to_string(i * 10));
    EXPECT_LT(start, end) << i;
  }
  // The second job of A begins after the first one ended.
  EXPECT_LT(std::find(events.begin(), events.end(), "end 0 0"),
            std::find(events.begin(), events.end(), "start 2"));
  EXPECT_TRUE(send->isEnabled());
  EXPECT_FALSE(ui::WorkerRunner::AnyBusy());
}

// The printer list's work: beside printer work, nothing shown or disabled,
// but one at a time with itself.
TEST_F(Common, QuietWorkRunsBesidePrinterWork) {
  QMainWindow window;
  auto* send = new QPushButton(QStringLiteral("送信"), &window);
  window.show();
  ui::WorkerRunner printer(&window);
  printer.SetControls({send});
  ui::WorkerRunner quiet(&window, ui::RunnerMode::kQuiet);
  std::atomic<bool> release{false};
  auto hold = [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
  };
  int quiet_done = 0;
  ASSERT_TRUE(quiet.Run<int>(QStringLiteral("一覧"), hold, [&](int) { ++quiet_done; }));
  EXPECT_FALSE(ui::WorkerRunner::AnyBusy());
  EXPECT_TRUE(send->isEnabled());
  EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(quiet.Run<int>(QString(), hold, [](int) {}));
  EXPECT_TRUE(printer.Run<int>(QStringLiteral("受信中…"), hold, [](int) {}));
  release = true;
  ASSERT_TRUE(ui_test::WaitFor([&] { return !quiet.busy() && !printer.busy(); }));
  EXPECT_EQ(quiet_done, 1);
  EXPECT_TRUE(send->isEnabled());
}

// Sensor readings: nothing shown while the window is there; a reading its
// window left runs on, drops its result and holds the printer until it
// ends, while the other windows keep their printer buttons disabled.
TEST_F(Common, DetachedWorkHoldsThePrinterUntilItEnds) {
  QMainWindow main;
  auto* send = new QPushButton(QStringLiteral("送信"), &main);
  main.show();
  ui::WorkerRunner printer(&main);
  printer.SetControls({send});
  std::atomic<bool> release{false};
  bool dropped_ran = false;
  {
    QWidget sensors;
    auto* readings = new ui::WorkerRunner(&sensors, ui::RunnerMode::kDetachable);
    ASSERT_TRUE(readings->Run<int>(
        QString(),
        [&] {
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return 1;
        },
        [&](int) { dropped_ran = true; }));
    EXPECT_TRUE(ui::WorkerRunner::AnyBusy());
    EXPECT_TRUE(send->isEnabled());  // attached: nothing shown elsewhere
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }  // the window goes, the reading runs on
  EXPECT_TRUE(ui::WorkerRunner::AnyBusy());
  EXPECT_FALSE(send->isEnabled());
  EXPECT_FALSE(printer.Run<int>(
      QString(), [] { return 0; }, [](int) {}));
  release = true;
  ASSERT_TRUE(ui_test::WaitFor([&] { return !ui::WorkerRunner::AnyBusy(); }));
  EXPECT_TRUE(send->isEnabled());
  EXPECT_FALSE(dropped_ran);
  EXPECT_TRUE(printer.Run<int>(
      QString(), [] { return 0; }, [](int) {}));
  printer.Wait();
}

// The program's end waits for a reading left running.
TEST_F(Common, WaitForDetachedJoinsLeftWork) {
  std::atomic<bool> ended{false};
  {
    QWidget sensors;
    auto* readings = new ui::WorkerRunner(&sensors, ui::RunnerMode::kDetachable);
    ASSERT_TRUE(readings->Run<int>(
        QString(),
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          ended = true;
          return 1;
        },
        [](int) {}));
  }
  ui::WorkerRunner::WaitForDetached();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(ui::WorkerRunner::AnyBusy());
  QTest::qWait(10);  // the queued end finds the work joined
  EXPECT_FALSE(ui::WorkerRunner::AnyBusy());
}

}  // namespace
