// The access code entry dialog and the stored access codes, with the real
// dialog offscreen and real hashes in a private store.
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/profile.h"
#include "protocol/access_codes.h"
#include "support/qt_app.h"
#include "tests/support/scratch_folder.h"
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
  // The event loop has to run until the dialog has hidden itself, for up to 10 s. A dialog still
  // open then gives -1, which matches neither 1 (accepted) nor 0 (refused or cancelled), so a hang
  // fails the row.
  if (!QTest::qWaitFor([&] { return !form.isVisible(); }, 10000)) return -1;
  return form.result();
}

class Password : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::EnsureApplication(); }

  QString file() const { return QString::fromStdString((folder_ / "AccessCode.dat").string()); }
  std::string store() const { return file().toStdString(); }
  // No store and no tries recorded, as before the first case.
  void Clear() const {
    for (const char* name :
         {"AccessCode.dat", "AccessCode-Detail.tries", "AccessCode-Counter.tries"}) {
      std::filesystem::remove(folder_ / name);
    }
  }

  testing_support::ScratchFolder folder_{"password_test"};
};

TEST_F(Password, Layout) {
  AccessCodes codes(store());
  ui::AccessGate gate(codes, AccessCodeKind::kDetail);
  ui::PasswordForm form(gate, nullptr);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("パスワード"));
  auto* edit = form.findChild<QLineEdit*>(QStringLiteral("TextBox_Password"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->maxLength(), 20);
  EXPECT_FALSE(edit->accessibleName().isEmpty());
  EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("Button_OK"))->text(),
            QStringLiteral("OK"));
  EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("Button_CANCEL"))->text(),
            QStringLiteral("CANCEL"));
  auto* wait = form.findChild<QLabel*>(QStringLiteral("Label_Wait"));
  ASSERT_NE(wait, nullptr);
  EXPECT_TRUE(wait->isHidden());  // no wrong code yet
  EXPECT_FALSE(wait->accessibleName().isEmpty());
}

