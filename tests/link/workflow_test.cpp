// The workflows' own paths against a scripted link: what goes out, what
// each reply leads to, the communication log, that the link is closed, and
// that a second workflow never interleaves with the one holding the link.
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "energy_rows.h"
#include "link/binding.h"
#include "link/selection.h"
#include "link/workflows.h"
#include "platform/profile.h"
#include "support/scratch_folder.h"
#include "support/scripted_link.h"
#include "support/send_messages.h"

namespace {

namespace fs = std::filesystem;
using printer_link::Fault;
using printer_link::Icon;
using printer_link::Message;
using printer_link::SendCheck;
using protocol::CSettingData;
using testing_support::ScriptedLink;

const std::string kRequest("\x1bR00\x1bQ\0", 7);
const Message kSentOk{"送信結果", "データの送信が正常に終了しました。", Icon::kInformation};
const Message kReceivedOk{"受信結果", "データの受信が正常に終了しました。", Icon::kInformation};
const Message kPartial = testing_support::kSendPartial;
const Message kUnchecked = testing_support::kSendUnchecked;
const Message kBusy{"エラー",
                    "他の処理がプリンターと通信中です。\n終了してから再度実行してください。",
                    Icon::kError};

using link_test::Row;

// Every test gets its own program folder, a table of two records and a record that names the
// scripted queue. The expected bytes come from the same EnergyFill and Create calls on the
// protocol classes, so the tests pin down what the workflows do with the commands, not the layout
// of the commands.
class Workflow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is made here and dropped in TearDown, so a communication log written by one test
    // cannot be counted by the next.
    folder_ = program_.emplace().path();
    table_.Set_SerialNumberMax(2);
    // The two energies differ, so a test can tell from 1200 or 1300 which record was used.
    ASSERT_EQ(table_.Set(Row("1", 1200)), 1);
    ASSERT_EQ(table_.Set(Row("2", 1300)), 1);
    record_.PrinterName = ScriptedLink::kQueue;
  }
  void TearDown() override { program_.reset(); }
  // The commands of a record that names records 1 and 2 and carries their energies.
  std::string Reply(void (*change)(CSettingData&) = nullptr) {
    CSettingData r;
    r.RibbonType_Head1 = 1;
    r.RibbonType_Head2 = 2;
    printer_link::EnergyFill(r, table_);
    // The change comes after the energies are filled in, so a case can make the serial numbers and
    // the energies disagree. Made earlier, EnergyFill could overwrite it.
    if (change != nullptr) change(r);
    return r.CreateSendData() + r.CreateExtensionSendData();
  }
  std::string SendText() {
    // Works on a copy, because Send itself is expected to put the version and the energies into
    // record_. Call this after the test has set its ribbon types, or the text will not match what
    // Send builds.
    CSettingData copy = record_;
    copy.Version = 6;
    printer_link::EnergyFill(copy, table_);
    return copy.CreateSendData() + copy.CreateExtensionSendData();
  }
  int LogLines() {
    // A log that was never written reads as empty and counts as no lines.
    std::string log = platform::ReadFile(folder_ / "ErrorData" / "RecvData.dat").value_or("");
    int lines = 0;
    // Counts line ends, stepping over both bytes of each: in "a\r\nb\r\n" the search stops at 1
    // and at 4, then finds nothing from 6, which gives 2. A last line without its line end is not
    // counted.
    for (std::size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines;
  }

  std::optional<testing_support::ScratchProgramFolder> program_;
  fs::path folder_;
  energy::CPrintEnergyTable table_;
  CSettingData record_;
};

