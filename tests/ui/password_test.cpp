// The access code entry dialog and the stored access codes, with the real
// dialog offscreen and real hashes in a private tool settings file.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "platform/profile.h"
#include "protocol/access_codes.h"
#include "ui/service/PasswordForm.h"
#include "ui/service/access_gate.h"

using protocol::AccessCodeKind;
using protocol::AccessCodes;

namespace {

// Types `entered` and presses `key` (Enter, or Escape) or clicks a button.
int RunDialog(ui::AccessGate& gate, const QString& entered, const QString& how) {
  ui::PasswordForm form(gate, nullptr);
  form.show();
  auto* edit = form.findChild<QLineEdit*>(QStringLiteral("TextBox_Password"));
  QTest::keyClicks(edit, entered);
  if (how == QStringLiteral("Enter")) {
    QTest::keyClick(edit, Qt::Key_Return);
  } else if (how == QStringLiteral("Escape")) {
    QTest::keyClick(edit, Qt::Key_Escape);
  } else {
    form.findChild<QPushButton*>(how)->click();
  }
  // The event loop has to run until the dialog has hidden itself, for up to 10 s. A dialog still
  // open then gives -1, which matches neither 1 (accepted) nor 0 (refused or cancelled), so a hang
  // fails the row.
  if (!QTest::qWaitFor([&] { return !form.isVisible(); }, 10000)) return -1;
  return form.result();
}

}  // namespace