TEST_F(Password, FactoryCodes) {
  struct Case {
    const char* name;
    AccessCodeKind kind;
    const char* entered;
    const char* how;
    int result;
  } cases[] = {
      {"detail code, OK", AccessCodeKind::kDetail, "mintcove", "Button_OK", 1},
      {"detail code, Enter", AccessCodeKind::kDetail, "mintcove", "Enter", 1},
      {"counter code", AccessCodeKind::kCounter, "4927", "Button_OK", 1},
      {"the other function's code", AccessCodeKind::kCounter, "mintcove", "Button_OK", 0},
      {"trailing blank", AccessCodeKind::kDetail, "mintcove ", "Button_OK", 0},
      {"letter case counts", AccessCodeKind::kDetail, "MintCove", "Enter", 0},
      {"empty", AccessCodeKind::kDetail, "", "Button_OK", 0},
      {"right code, CANCEL", AccessCodeKind::kDetail, "mintcove", "Button_CANCEL", 0},
      {"right code, Escape", AccessCodeKind::kDetail, "mintcove", "Escape", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    AccessCodes codes(store());
    ui::AccessGate gate(codes, c.kind);
    gate.delay = NoDelay;
    EXPECT_EQ(RunDialog(gate, QString::fromUtf8(c.entered), QString::fromUtf8(c.how)), c.result);
  }
}

TEST_F(Password, ChangedCodeIsStoredAsHashOnly) {
  AccessCodes codes(store());
  ASSERT_TRUE(codes.Set(AccessCodeKind::kDetail, "新しいコード12").ok());
  const std::string text = platform::ReadFile(store()).value();
  EXPECT_EQ(text.find("新しいコード12"), std::string::npos);
  EXPECT_NE(text.find("$argon2id$"), std::string::npos);
  EXPECT_TRUE(codes.Matches(AccessCodeKind::kDetail, "新しいコード12"));
  EXPECT_FALSE(codes.Matches(AccessCodeKind::kDetail, "mintcove"));
  // The other code keeps its factory value.
  EXPECT_TRUE(codes.Matches(AccessCodeKind::kCounter, "4927"));
  // Only its owner may read the hashes of a built tree's store.
  struct stat info {};
  ASSERT_EQ(stat(store().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(Password, NewCodeRules) {
  AccessCodes codes(store());
  EXPECT_EQ(codes.Set(AccessCodeKind::kCounter, "").error().code, platform::Errc::kInvalidInput);
  EXPECT_TRUE(codes.Set(AccessCodeKind::kCounter, "１２３４５６７８９０１２３４５６７８９０").ok());
  EXPECT_EQ(codes.Set(AccessCodeKind::kCounter, "123456789012345678901").error().code,
            platform::Errc::kTooLong);
  EXPECT_EQ(codes.Set(AccessCodeKind::kCounter, "ab\ncd").error().code,
            platform::Errc::kInvalidInput);
}

// A value written into the store by hand must not become a clear-text
// code, and neither an empty nor a doubled one brings the factory code
// back.
TEST_F(Password, StoredValueThatIsNoSingleHashRefusesAll) {
  struct Case {
    const char* name;
    QString text;
  } cases[] = {
      {"clear text", QStringLiteral("Counter=1111")},
      {"empty", QStringLiteral("Counter=")},
      {"twice, empty", QStringLiteral("Counter=\nCounter=")},
      {"twice, the factory hash", QStringLiteral("Counter=%1\n[AccessCode]\nCounter=%1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    AccessCodes codes(store());
    // The factory hash, as a second copy would plant it.
    ASSERT_TRUE(codes.Set(AccessCodeKind::kCounter, "4927").ok());
    const std::string hash = platform::GetProfileString(store(), "AccessCode", "Counter", "", 200);
    QFile out(file());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write((QStringLiteral("[AccessCode]\n") + c.text.arg(QString::fromStdString(hash)) +
               QStringLiteral("\n"))
                  .toUtf8());
    out.close();
    EXPECT_FALSE(codes.Matches(AccessCodeKind::kCounter, "1111"));
    EXPECT_FALSE(codes.Matches(AccessCodeKind::kCounter, "4927"));
    EXPECT_TRUE(codes.Matches(AccessCodeKind::kDetail, "mintcove"));  // the other is untouched
  }
}

TEST_F(Password, DelayGrowsToAMinute) {
  const std::pair<int, long> cases[] = {{0, 0},     {1, 1000},  {2, 2000},  {4, 8000},
                                        {6, 32000}, {7, 60000}, {50, 60000}};
  for (const auto& [failures, ms] : cases) {
    EXPECT_EQ(protocol::AccessDelay(failures).count(), ms) << failures;
  }
}

// Two objects on one store and folder stand for two programs of the user:
// the wait after a wrong code in one holds for the other.
TEST_F(Password, WrongCodesMakeEveryTryWait) {
  const AccessCodes first(store());
  const AccessCodes second(store());
  ASSERT_EQ(first.Try(AccessCodeKind::kDetail, "wrong").outcome, Outcome::kWrong);
  EXPECT_EQ(second.Failures(AccessCodeKind::kDetail), 1);
  EXPECT_GT(second.RemainingDelay(AccessCodeKind::kDetail).count(), 500);
  const protocol::AccessTry refused = second.Try(AccessCodeKind::kDetail, "mintcove");
  EXPECT_EQ(refused.outcome, Outcome::kWait);
  EXPECT_GT(refused.wait.count(), 500);
  EXPECT_EQ(second.Failures(AccessCodeKind::kDetail), 1);  // not counted: not tried
  // The other function's code has a wait of its own.
  EXPECT_EQ(second.Try(AccessCodeKind::kCounter, "4927").outcome, Outcome::kMatched);
  EXPECT_TRUE(second.Check(AccessCodeKind::kDetail, "mintcove"));  // waited out the second
  EXPECT_EQ(first.Failures(AccessCodeKind::kDetail), 0);
  EXPECT_EQ(first.RemainingDelay(AccessCodeKind::kDetail).count(), 0);
}

// A record that cannot be kept refuses the try rather than let it go
// uncounted.
TEST_F(Password, TriesThatCannotBeRecordedAreRefused) {
  const AccessCodes codes(store(), (folder_ / "missing").string());
  const protocol::AccessTry result = codes.Try(AccessCodeKind::kDetail, "mintcove");
  EXPECT_EQ(result.outcome, Outcome::kNotRecorded);
  EXPECT_FALSE(result.detail.empty());
  ui::AccessGate gate(codes, AccessCodeKind::kDetail);
  ui::PasswordForm form(gate, nullptr);
  form.show();
  QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("TextBox_Password")),
                   QStringLiteral("mintcove"));
  form.findChild<QPushButton*>(QStringLiteral("Button_OK"))->click();
  auto* label = form.findChild<QLabel*>(QStringLiteral("Label_Wait"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->isVisible(); }, 10000));
  EXPECT_EQ(label->text(),
            QStringLiteral("入力の記録ができないため、パスワードを確認できません。"));
  EXPECT_TRUE(form.isVisible());
  form.findChild<QPushButton*>(QStringLiteral("Button_CANCEL"))->click();
  EXPECT_EQ(form.result(), 0);
}

// The dialog shows the wait a wrong code left (in any program), counts it
// down, and CANCEL or Escape end it without trying the code.
TEST_F(Password, DialogShowsTheWaitAndCancelEndsIt) {
  const AccessCodes codes(store());
  auto minute = [](int failures) { return failures > 0 ? milliseconds(60000) : milliseconds(0); };
  ASSERT_EQ(codes.Try(AccessCodeKind::kDetail, "wrong", minute).outcome, Outcome::kWrong);
  ui::AccessGate gate(codes, AccessCodeKind::kDetail);
  gate.delay = minute;
  ui::PasswordForm form(gate, nullptr);
  form.show();
  auto* label = form.findChild<QLabel*>(QStringLiteral("Label_Wait"));
  EXPECT_TRUE(label->isVisible());
  EXPECT_TRUE(label->text().contains(QStringLiteral("あと60秒お待ちください")) ||
              label->text().contains(QStringLiteral("あと59秒お待ちください")))
      << label->text().toStdString();
  auto* edit = form.findChild<QLineEdit*>(QStringLiteral("TextBox_Password"));
  QTest::keyClicks(edit, QStringLiteral("mintcove"));
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::qWait(300);
  EXPECT_TRUE(form.isVisible());  // still waiting
  EXPECT_TRUE(form.findChild<QPushButton*>(QStringLiteral("Button_CANCEL"))->isEnabled());
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), 0);
  EXPECT_EQ(codes.Failures(AccessCodeKind::kDetail), 1);  // the code was not tried
}

TEST_F(Password, CodeEnteredDuringTheWaitIsCheckedAfterIt) {
  const AccessCodes codes(store());
  auto short_wait = [](int failures) { return milliseconds(failures > 0 ? 400 : 0); };
  ASSERT_EQ(codes.Try(AccessCodeKind::kDetail, "wrong", short_wait).outcome, Outcome::kWrong);
  ui::AccessGate gate(codes, AccessCodeKind::kDetail);
  gate.delay = short_wait;
  EXPECT_EQ(RunDialog(gate, QStringLiteral("mintcove"), QStringLiteral("Enter")), 1);
  EXPECT_EQ(codes.Failures(AccessCodeKind::kDetail), 0);
}

TEST_F(Password, EntryLongerThanTwentyIsCut) {
  // 21 characters typed: the box keeps 20, so a 21-character code can
  // never be matched, and a 20-character one still can.
  AccessCodes codes(store());
  ASSERT_TRUE(codes.Set(AccessCodeKind::kDetail, "abcdefghijklmnopqrst").ok());
  ui::AccessGate gate(codes, AccessCodeKind::kDetail);
  EXPECT_EQ(RunDialog(gate, QStringLiteral("abcdefghijklmnopqrstu"), QStringLiteral("Enter")), 1);
}

}  // namespace