TEST_F(Workflow, SendWritesBothCommandsThenReadsThemBack) {
  record_.RibbonType_Head1 = 2;
  ScriptedLink link;
  const std::string text = SendText();
  EXPECT_EQ(text.size(), 706u);
  // The printer then holds what was sent.
  link.ExpectSend(text.substr(0, 499))
      .ExpectSend(text.substr(499))
      .ExpectSend(kRequest)
      .Reply(text);
  auto outcome = printer_link::Send(link, record_, table_);
  EXPECT_TRUE(outcome.sent);
  EXPECT_FALSE(outcome.partial);
  EXPECT_EQ(outcome.check, SendCheck::kTaken);
  EXPECT_EQ(outcome.fault, Fault::kNone);
  EXPECT_TRUE(outcome.opened);
  EXPECT_EQ(outcome.messages, std::vector<Message>{kSentOk});
  EXPECT_EQ(record_.Version, 6);
  EXPECT_EQ(record_.HighCont[0][0], 1300);
  EXPECT_EQ(link.opened_ids(), std::vector<std::string>{ScriptedLink::kContainerId});
  link.ExpectFinished();

  // Not asked to check: the two commands and nothing more.
  link.ExpectSend(text.substr(0, 499)).ExpectSend(text.substr(499));
  outcome = printer_link::Send(link, record_, table_, {.verify = false});
  EXPECT_EQ(outcome.check, SendCheck::kSkipped);
  EXPECT_EQ(outcome.messages, std::vector<Message>{kSentOk});
  link.ExpectFinished();
}

TEST_F(Workflow, ShortWritesFail) {
  const Message send_failed{"エラー", "データの送信に失敗しました。", Icon::kError};
  const Message request_failed{"エラー", "受信要求の送信に失敗しました。", Icon::kError};
  // A short count is a write the printer stopped taking; below 0 the link
  // broke. Cut in the main command, the printer keeps its settings; cut in
  // the extension command, it holds the new main command and the old
  // extension command. Nothing is read back after either.
  const struct {
    std::int32_t main, extension;  // written counts; kAll: whole
    Fault fault;
    Message message;
  } sends[] = {
      {498, 0, Fault::kNoAnswer, send_failed},
      {0, 0, Fault::kNoAnswer, send_failed},
      {-2, 0, Fault::kUnreachable, send_failed},
      {ScriptedLink::kAll, 206, Fault::kNoAnswer, kPartial},
      {ScriptedLink::kAll, 0, Fault::kNoAnswer, kPartial},
      {ScriptedLink::kAll, -2, Fault::kUnreachable, kPartial},
  };
  for (const auto& c : sends) {
    SCOPED_TRACE(testing::Message() << c.main << " " << c.extension);
    ScriptedLink link;
    link.ExpectSend(SendText().substr(0, 499), c.main);
    if (c.main == ScriptedLink::kAll) link.ExpectSend(SendText().substr(499), c.extension);
    auto sent = printer_link::Send(link, record_, table_);
    EXPECT_FALSE(sent.sent);
    EXPECT_EQ(sent.partial, c.main == ScriptedLink::kAll);
    EXPECT_EQ(sent.check, SendCheck::kSkipped);
    EXPECT_EQ(sent.fault, c.fault);
    EXPECT_EQ(sent.messages, std::vector<Message>{c.message});
    link.ExpectFinished();
  }
  const std::pair<std::int32_t, Fault> requests[] = {
      {6, Fault::kNoAnswer}, {0, Fault::kNoAnswer}, {-3, Fault::kUnreachable}};
  for (auto [result, fault] : requests) {
    SCOPED_TRACE(result);
    ScriptedLink link;
    link.ExpectSend(kRequest, result);  // and no read after it
    auto received = printer_link::Recv_Proc(link, record_, table_);
    EXPECT_EQ(received.messages, std::vector<Message>{request_failed});
    EXPECT_EQ(received.result, 0);
    EXPECT_EQ(received.fault, fault);
    EXPECT_FALSE(received.record.has_value());
    link.ExpectFinished();
  }
}

