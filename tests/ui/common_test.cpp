// The number box, the real message boxes and the worker runner, with real
// widgets on the offscreen platform.
#include <atomic>
#include <thread>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "ui/common/number_box.h"
#include "ui/common/prompts.h"
#include "ui/common/worker_runner.h"

using ui::NumberBox;

namespace {
// The box's own text field (QAbstractSpinBox keeps lineEdit() protected).
QLineEdit* Edit(NumberBox* box) { return box->findChild<QLineEdit*>(); }
}  // namespace

class CommonTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The boxes must write "." even where the locale writes ",".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }

  void typedValueReachesTheRecord_data() {
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<float>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1.5 in 0.0..3.3") << 1 << 0.0 << 3.3 << "1.5" << 1.5F << "1.5";
    QTest::newRow("12.3 is the float nearest 12.3")
        << 1 << -99.9 << 99.9 << "12.3" << 12.3F << "12.3";
    QTest::newRow("negative") << 1 << -99.9 << 99.9 << "-0.7" << -0.7F << "-0.7";
    QTest::newRow("beyond the bound is refused key by key")
        << 1 << 0.0 << 3.3 << "35" << 3.0F << "3.0";
    QTest::newRow("whole number") << 0 << 0.0 << 999.0 << "250" << 250.0F << "250";
    QTest::newRow("a comma is the decimal point, not a separator")
        << 1 << 0.0 << 9999.9 << "2,5" << 2.5F << "2.5";
    QTest::newRow("a comma in a whole number is refused key by key")
        << 0 << 0.0 << 9999.0 << "2,5" << 25.0F << "25";
  }
  void typedValueReachesTheRecord() {
    QFETCH(int, decimals);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, typed);
    QFETCH(float, stored);
    QFETCH(QString, shown);
    QWidget window;
    auto* box = new NumberBox(&window);
    auto* other = new QLineEdit(&window);
    box->SetFormat(minimum, maximum, decimals == 0 ? 1.0 : 0.1, decimals);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->setFocus();
    QTest::qWait(1);
    QTest::keyClicks(box, typed);
    other->setFocus();
    QCOMPARE(box->FloatValue(), stored);
    // And back: what GetValue stored shows again unchanged.
    box->SetFloatValue(0.0F);
    box->SetFloatValue(stored);
    QCOMPARE(box->text(), shown);
  }

  void floatConversions() {
    // A float shows as the nearest decimal of seven significant digits.
    QCOMPARE(ui::FloatToDecimal(12.3F), 12.3);
    QCOMPARE(ui::FloatToDecimal(-99.9F), -99.9);
    QCOMPARE(ui::DecimalToFloat(1.5, 1), 1.5F);
    NumberBox box;
    box.SetFormat(0.0, 3.3, 0.1, 1);
    box.SetFloatValue(3.26F);  // rounded to the box's one decimal
    QCOMPARE(box.text(), QStringLiteral("3.3"));
  }

  void focusAndClickSelectTheWholeText() {
    QWidget window;
    auto* box = new NumberBox(&window);
    auto* other = new QLineEdit(&window);
    box->SetFormat(0, 999, 1, 0);
    box->setValue(123);
    box->move(0, 40);
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(Edit(box)->selectedText(), QStringLiteral("123"));
    // Typing replaces the value.
    QTest::keyClicks(box, QStringLiteral("7"));
    QCOMPARE(box->text(), QStringLiteral("7"));
    // A click into the text selects it all again.
    other->setFocus();
    QTest::mouseClick(Edit(box), Qt::LeftButton, {}, QPoint(3, 5));
    QTRY_COMPARE(Edit(box)->selectedText(), QStringLiteral("7"));
  }

  void emptyBecomesZeroOnLeaving() {
    QWidget window;
    auto* box = new NumberBox(&window);
    auto* other = new QLineEdit(&window);
    box->SetFormat(0, 999, 1, 0);
    box->setValue(42);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->setFocus();
    Edit(box)->clear();
    other->setFocus();
    QCOMPARE(box->text(), QStringLiteral("0"));
    QCOMPARE(box->IntValue(), 0);
  }

  void realMessageBoxHasTitleIconAndOneButton() {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer::singleShot(50, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      box->button(QMessageBox::Ok)->click();
    });
    ui::QtPrompts prompts;
    prompts.Show({"エラー", "データの送信に失敗しました。", ui::Icon::kError}, nullptr);
    QCOMPARE(title, QStringLiteral("エラー"));
    QCOMPARE(text, QStringLiteral("データの送信に失敗しました。"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, 1);
  }

  void workerRunsOffTheWindowThread() {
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
    QVERIFY(runner.Run<int>(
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
    QVERIFY(runner.busy());
    QVERIFY(!button->isEnabled());
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("受信中…"));
    ui::WorkerRunner second(&window);
    QVERIFY(!second.Run<int>(
        QString(), [] { return 0; }, [](int) {}));
    release = true;
    QTRY_VERIFY(!runner.busy());
    QCOMPARE(result, 7);
    QVERIFY(worker_thread != std::this_thread::get_id());
    QCOMPARE(done_thread, std::this_thread::get_id());
    // Each control gets back the state it had.
    QVERIFY(button->isEnabled());
    QVERIFY(!other->isEnabled());
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
  }

  void waitBlocksUntilDoneRan() {
    QWidget window;
    ui::WorkerRunner runner(&window);
    bool done = false;
    QVERIFY(runner.Run<int>(
        QString(),
        [] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          return 1;
        },
        [&](int) { done = true; }));
    runner.Wait();
    QVERIFY(done);
    QVERIFY(!ui::WorkerRunner::AnyBusy());
  }

  // The printer list's work: beside printer work, nothing shown or
  // disabled, but one at a time with itself.
  void quietWorkRunsBesidePrinterWork() {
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
    QVERIFY(quiet.Run<int>(QStringLiteral("一覧"), hold, [&](int) { ++quiet_done; }));
    QVERIFY(!ui::WorkerRunner::AnyBusy());
    QVERIFY(send->isEnabled());
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!quiet.Run<int>(QString(), hold, [](int) {}));
    QVERIFY(printer.Run<int>(QStringLiteral("受信中…"), hold, [](int) {}));
    release = true;
    QTRY_VERIFY(!quiet.busy() && !printer.busy());
    QCOMPARE(quiet_done, 1);
    QVERIFY(send->isEnabled());
  }

  // Sensor readings: nothing shown while the window is there; a reading
  // its window left runs on, drops its result and holds the printer until
  // it ends, while the other windows keep their printer buttons disabled.
  void detachedWorkHoldsThePrinterUntilItEnds() {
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
      QVERIFY(readings->Run<int>(
          QString(),
          [&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
          },
          [&](int) { dropped_ran = true; }));
      QVERIFY(ui::WorkerRunner::AnyBusy());
      QVERIFY(send->isEnabled());  // attached: nothing shown elsewhere
      QVERIFY(QApplication::overrideCursor() == nullptr);
    }  // the window goes, the reading runs on
    QVERIFY(ui::WorkerRunner::AnyBusy());
    QVERIFY(!send->isEnabled());
    QVERIFY(!printer.Run<int>(
        QString(), [] { return 0; }, [](int) {}));
    release = true;
    QTRY_VERIFY(!ui::WorkerRunner::AnyBusy());
    QVERIFY(send->isEnabled());
    QVERIFY(!dropped_ran);
    QVERIFY(printer.Run<int>(
        QString(), [] { return 0; }, [](int) {}));
    printer.Wait();
  }

  // The program's end waits for a reading left running.
  void waitForDetachedJoinsLeftWork() {
    std::atomic<bool> ended{false};
    {
      QWidget sensors;
      auto* readings = new ui::WorkerRunner(&sensors, ui::RunnerMode::kDetachable);
      QVERIFY(readings->Run<int>(
          QString(),
          [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ended = true;
            return 1;
          },
          [](int) {}));
    }
    ui::WorkerRunner::WaitForDetached();
    QVERIFY(ended);
    QVERIFY(!ui::WorkerRunner::AnyBusy());
    QTest::qWait(10);  // the queued end finds the work joined
    QVERIFY(!ui::WorkerRunner::AnyBusy());
  }
};

QTEST_MAIN(CommonTest)
#include "common_test.moc"
