/*
 * Exchanges the settings with the printer and ties each print block's energies to a numbered
 * record of the energy table. Sending completes the record, builds both commands and writes them
 * as one text. Receiving decodes a reply, checks its serial numbers against the energies that came
 * with them, searches the table when they disagree, and then applies the limits. Both return early
 * when the link does not open and otherwise close it before returning, with messages and fault
 * gathered in the outcome.
 */
#include "link/workflows.h"

#include <algorithm>
#include <cstring>

#include "link/binding.h"
#include "link/reply.h"
#include "link/selection.h"
#include "link/setting_files.h"

namespace printer_link {
namespace {

constexpr char kError[] = "エラー";
constexpr char kWarning[] = "警告";

Message Info(const char* title, std::string text) {
  return Message{title, std::move(text), Icon::kInformation};
}
Message Warn(const char* title, std::string text) {
  return Message{title, std::move(text), Icon::kWarning};
}
Message Fail(std::string text) { return Message{kError, std::move(text), Icon::kError}; }

// The row must have room for the whole set; the copy does not check it.
template <class Rows, class Set>
void CopyRow(Rows& rows, int row, const Set& set) {
  std::copy(set.begin(), set.end(), rows[static_cast<std::size_t>(row)].begin());
}

// Compares as many values as the set has; further ones in the row are not looked at.
template <class Rows, class Set>
bool SameRow(const Rows& rows, int row, const Set& set) {
  return std::equal(set.begin(), set.end(), rows[static_cast<std::size_t>(row)].begin());
}

// The printer's energies of one print block equal those of the named record.
bool EnergiesMatch(const protocol::CSettingData& record, int row, std::uint32_t serial,
                   const energy::CPrintEnergyTable& table) {
  if (serial == 0) return false;  // 0 names no record (unnumbered records carry 0 too)
  auto data = table.GetPrintEnergyData(serial);
  // The null test must stay first, since the comparisons read through data. One differing value in
  // any of the four sets makes the block a mismatch.
  return data != nullptr && SameRow(record.HighCont, row, data->HighCont) &&
         SameRow(record.MediumCont, row, data->MediumCont) &&
         SameRow(record.LowCont, row, data->LowCont) &&
         SameRow(record.ReserveCont, row, data->ReserveCont);
}

// The reply text: the received bytes up to the first zero byte.
std::string ReplyText(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

void EnergyFill(protocol::CSettingData& record, const energy::CPrintEnergyTable& table) {
  const std::uint32_t serials[2] = {record.RibbonType_Head1, record.RibbonType_Head2};
  for (int row = 0; row < 2; ++row) {
    // 0 names no record, although unnumbered records carry it too.
    auto data = serials[row] != 0 ? table.GetPrintEnergyData(serials[row]) : nullptr;
    if (data == nullptr) continue;
    CopyRow(record.HighCont, row, data->HighCont);
    CopyRow(record.LowCont, row, data->LowCont);
    CopyRow(record.MediumCont, row, data->MediumCont);
    CopyRow(record.ReserveCont, row, data->ReserveCont);
  }
}

// Uses the same test as EnergyFill, so it lists just the rows that one would leave alone. Blocks
// count from 1: a zero RibbonType_Head1 beside a known RibbonType_Head2 gives {1}.
std::vector<int> BlocksWithoutEnergyRecord(const protocol::CSettingData& record,
                                           const energy::CPrintEnergyTable& table) {
  std::vector<int> blocks;
  const std::uint32_t serials[2] = {record.RibbonType_Head1, record.RibbonType_Head2};
  for (int block = 0; block < 2; ++block) {
    if (serials[block] == 0 || table.GetPrintEnergyData(serials[block]) == nullptr) {
      blocks.push_back(block + 1);
    }
  }
  return blocks;
}

SendOutcome Send(Link& link, protocol::CSettingData& record,
                 const energy::CPrintEnergyTable& table) {
  SendOutcome outcome;
  // Runs before the link is opened, so the caller's record is changed even when the printer cannot
  // be reached.
  const SettingCommands commands = SendCommands(record, table);
  const std::string text = commands.main + commands.extension;

  MessageList shown;
  if (OpenUSB(link, record.PrinterName, 1, nullptr, shown) != 0) {
    outcome.messages = std::move(shown.messages);
    outcome.fault = Fault::kUnreachable;
    return outcome;
  }
  outcome.opened = true;
  const auto length = static_cast<std::uint32_t>(text.size());
  std::int32_t written = link.Send(reinterpret_cast<const unsigned char*>(text.data()), length);
  // The sign is tested before the cast, which would turn -1 into 4294967295. With 500 bytes to
  // send, a count of 300 ends as kNoAnswer and -1 as kUnreachable.
  outcome.sent = written >= 0 && static_cast<std::uint32_t>(written) == length;
  // A short count is a write the printer stopped taking; below 0 the link broke.
  if (!outcome.sent) outcome.fault = written < 0 ? Fault::kUnreachable : Fault::kNoAnswer;
  outcome.messages.push_back(outcome.sent ? Info("送信結果", "データの送信が正常に終了しました。")
                                          : Fail("データの送信に失敗しました。"));
  link.Close();
  return outcome;
}

// The outcome gets a record once the reply has been decoded and compared with the table; earlier
// exits leave it empty. Result 1 needs both serial numbers identified, while warnings about limits
// or version do not prevent it.
ReceiveOutcome Recv_Proc(Link& link, const protocol::CSettingData& current,
                         const energy::CPrintEnergyTable& table) {
  ReceiveOutcome outcome;
  protocol::CSettingData fresh;

  MessageList shown;
  if (OpenUSB(link, current.PrinterName, 1, nullptr, shown) != 0) {
    outcome.messages = std::move(shown.messages);
    outcome.fault = Fault::kUnreachable;
    return outcome;
  }
  outcome.opened = true;
  // Every return after a successful open goes through here, so the link is closed on each path.
  // The default fault suits the exits where a reply did arrive; result 1 leaves the fault at
  // kNone.
  auto finish = [&](std::int32_t result, Fault fault = Fault::kRefused) {
    link.Close();
    outcome.result = result;
    if (result != 1) outcome.fault = fault;
    return outcome;
  };

  const std::int32_t written = SendRequest(link, kReadRequest, sizeof kReadRequest);
  // All 7 bytes must go out, the terminating zero included.
  if (written != static_cast<std::int32_t>(sizeof kReadRequest)) {
    outcome.messages.push_back(Fail("受信要求の送信に失敗しました。"));
    return finish(0, written < 0 ? Fault::kUnreachable : Fault::kNoAnswer);
  }

  // The reply is taken only whole: a part of it would decode to defaults
  // for everything that did not come.
  const Reply got = ReadReply(link, 1024, SettingsFrame);
  // Nothing came at all: a broken link is told apart from a printer that stayed silent.
  if (got.status == Reply::Status::kNothing) {
    outcome.messages.push_back(Fail("データの受信に失敗しました。"));
    return finish(0, got.broken ? Fault::kUnreachable : Fault::kNoAnswer);
  }
  const std::string reply = ReplyText(got.bytes);
  // The terminating zero of kReadRequest ends this string, which holds the 6 characters before it.
  const std::string request(reinterpret_cast<const char*>(kReadRequest));
  auto log = [&] { ErrorDataSave(request.c_str(), reply.c_str()); };

  // A reply that is not whole counts as NG without being decoded.
  const protocol::CSettingData::ESTATUS status =
      got.status == Reply::Status::kWhole ? fresh.SetRecvData(reply) : protocol::CSettingData::NG;
  if (status == protocol::CSettingData::NG) {
    log();
    outcome.messages.push_back(Fail("データフォーマットが不正です。"));
    return finish(0);
  }

  fresh.PrinterName = current.PrinterName;
  // Must precede CheckLimitRange below, which is to work with the limits in use and not those of a
  // new record.
  fresh.CopyLimitRange(current);
  protocol::CSettingData record = fresh.Clone();

  // Energy check: a serial number whose record does not carry the received
  // energies names nothing.
  bool head1_ok = EnergiesMatch(record, 0, record.RibbonType_Head1, table);
  bool head2_ok = EnergiesMatch(record, 1, record.RibbonType_Head2, table);
  // Clearing the number both drops the false name and starts the table search below.
  if (!head1_ok) record.RibbonType_Head1 = 0;
  if (!head2_ok) record.RibbonType_Head2 = 0;
  if (!head1_ok || !head2_ok) {
    log();
    outcome.messages.push_back(
        Warn(kWarning, "旧設定ツールから送信された可能性のあるデータを受信しました。"));
  }
  if (record.RibbonType_Head1 == 0 || record.RibbonType_Head2 == 0) {
    // The search takes the energies of both blocks together, and its result replaces both numbers,
    // even when only one was 0.
    auto found =
        table.FindTable(record.HighCont, record.MediumCont, record.LowCont, record.ReserveCont);
    // The table hands back serial numbers cut to 16 bits; a cut number may
    // name another record, so a number only counts when its record really
    // carries the received energies.
    record.RibbonType_Head1 = static_cast<std::uint16_t>(found[0]);
    record.RibbonType_Head2 = static_cast<std::uint16_t>(found[1]);
    // A serial number 65537 cut to 16 bits would arrive as 1, for example. If either block fails
    // the comparison both numbers are cleared, so no half-identified pair remains.
    if (!EnergiesMatch(record, 0, record.RibbonType_Head1, table) ||
        !EnergiesMatch(record, 1, record.RibbonType_Head2, table)) {
      record.RibbonType_Head1 = 0;
      record.RibbonType_Head2 = 0;
    }
  }

  std::string limits;
  // Comes after the energy comparisons, so those see the values as received.
  record.CheckLimitRange(limits);
  const bool identified = record.RibbonType_Head1 != 0 && record.RibbonType_Head2 != 0;
  // Set before the check below, so the received values reach the window even when no energy record
  // matches.
  outcome.record = record;
  if (!identified) {
    log();
    outcome.messages.push_back(Warn(kError, "一致する印字エネルギーテーブルがありません。"));
    return finish(0);
  }

  // Values pulled into their limits take precedence: the warning lists them, and neither the
  // success message nor the version warning is added.
  if (!limits.empty()) {
    outcome.messages.push_back(Warn(kWarning, "範囲外の値を受信しました。\n" + limits));
  } else if (status == protocol::CSettingData::OK && record.Version == 6 &&
             record.OutOfRange == 0) {
    outcome.messages.push_back(Info("受信結果", "データの受信が正常に終了しました。"));
  } else {
    // Both warnings can appear, for a reply that has another version and is also flagged in
    // OutOfRange.
    if (status == protocol::CSettingData::WARNING || record.Version != 6) {
      outcome.messages.push_back(Warn(kWarning, "プリンターバージョンが不一致です。"));
    }
    if (record.OutOfRange != 0) {
      outcome.messages.push_back(Warn(kWarning, "範囲外の値を受信しました。"));
    }
  }
  return finish(1);
}

}  // namespace printer_link