// What the read-back after a send finds: the printer's values compared
// with what the two commands carried, both decoded alike.
TEST_F(Workflow, SendReadBackOutcomes) {
  record_.RibbonType_Head1 = 1;
  record_.RibbonType_Head2 = 2;
  record_.PrintConcentration = {5, 0};
  // Values beyond their ranges go out as they are and come back clamped
  // on both sides; the selection "label size" goes out as 0 in the main
  // command and as 2 in the extension command.
  record_.CutNumber = 1000;
  record_.SensorSelect = 2;
  const std::string text = SendText();
  const std::string main = text.substr(0, 500);  // the cut number widens it by one
  const std::string extension = text.substr(500);
  // The printer's factory settings, as a printer that ignored the send
  // would report them.
  const std::string factory = Reply();
  const Message not_taken{"エラー",
                          "プリンターに反映されなかった設定があります。\n\nセンサー選択"
                          "\n印字濃度：印字ブロック１\nカット指定：枚数指定",
                          Icon::kError};
  struct Case {
    const char* name;
    std::function<void(ScriptedLink&)> reply;
    SendCheck check;
    Fault fault;
    Message message;
    int log_lines = 0;
    std::vector<protocol::SettingDiff> rows = {};
  } cases[] = {
      {"the printer holds it", [&](ScriptedLink& l) { l.Reply(text); }, SendCheck::kTaken,
       Fault::kNone, kSentOk},
      {"after a late reply", [&](ScriptedLink& l) { l.Silence(3).Reply(text); }, SendCheck::kTaken,
       Fault::kNone, kSentOk},
      {"the printer kept its values",
       [&](ScriptedLink& l) { l.Reply(factory); },
       SendCheck::kNotTaken,
       Fault::kRefused,
       not_taken,
       0,
       {{"SensorSelect", "センサー選択", "ラベルサイズ指定", "反射"},
        {"PrintConcentration[0]", "印字濃度：印字ブロック１", "5", "0"},
        {"CutNumber", "カット指定：枚数指定", "999", "0"}}},
      {"it took the main command only",
       [&](ScriptedLink& l) { l.Reply(main + factory.substr(499)); },
       SendCheck::kNotTaken,
       Fault::kRefused,
       Message{"エラー", "プリンターに反映されなかった設定があります。\n\nセンサー選択",
               Icon::kError},
       0,
       {{"SensorSelect", "センサー選択", "ラベルサイズ指定", "反射"}}},
      {"the energies of another record",
       [&](ScriptedLink& l) {
         CSettingData other;
         other.RibbonType_Head1 = 1;
         other.RibbonType_Head2 = 2;
         other.PrintConcentration = {5, 0};
         other.CutNumber = 1000;
         other.SensorSelect = 2;
         printer_link::EnergyFill(other, table_);
         other.LowCont[1][4] = 7;
         l.Reply(other.CreateSendData() + other.CreateExtensionSendData());
       },
       SendCheck::kNotTaken,
       Fault::kRefused,
       Message{"エラー",
               "プリンターに反映されなかった設定があります。\n\n印字エネルギー：印字ブロック２",
               Icon::kError},
       0,
       {{"Energies[1]", "印字エネルギー：印字ブロック２",
         // high, low, medium, reserve: the order of the commands
         "1300,1299,1298,1297,1296,900,899,898,897,896,1100,1099,1098,1097,1096,0,0,0,0,0",
         "1300,1299,1298,1297,1296,900,899,898,897,7,1100,1099,1098,1097,1096,0,0,0,0,0"}}},
      {"no extension block", [&](ScriptedLink& l) { l.Reply(main).Silence(1); },
       SendCheck::kUnchecked, Fault::kRefused, kUnchecked},
      {"silence", [](ScriptedLink& l) { l.Silence(5); }, SendCheck::kUnchecked, Fault::kNoAnswer,
       kUnchecked},
      {"unplugged while waiting", [](ScriptedLink& l) { l.Silence(1).RecvFault(-3).Silence(3); },
       SendCheck::kUnchecked, Fault::kUnreachable, kUnchecked},
      {"undecodable", [](ScriptedLink& l) { l.Reply("not a reply"); }, SendCheck::kUnchecked,
       Fault::kRefused, kUnchecked, 2},
      {"cut short", [&](ScriptedLink& l) { l.Reply(text.substr(0, 300)).Silence(1); },
       SendCheck::kUnchecked, Fault::kRefused, kUnchecked, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_ / "ErrorData");
    ScriptedLink link;
    link.ExpectSend(main).ExpectSend(extension).ExpectSend(kRequest);
    c.reply(link);
    CSettingData record = record_;
    auto outcome = printer_link::Send(link, record, table_);
    EXPECT_TRUE(outcome.sent);
    EXPECT_EQ(outcome.check, c.check);
    EXPECT_EQ(outcome.fault, c.fault);
    EXPECT_EQ(outcome.messages, std::vector<Message>{c.message});
    EXPECT_EQ(outcome.not_taken, c.rows);
    EXPECT_EQ(LogLines(), c.log_lines);
    link.ExpectFinished();
  }
}

