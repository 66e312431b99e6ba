// The access code entry dialog and the stored access codes, with the real
// dialog offscreen and real hashes in a private store.
#include <sys/stat.h>

#include <QFile>
#include <QLabel>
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
using Outcome = protocol::AccessTry::Outcome;
using std::chrono::milliseconds;

namespace {

milliseconds NoDelay(int) { return milliseconds(0); }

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
  if (!QTest::qWaitFor([&] { return !form.isVisible(); }, 10000)) return -1;
  return form.result();
}

}  // namespace

class PasswordTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder_;
  QString file() const { return folder_.filePath(QStringLiteral("AccessCode.dat")); }
  std::string store() const { return file().toStdString(); }

 private slots:
  void init() {
    QFile::remove(file());
    for (const char* name : {"AccessCode-Detail.tries", "AccessCode-Counter.tries"}) {
      QFile::remove(folder_.filePath(QString::fromLatin1(name)));
    }
  }

  void layout() {
    AccessCodes codes(store());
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
    auto* wait = form.findChild<QLabel*>(QStringLiteral("Label_Wait"));
    QVERIFY(wait->isHidden());  // no wrong code yet
    QVERIFY(!wait->accessibleName().isEmpty());
  }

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
    AccessCodes codes(store());
    ui::AccessGate gate(codes, static_cast<AccessCodeKind>(kind));
    gate.delay = NoDelay;
    QCOMPARE(RunDialog(gate, entered, how), result);
  }

  void changedCodeIsStoredAsHashOnly() {
    AccessCodes codes(store());
    QVERIFY(codes.Set(AccessCodeKind::kDetail, "新しいコード12").ok());
    const std::string text = platform::ReadFile(store()).value();
    QVERIFY(text.find("新しいコード12") == std::string::npos);
    QVERIFY(text.find("$argon2id$") != std::string::npos);
    QVERIFY(codes.Matches(AccessCodeKind::kDetail, "新しいコード12"));
    QVERIFY(!codes.Matches(AccessCodeKind::kDetail, "mintcove"));
    // The other code keeps its factory value.
    QVERIFY(codes.Matches(AccessCodeKind::kCounter, "4927"));
    // Only its owner may read the hashes of a built tree's store.
    struct stat info {};
    QCOMPARE(stat(store().c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600U);
  }

  void newCodeRules() {
    AccessCodes codes(store());
    QCOMPARE(codes.Set(AccessCodeKind::kCounter, "").error().code, platform::Errc::kInvalidInput);
    QVERIFY(codes.Set(AccessCodeKind::kCounter, "１２３４５６７８９０１２３４５６７８９０").ok());
    QCOMPARE(codes.Set(AccessCodeKind::kCounter, "123456789012345678901").error().code,
             platform::Errc::kTooLong);
    QCOMPARE(codes.Set(AccessCodeKind::kCounter, "ab\ncd").error().code,
             platform::Errc::kInvalidInput);
  }

  // A value written into the store by hand must not become a clear-text
  // code, and neither an empty nor a doubled one brings the factory code
  // back.
  void storedValueThatIsNoSingleHashRefusesAll_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("clear text") << QStringLiteral("Counter=1111");
    QTest::newRow("empty") << QStringLiteral("Counter=");
    QTest::newRow("twice, empty") << QStringLiteral("Counter=\nCounter=");
    QTest::newRow("twice, the factory hash")
        << QStringLiteral("Counter=%1\n[AccessCode]\nCounter=%1");
  }
  void storedValueThatIsNoSingleHashRefusesAll() {
    QFETCH(QString, text);
    AccessCodes codes(store());
    // The factory hash, as a second copy would plant it.
    QVERIFY(codes.Set(AccessCodeKind::kCounter, "4927").ok());
    const std::string hash = platform::GetProfileString(store(), "AccessCode", "Counter", "", 200);
    QFile out(file());
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write((QStringLiteral("[AccessCode]\n") + text.arg(QString::fromStdString(hash)) +
               QStringLiteral("\n"))
                  .toUtf8());
    out.close();
    QVERIFY(!codes.Matches(AccessCodeKind::kCounter, "1111"));
    QVERIFY(!codes.Matches(AccessCodeKind::kCounter, "4927"));
    QVERIFY(codes.Matches(AccessCodeKind::kDetail, "mintcove"));  // the other is untouched
  }

  void delayGrowsToAMinute() {
    const std::pair<int, long> cases[] = {{0, 0},     {1, 1000},  {2, 2000},  {4, 8000},
                                          {6, 32000}, {7, 60000}, {50, 60000}};
    for (const auto& [failures, ms] : cases) QCOMPARE(protocol::AccessDelay(failures).count(), ms);
  }

  // Two objects on one store and folder stand for two programs of the user:
  // the wait after a wrong code in one holds for the other.
  void wrongCodesMakeEveryTryWait() {
    const AccessCodes first(store());
    const AccessCodes second(store());
    QCOMPARE(first.Try(AccessCodeKind::kDetail, "wrong").outcome, Outcome::kWrong);
    QCOMPARE(second.Failures(AccessCodeKind::kDetail), 1);
    QVERIFY(second.RemainingDelay(AccessCodeKind::kDetail).count() > 500);
    const protocol::AccessTry refused = second.Try(AccessCodeKind::kDetail, "mintcove");
    QCOMPARE(refused.outcome, Outcome::kWait);
    QVERIFY(refused.wait.count() > 500);
    QCOMPARE(second.Failures(AccessCodeKind::kDetail), 1);  // not counted: not tried
    // The other function's code has a wait of its own.
    QCOMPARE(second.Try(AccessCodeKind::kCounter, "4927").outcome, Outcome::kMatched);
    QVERIFY(second.Check(AccessCodeKind::kDetail, "mintcove"));  // waited out the second
    QCOMPARE(first.Failures(AccessCodeKind::kDetail), 0);
    QCOMPARE(first.RemainingDelay(AccessCodeKind::kDetail).count(), 0);
  }

  // A record that cannot be kept refuses the try rather than let it go
  // uncounted.
  void triesThatCannotBeRecordedAreRefused() {
    const AccessCodes codes(store(), folder_.filePath(QStringLiteral("missing")).toStdString());
    const protocol::AccessTry result = codes.Try(AccessCodeKind::kDetail, "mintcove");
    QCOMPARE(result.outcome, Outcome::kNotRecorded);
    QVERIFY(!result.detail.empty());
    ui::AccessGate gate(codes, AccessCodeKind::kDetail);
    ui::PasswordForm form(gate, nullptr);
    form.show();
    QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("TextBox_Password")),
                     QStringLiteral("mintcove"));
    form.findChild<QPushButton*>(QStringLiteral("Button_OK"))->click();
    auto* label = form.findChild<QLabel*>(QStringLiteral("Label_Wait"));
    QVERIFY(QTest::qWaitFor([&] { return label->isVisible(); }, 10000));
    QCOMPARE(label->text(),
             QStringLiteral("入力の記録ができないため、パスワードを確認できません。"));
    QVERIFY(form.isVisible());
    form.findChild<QPushButton*>(QStringLiteral("Button_CANCEL"))->click();
    QCOMPARE(form.result(), 0);
  }

  // The dialog shows the wait a wrong code left (in any program), counts it
  // down, and CANCEL or Escape end it without trying the code.
  void dialogShowsTheWaitAndCancelEndsIt() {
    const AccessCodes codes(store());
    auto minute = [](int failures) { return failures > 0 ? milliseconds(60000) : milliseconds(0); };
    QCOMPARE(codes.Try(AccessCodeKind::kDetail, "wrong", minute).outcome, Outcome::kWrong);
    ui::AccessGate gate(codes, AccessCodeKind::kDetail);
    gate.delay = minute;
    ui::PasswordForm form(gate, nullptr);
    form.show();
    auto* label = form.findChild<QLabel*>(QStringLiteral("Label_Wait"));
    QVERIFY(label->isVisible());
    QVERIFY2(label->text().contains(QStringLiteral("あと60秒お待ちください")) ||
                 label->text().contains(QStringLiteral("あと59秒お待ちください")),
             qPrintable(label->text()));
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("TextBox_Password"));
    QTest::keyClicks(edit, QStringLiteral("mintcove"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::qWait(300);
    QVERIFY(form.isVisible());  // still waiting
    QVERIFY(form.findChild<QPushButton*>(QStringLiteral("Button_CANCEL"))->isEnabled());
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), 0);
    QCOMPARE(codes.Failures(AccessCodeKind::kDetail), 1);  // the code was not tried
  }

  void codeEnteredDuringTheWaitIsCheckedAfterIt() {
    const AccessCodes codes(store());
    auto short_wait = [](int failures) { return milliseconds(failures > 0 ? 400 : 0); };
    QCOMPARE(codes.Try(AccessCodeKind::kDetail, "wrong", short_wait).outcome, Outcome::kWrong);
    ui::AccessGate gate(codes, AccessCodeKind::kDetail);
    gate.delay = short_wait;
    QCOMPARE(RunDialog(gate, QStringLiteral("mintcove"), QStringLiteral("Enter")), 1);
    QCOMPARE(codes.Failures(AccessCodeKind::kDetail), 0);
  }

  void entryLongerThanTwentyIsCut() {
    // 21 characters typed: the box keeps 20, so a 21-character code can
    // never be matched, and a 20-character one still can.
    AccessCodes codes(store());
    QVERIFY(codes.Set(AccessCodeKind::kDetail, "abcdefghijklmnopqrst").ok());
    ui::AccessGate gate(codes, AccessCodeKind::kDetail);
    QCOMPARE(RunDialog(gate, QStringLiteral("abcdefghijklmnopqrstu"), QStringLiteral("Enter")), 1);
  }
};

QTEST_MAIN(PasswordTest)
#include "password_test.moc"