// Qt Test runs the private slots as tests, calls init before each of them and before each data
// row, and takes the rows of factoryCodes from factoryCodes_data.
class PasswordTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder_;
  QString file() const { return folder_.filePath(QStringLiteral("SettingTool.dat")); }

 private slots:
  // The tests share one path, so a code set by one of them would replace the factory code in the
  // next. Removing a file that is not there just returns false, which is ignored.
  void init() { QFile::remove(file()); }

  void layout() {
    AccessCodes codes(file().toStdString());
    ui::AccessGate gate(codes, AccessCodeKind::kDetail);
    ui::PasswordForm form(gate, nullptr);
    QCOMPARE(form.windowTitle(), QStringLiteral("パスワード"));
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("TextBox_Password"));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(edit->maxLength(), 20);
    QVERIFY(!edit->accessibleName().isEmpty());
    QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("Button_OK"))->text(),
             QStringLiteral("OK"));
    QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("Button_CANCEL"))->text(),
             QStringLiteral("CANCEL"));
  }

  // The rows must stream their values in the order of these columns. The kind travels as an int,
  // which needs no metatype registration, and is cast back in factoryCodes.
  void factoryCodes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    const int detail = static_cast<int>(AccessCodeKind::kDetail);
    const int counter = static_cast<int>(AccessCodeKind::kCounter);
    QTest::newRow("detail code, OK") << detail << "mintcove"
                                     << "Button_OK" << 1;
    QTest::newRow("detail code, Enter") << detail << "mintcove"
                                        << "Enter" << 1;
    QTest::newRow("counter code") << counter << "4927"
                                  << "Button_OK" << 1;
    QTest::newRow("the other function's code") << counter << "mintcove"
                                               << "Button_OK" << 0;
    // Codes are compared as typed: nothing trims the blank, and the row below shows that case is
    // not folded either.
    QTest::newRow("trailing blank") << detail << "mintcove "
                                    << "Button_OK" << 0;
    QTest::newRow("letter case counts") << detail << "MintCove"
                                        << "Enter" << 0;
    QTest::newRow("empty") << detail << ""
                           << "Button_OK" << 0;
    QTest::newRow("right code, CANCEL") << detail << "mintcove"
                                        << "Button_CANCEL" << 0;
    QTest::newRow("right code, Escape") << detail << "mintcove"
                                        << "Escape" << 0;
  }
  void factoryCodes() {
    QFETCH(int, kind);
    QFETCH(QString, entered);
    QFETCH(QString, how);
    QFETCH(int, result);
    AccessCodes codes(file().toStdString());
    ui::AccessGate gate(codes, static_cast<AccessCodeKind>(kind));
    // A zero wait whatever the number of failures, so that no row depends on the real back-off.
    gate.delay = [](int) { return std::chrono::milliseconds(0); };
    QCOMPARE(RunDialog(gate, entered, how), result);
  }

  void changedCodeIsStoredAsHashOnly() {
    AccessCodes codes(file().toStdString());
    QVERIFY(codes.Set(AccessCodeKind::kDetail, "新しいコード12").ok());
    const std::string text = platform::ReadFile(file().toStdString()).value();
    // The whole file is searched, so the clear text may not turn up under another key or in a
    // remark either. The second search looks for the prefix of an encoded Argon2id hash.
    QVERIFY(text.find("新しいコード12") == std::string::npos);
    QVERIFY(text.find("$argon2id$") != std::string::npos);
    QVERIFY(codes.Check(AccessCodeKind::kDetail, "新しいコード12"));
    QVERIFY(!codes.Check(AccessCodeKind::kDetail, "mintcove"));
    // The other code keeps its factory value.
    QVERIFY(codes.Check(AccessCodeKind::kCounter, "4927"));
  }

  void newCodeRules() {
    AccessCodes codes(file().toStdString());
    QCOMPARE(codes.Set(AccessCodeKind::kCounter, "").error().code, platform::Errc::kInvalidInput);
    // The limit counts characters, not bytes: these twenty full-width digits take 60 bytes in
    // UTF-8 and pass, while the 21 ASCII digits below are too long.
    QVERIFY(codes.Set(AccessCodeKind::kCounter, "１２３４５６７８９０１２３４５６７８９０").ok());
    QCOMPARE(codes.Set(AccessCodeKind::kCounter, "123456789012345678901").error().code,
             platform::Errc::kTooLong);
    QCOMPARE(codes.Set(AccessCodeKind::kCounter, "ab\ncd").error().code,
             platform::Errc::kInvalidInput);
  }

  void storedValueThatIsNoHashRefusesAll() {
    // A code written into the file by hand must not become a clear-text code,
    // nor bring the factory code back.
    QVERIFY(platform::WriteProfileString(file().toStdString(), "AccessCode", "Counter", "1111"));
    AccessCodes codes(file().toStdString());
    QVERIFY(!codes.Check(AccessCodeKind::kCounter, "1111"));
    // The factory code stands in only while nothing is stored. An entry that cannot be read as a
    // hash still counts as stored, so this kind refuses both codes.
    QVERIFY(!codes.Check(AccessCodeKind::kCounter, "4927"));
  }

  void wrongCodesMakeTheNextTryWait() {
    // The wait doubles from one second and stops at eight: 1000, 2000, then 8000 ms for the fourth
    // failure. Fifty failures still give 8000, so the doubling must be capped before it can
    // overflow.
    QCOMPARE(protocol::AccessDelay(0).count(), 0);
    QCOMPARE(protocol::AccessDelay(1).count(), 1000);
    QCOMPARE(protocol::AccessDelay(2).count(), 2000);
    QCOMPARE(protocol::AccessDelay(4).count(), 8000);
    QCOMPARE(protocol::AccessDelay(50).count(), 8000);
    AccessCodes codes(file().toStdString());
    ui::AccessGate gate(codes, AccessCodeKind::kDetail);
    QVERIFY(!gate.Check("wrong"));
    QCOMPARE(gate.failures(), 1);
    // One failure gives 1000 ms. The check accepts anything above 500, which leaves room for the
    // time that passes between the failure and this line.
    QVERIFY(gate.RemainingDelay().count() > 500);
    gate.delay = [](int) { return std::chrono::milliseconds(0); };
    QVERIFY(!gate.Check("wrong"));
    QVERIFY(gate.Check("mintcove"));  // waited out the first delay
    // A right code clears the count and the wait together, so the next user of the gate starts
    // without delay.
    QCOMPARE(gate.failures(), 0);
    QCOMPARE(gate.RemainingDelay().count(), 0);
  }

  void entryLongerThanTwentyIsCut() {
    // 21 characters typed: the box keeps 20, so a 21-character code can
    // never be matched, and a 20-character one still can.
    AccessCodes codes(file().toStdString());
    // The stored code is the 20 letters a to t. The dialog gets a to u, its box drops the u, and
    // what remains matches, hence the result 1.
    QVERIFY(codes.Set(AccessCodeKind::kDetail, "abcdefghijklmnopqrst").ok());
    ui::AccessGate gate(codes, AccessCodeKind::kDetail);
    QCOMPARE(RunDialog(gate, QStringLiteral("abcdefghijklmnopqrstu"), QStringLiteral("Enter")), 1);
  }
};

// Supplies main with a QApplication, which the widgets need. The generated moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PasswordTest)
#include "password_test.moc"