// A printer that took none of a very different record: the message names
// the first twenty settings and counts the rest.
TEST_F(Workflow, ManySettingsNotTakenAreCounted) {
  record_.RibbonType_Head1 = 1;
  record_.RibbonType_Head2 = 2;
  for (std::size_t i = 0; i < record_.Reserve.size(); ++i) {
    record_.Reserve[i] = static_cast<std::int16_t>(i + 1);
  }
  record_.PrintConcentration = {1, 1};
  record_.PositionRevision_Cut = 1.5F;
  record_.JobCut = 1;
  record_.LabelStepOver = 1;
  const std::string text = SendText();
  ScriptedLink link;
  link.ExpectSend(text.substr(0, 499)).ExpectSend(text.substr(499)).ExpectSend(kRequest);
  link.Reply(Reply());
  auto outcome = printer_link::Send(link, record_, table_);
  ASSERT_EQ(outcome.not_taken.size(), 21u);
  ASSERT_EQ(outcome.messages.size(), 1u);
  const std::string& shown = outcome.messages[0].text;
  EXPECT_NE(shown.find("\nカット位置\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n予約：１６\nラベルまたぎ印字\nほか1件"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ジョブカット"), std::string::npos) << shown;
  link.ExpectFinished();
}

TEST_F(Workflow, ReceiveSendsTheSevenByteRequestAndLogsWhatItCannotUse) {
  // A receive makes up to five reads. One fault and three silences still leave the fifth for the
  // reply, while five silences end it with no answer. A fault is remembered: one silence, one
  // fault and three more silences end as unreachable, although the last read was only silent.
  struct Case {
    const char* name;
    std::function<void(ScriptedLink&)> replies;
    std::int32_t result;
    int log_lines;  // two per logged exchange
    Fault fault = Fault::kNone;
  } cases[] = {
      {"normal", [&](ScriptedLink& l) { l.Reply(Reply()); }, 1, 0},
      {"late reply", [&](ScriptedLink& l) { l.Silence(2).Reply(Reply()); }, 1, 0},
      {"a failed read counts as one of five",
       [&](ScriptedLink& l) { l.RecvFault(-3).Silence(3).Reply(Reply()); }, 1, 0},
      {"no serial numbers",
       [&](ScriptedLink& l) {
         // A reply without serial numbers is still accepted, with result 1, but it is logged; a
         // reply whose energies fit no record is logged and refused.
         l.Reply(Reply([](CSettingData& r) { r.RibbonType_Head1 = r.RibbonType_Head2 = 0; }));
       },
       1, 2},
      {"energies of no record",
       [&](ScriptedLink& l) { l.Reply(Reply([](CSettingData& r) { r.LowCont[0][2] = 1; })); }, 0, 4,
       Fault::kRefused},
      {"undecodable", [](ScriptedLink& l) { l.Reply("not a reply"); }, 0, 2, Fault::kRefused},
      {"silence", [](ScriptedLink& l) { l.Silence(5); }, 0, 0, Fault::kNoAnswer},
      {"unplugged while waiting", [](ScriptedLink& l) { l.Silence(1).RecvFault(-3).Silence(3); }, 0,
       0, Fault::kUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log grows from one exchange to the next, so it is removed to let each case count its own
    // lines only.
    fs::remove_all(folder_ / "ErrorData");
    ScriptedLink link;
    link.ExpectSend(kRequest);
    c.replies(link);
    auto outcome = printer_link::Recv_Proc(link, record_, table_);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.fault, c.fault);
    EXPECT_EQ(LogLines(), c.log_lines);
    // Repeated reads happen within one open; the link is not closed and opened again between them.
    EXPECT_EQ(link.opens(), 1);
    link.ExpectFinished();
  }
}

TEST_F(Workflow, NoDeviceForTheQueue) {
  ScriptedLink link;
  record_.PrinterName = "elsewhere";  // a queue without a container identifier
  auto received = printer_link::Recv_Proc(link, record_, table_);
  EXPECT_FALSE(received.opened);
  EXPECT_EQ(received.fault, Fault::kUnreachable);
  EXPECT_EQ(received.messages,
            (std::vector<Message>{{"エラー", "USBのオープンに失敗しました。", Icon::kError}}));
  record_.PrinterName = ScriptedLink::kQueue;
  link.OpenResult(-2);  // the transport finds no such device
  auto sent = printer_link::Send(link, record_, table_);
  EXPECT_FALSE(sent.opened);
  EXPECT_EQ(sent.fault, Fault::kUnreachable);
  EXPECT_EQ(sent.messages, received.messages);
  // The one open is the one that Send tried. The queue without an identifier failed before the
  // link was asked to open anything.
  EXPECT_EQ(link.opens(), 1);
  link.ExpectFinished();
  // A failed open must give up its hold on the link, or later workflows would be refused as busy
  // with nobody using it.
  EXPECT_FALSE(link.Busy());
}

// Each of the transport's open failures ends in one message; a printer this
// user may not open says so.
TEST_F(Workflow, TransportOpenFailuresAndTheirMessages) {
  const std::string failed = "USBのオープンに失敗しました。";
  const std::string denied =
      "USBのオープンに失敗しました。\nプリンターにアクセスする権限がありません。\n"
      "プリンターを接続し直しても解決しない場合は、管理者に連絡してください。";
  const struct {
    std::int32_t code;
    // A reference to one of the two strings above, which outlive the table. Only -4 leads to the
    // text about access rights.
    const std::string& text;
  } cases[] = {{-1, failed}, {-2, failed}, {-3, failed}, {-4, denied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ScriptedLink link;
    link.OpenResult(c.code);
    printer_link::MessageList shown;
    // The code of the transport comes back unchanged. The third argument decides about the
    // message: 1 puts it in the list, while 0, used in the busy test below, leaves the list empty.
    EXPECT_EQ(printer_link::OpenUSB(link, ScriptedLink::kQueue, 1, nullptr, shown), c.code);
    EXPECT_EQ(shown.messages, (std::vector<Message>{{"エラー", c.text, Icon::kError}}));
    auto received = printer_link::Recv_Proc(link, record_, table_);
    EXPECT_FALSE(received.opened);
    EXPECT_EQ(received.messages, shown.messages);
    EXPECT_FALSE(link.open());
  }
}

TEST_F(Workflow, UsbCommandDoesNotReadAfterAFailedWrite) {
  ScriptedLink link;
  const unsigned char command[] = {0x1B, '!'};
  link.ExpectSend(std::string("\x1b!"), 0);
  // UsbCommand works on a link that is already open, so the test opens and closes it itself.
  ASSERT_EQ(link.Open(ScriptedLink::kContainerId), 0);
  // Starts at a value other than kNoStatus, so the check below proves that the call wrote the
  // status even though it failed.
  std::int32_t status = 7;
  EXPECT_EQ(printer_link::UsbCommand(link, command, sizeof command, &status), 0);
  EXPECT_EQ(status, printer_link::kNoStatus);
  link.Close();
  link.ExpectFinished();
}

// A receive on a worker holds the link while it waits for the printer: a
// send from the window thread is refused at its open and writes nothing;
// the transfers of a thread that does not hold the link are refused too.
// Once the receive has closed the link, the send goes through.
TEST_F(Workflow, SecondWorkflowIsRefusedWhileOneHoldsTheLink) {
  ScriptedLink link;
  std::promise<void> reading;
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  const std::string reply = Reply();
  link.ExpectSend(kRequest).OnRecv([&](unsigned char* buffer, std::uint32_t size) {
    reading.set_value();
    answered.wait();
    const std::size_t n = std::min<std::size_t>(reply.size(), size);
    std::copy_n(reply.begin(), n, buffer);
    return static_cast<std::int32_t>(n);
  });
  const CSettingData current = record_;
  auto worker = std::async(std::launch::async,
                           [&] { return printer_link::Recv_Proc(link, current, table_); });
  reading.get_future().wait();

  EXPECT_TRUE(link.Busy());
  auto refused = printer_link::Send(link, record_, table_);
  EXPECT_FALSE(refused.opened);
  EXPECT_FALSE(refused.sent);
  EXPECT_EQ(refused.messages, std::vector<Message>{kBusy});
  printer_link::MessageList silent;
  EXPECT_EQ(printer_link::OpenUSB(link, ScriptedLink::kQueue, 0, nullptr, silent),
            printer_link::kLinkBusy);
  EXPECT_TRUE(silent.messages.empty());
  const unsigned char byte = 0;
  unsigned char buffer[4];
  EXPECT_EQ(link.Send(&byte, 1), printer_link::kLinkBusy);
  EXPECT_EQ(link.Recv(buffer, sizeof buffer, 3000), printer_link::kLinkBusy);
  link.Close();  // not the holder's: ignored
  EXPECT_TRUE(link.open());

  answer.set_value();
  auto received = worker.get();
  EXPECT_EQ(received.result, 1);
  EXPECT_EQ(received.messages, std::vector<Message>{kReceivedOk});
  EXPECT_FALSE(link.Busy());
  EXPECT_EQ(link.opens(), 1);
  EXPECT_EQ(link.written(), std::vector<std::string>{kRequest});

  const std::string text = SendText();
  link.ExpectSend(text.substr(0, 499))
      .ExpectSend(text.substr(499))
      .ExpectSend(kRequest)
      .Reply(text);
  EXPECT_EQ(printer_link::Send(link, record_, table_).messages, std::vector<Message>{kSentOk});
  link.ExpectFinished();
}

// Workflows on several workers at once: each either ran whole or was
// refused at its open, and no two ever had the link open together.
TEST_F(Workflow, WorkersTakeTurnsOnOneLink) {
  ScriptedLink link;
  constexpr int kWorkers = 4;
  constexpr int kRounds = 25;
  // Each send: its two commands, the read request, the printer's settings.
  const std::string text = SendText();
  for (int i = 0; i < kWorkers * kRounds; ++i) {
    link.AcceptSend().AcceptSend().AcceptSend().Reply(text);
  }
  std::vector<std::future<int>> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.push_back(std::async(std::launch::async, [&] {
      int sent = 0;
      for (int round = 0; round < kRounds; ++round) {
        CSettingData record = record_;
        auto outcome = printer_link::Send(link, record, table_);
        if (outcome.sent) {
          ++sent;
        } else {
          EXPECT_EQ(outcome.messages, std::vector<Message>{kBusy});
        }
      }
      return sent;
    }));
  }
  int sent = 0;
  for (auto& worker : workers) sent += worker.get();
  EXPECT_EQ(link.opens(), sent);
  EXPECT_EQ(link.closes(), sent);
  const std::vector<std::string> written = link.written();
  ASSERT_EQ(written.size(), 3u * static_cast<std::size_t>(sent));
  for (std::size_t i = 0; i < written.size(); i += 3) {
    EXPECT_EQ(written[i] + written[i + 1], text);
    EXPECT_EQ(written[i + 2], kRequest);
  }
  EXPECT_FALSE(link.Busy());
}

}  // namespace
