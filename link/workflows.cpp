#include "link/workflows.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "link/binding.h"
#include "link/open_link.h"
#include "link/reply.h"
#include "link/selection.h"
#include "link/setting_files.h"
#include "platform/language.h"
#include "protocol/fields.h"

namespace printer_link {
namespace {

using platform::N_;
using platform::Tr;

// Titles, translated where a message is made.
constexpr const char* kError = N_("エラー");
constexpr const char* kWarning = N_("警告");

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

constexpr const char* kPartialText =
    N_("データの送信が途中で失敗しました。\n"
       "プリンターには新しい設定の一部だけが反映されている可能性があります。");
constexpr const char* kUncheckedText =
    N_("データは送信しましたが、プリンターの設定を読み出して確認できませんでした。\n"
       "受信して設定を確認してください。");

// Labels beyond this many are counted, not listed: the message box must
// fit on the screen (the command-line tool lists every row).
constexpr std::size_t kListedSettings = 20;

std::string NotTakenText(const std::vector<protocol::SettingDiff>& rows) {
  std::string text = std::string(Tr("プリンターに反映されなかった設定があります。")) + "\n";
  for (std::size_t i = 0; i < rows.size() && i < kListedSettings; ++i) {
    text += "\n" + rows[i].label;
  }
  if (rows.size() > kListedSettings) {
    text += "\n" + platform::Fill(Tr("ほか{1}件"), {std::to_string(rows.size() - kListedSettings)});
  }
  return text;
}

// The first non-empty block of `text` (cut at every escape) that starts
// with `letter`, as the reply decoding picks it.
std::optional<std::string_view> FirstBlock(std::string_view text, char letter) {
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\x1b', at), text.size());
    const std::string_view block = text.substr(at, end - at);
    if (!block.empty() && block[0] == letter) return block;
    at = end + 1;
  }
  return std::nullopt;
}

protocol::CSettingData::ESTATUS Analyze(protocol::CSettingData& record, char letter,
                                        std::string_view block) {
  return letter == 'F' ? record.PrinterCommandAnalyze(block)
                       : record.ExtensionPrinterCommandAnalyze(block);
}

// A record whose every value differs from `base`'s.
protocol::CSettingData Shifted(const protocol::CSettingData& base) {
  protocol::CSettingData other = base;
  for (const protocol::Field& field : protocol::Fields()) {
    if (field.get == nullptr || field.set == nullptr || field.min == field.max) continue;
    field.set(other, field.get(base) == field.min ? field.min + 1 : field.min);
  }
  return other;
}

bool IsEnergy(std::string_view name) {
  for (std::string_view set : {"HighCont[", "MediumCont[", "LowCont[", "ReserveCont["}) {
    if (name.substr(0, set.size()) == set) return true;
  }
  return false;
}

// The rows in which `sent` and `printer` differ: those the windows show,
// then the print energies (which no window shows) as one row per print
// block, then anything else under its member name.
std::vector<protocol::SettingDiff> Rows(const protocol::CSettingData& sent,
                                        const protocol::CSettingData& printer) {
  std::vector<protocol::SettingDiff> rows = protocol::DiffSettings(sent, printer);
  std::string energies[2][2];  // [block][sent, printer]: the values in table order
  bool energy_differs[2] = {false, false};
  for (const protocol::Field& field : protocol::Fields()) {
    if (field.get == nullptr) continue;
    const std::string_view name = field.name;
    const bool differs = field.get(sent) != field.get(printer);
    if (IsEnergy(name)) {
      const std::size_t block = name[name.find('[') + 1] == '0' ? 0 : 1;
      energy_differs[block] = energy_differs[block] || differs;
      for (std::string* list : {&energies[block][0], &energies[block][1]}) {
        if (!list->empty()) *list += ",";
      }
      energies[block][0] += std::to_string(field.get(sent));
      energies[block][1] += std::to_string(field.get(printer));
      continue;
    }
    if (!differs) continue;
    const bool listed =
        std::any_of(rows.begin(), rows.end(), [&](const protocol::SettingDiff& row) {
          return row.name == name || (row.name == "PrintSpeed/PrintData" &&
                                      (name == "PrintSpeed" || name == "PrintData"));
        });
    if (!listed) {
      rows.push_back({field.name, field.name, std::to_string(field.get(sent)),
                      std::to_string(field.get(printer))});
    }
  }
  for (std::size_t block = 0; block < 2; ++block) {
    if (!energy_differs[block]) continue;
    rows.push_back(
        {block == 0 ? "Energies[0]" : "Energies[1]",
         block == 0 ? Tr("印字エネルギー：印字ブロック１") : Tr("印字エネルギー：印字ブロック２"),
         energies[block][0], energies[block][1]});
  }
  return rows;
}

}  // namespace

std::vector<protocol::SettingDiff> SettingRows(const protocol::CSettingData& first,
                                               const protocol::CSettingData& second) {
  return Rows(first, second);
}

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

ReadBack CompareReadBack(std::string_view main, std::string_view extension,
                         std::string_view reply) {
  using protocol::CSettingData;
  using protocol::Field;
  ReadBack result;
  CSettingData sent;  // as sent, for the rows
  sent.SetRecvData(std::string(main) + std::string(extension));
  CSettingData printer = sent;  // with the printer's value where it differs
  bool complete = true;
  const struct {
    char letter;
    std::string_view command;
    protocol::WirePlace Field::*place;
  } sides[] = {{'F', main, &Field::main}, {'G', extension, &Field::extension}};
  for (const auto& side : sides) {
    CSettingData carried;  // what this command carries, decoded alone
    Analyze(carried, side.letter,
            side.command.substr(std::min<std::size_t>(1, side.command.size())));
    // A field the reply leaves out keeps the value of the record it is
    // decoded into: decoded into two records that differ everywhere, it
    // shows as a value that differs between them.
    CSettingData a;
    CSettingData b = Shifted(a);
    const std::optional<std::string_view> block = FirstBlock(reply, side.letter);
    const bool reported = block && Analyze(a, side.letter, *block) != CSettingData::NG &&
                          Analyze(b, side.letter, *block) != CSettingData::NG;
    if (side.letter == 'F' && !reported) return result;  // nothing the receive would take either
    for (const Field& field : protocol::Fields()) {
      const protocol::WirePlace& place = field.*side.place;
      if (field.get == nullptr || place.command == protocol::Command::kNone ||
          place.send == protocol::Send::kZero || std::string_view(field.name) == "Version") {
        continue;
      }
      if (!reported || field.get(a) != field.get(b)) {
        complete = false;
      } else if (field.get(a) != field.get(carried)) {
        field.set(printer, static_cast<std::int32_t>(field.get(a)));
      }
    }
  }
  result.usable = true;
  result.complete = complete;
  result.differ = Rows(sent, printer);
  return result;
}

namespace {

// The open's messages first, then the workflow's.
template <class Outcome>
Outcome AfterOpen(std::vector<Message> opening, Outcome outcome) {
  outcome.messages.insert(outcome.messages.begin(), opening.begin(), opening.end());
  return outcome;
}

}  // namespace

SendOutcome Send(Link& link, protocol::CSettingData& record, const energy::CPrintEnergyTable& table,
                 SendOptions options) {
  SendOutcome outcome;
  OpenLink opened(link, record.PrinterName, outcome);
  if (!opened) return outcome;
  return AfterOpen(std::move(outcome.messages), SendOnHeldLink(link, record, table, options));
}

SendOutcome SendOnHeldLink(Link& link, protocol::CSettingData& record,
                           const energy::CPrintEnergyTable& table, SendOptions options) {
  SendOutcome outcome;
  outcome.opened = true;
  const SettingCommands commands = SendCommands(record, table);
  auto finish = [&](Fault fault, Message message) {
    outcome.fault = fault;
    outcome.messages.push_back(std::move(message));
    return outcome;
  };
  // Each command in a write of its own, so that a send cut short is known
  // to have left the main command in the printer or not.
  auto write = [&](const std::string& text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    const std::int32_t written =
        link.Send(reinterpret_cast<const unsigned char*>(text.data()), length);
    if (written >= 0 && static_cast<std::uint32_t>(written) == length) return Fault::kNone;
    // A short count is a write the printer stopped taking; below 0 the link broke.
    return written < 0 ? Fault::kUnreachable : Fault::kNoAnswer;
  };
  if (const Fault fault = write(commands.main); fault != Fault::kNone) {
    return finish(fault, ErrorMessage("send-failed", Tr("データの送信に失敗しました。")));
  }
  if (const Fault fault = write(commands.extension); fault != Fault::kNone) {
    outcome.partial = true;
    return finish(fault, ErrorMessage("send-partial", Tr(kPartialText)));
  }
  outcome.sent = true;
  const Message sent_ok =
      InfoMessage("send-ok", Tr("送信結果"), Tr("データの送信が正常に終了しました。"));
  if (!options.verify) return finish(Fault::kNone, sent_ok);

  outcome.check = SendCheck::kUnchecked;
  const Message unchecked = WarningMessage("send-unchecked", Tr(kWarning), Tr(kUncheckedText));
  const std::int32_t asked = SendRequest(link, kReadRequest, sizeof kReadRequest);
  if (asked != static_cast<std::int32_t>(sizeof kReadRequest)) {
    return finish(asked < 0 ? Fault::kUnreachable : Fault::kNoAnswer, unchecked);
  }
  const Reply got = ReadReply(link, 1024, SettingsFrame);
  if (got.status == Reply::Status::kNothing) {
    return finish(got.broken ? Fault::kUnreachable : Fault::kNoAnswer, unchecked);
  }
  const std::string reply = ReplyText(got.bytes);
  const ReadBack back = got.status == Reply::Status::kWhole
                            ? CompareReadBack(commands.main, commands.extension, reply)
                            : ReadBack{};
  if (!back.usable) {
    ErrorDataSave(reinterpret_cast<const char*>(kReadRequest), reply.c_str());
    return finish(Fault::kRefused, unchecked);
  }
  if (!back.differ.empty()) {
    outcome.check = SendCheck::kNotTaken;
    outcome.not_taken = back.differ;
    return finish(Fault::kRefused, ErrorMessage("send-not-taken", NotTakenText(back.differ)));
  }
  if (!back.complete) return finish(Fault::kRefused, unchecked);
  outcome.check = SendCheck::kTaken;
  return finish(Fault::kNone, sent_ok);
}

ReceiveOutcome Recv_Proc(Link& link, const protocol::CSettingData& current,
                         const energy::CPrintEnergyTable& table) {
  ReceiveOutcome outcome;
  OpenLink opened(link, current.PrinterName, outcome);
  if (!opened) return outcome;
  return AfterOpen(std::move(outcome.messages), ReceiveOnHeldLink(link, current, table));
}

ReceiveOutcome ReceiveOnHeldLink(Link& link, const protocol::CSettingData& current,
                                 const energy::CPrintEnergyTable& table) {
  ReceiveOutcome outcome;
  outcome.opened = true;
  protocol::CSettingData fresh;
  auto finish = [&](std::int32_t result, Fault fault = Fault::kRefused) {
    outcome.result = result;
    if (result != 1) outcome.fault = fault;
    return outcome;
  };

  const std::int32_t written = SendRequest(link, kReadRequest, sizeof kReadRequest);
  if (written != static_cast<std::int32_t>(sizeof kReadRequest)) {
    outcome.messages.push_back(ErrorMessage(kRequestFailedCode, Tr(kRequestFailedText)));
    return finish(0, written < 0 ? Fault::kUnreachable : Fault::kNoAnswer);
  }

  // The reply is taken only whole: a part of it would decode to defaults
  // for everything that did not come.
  const Reply got = ReadReply(link, 1024, SettingsFrame);
  if (got.status == Reply::Status::kNothing) {
    outcome.messages.push_back(ErrorMessage(kReceiveFailedCode, Tr(kReceiveFailedText)));
    return finish(0, got.broken ? Fault::kUnreachable : Fault::kNoAnswer);
  }
  const std::string reply = ReplyText(got.bytes);
  const std::string request(reinterpret_cast<const char*>(kReadRequest));
  auto log = [&] { ErrorDataSave(request.c_str(), reply.c_str()); };

  const protocol::CSettingData::ESTATUS status =
      got.status == Reply::Status::kWhole ? fresh.SetRecvData(reply) : protocol::CSettingData::NG;
  if (status == protocol::CSettingData::NG) {
    log();
    outcome.messages.push_back(ErrorMessage(kBadFormatCode, Tr(kBadFormatText)));
    return finish(0);
  }

  fresh.PrinterName = current.PrinterName;
  fresh.CopyLimitRange(current);
  protocol::CSettingData record = fresh.Clone();

  // Energy check: a serial number whose record does not carry the received
  // energies names nothing.
  bool head1_ok = EnergiesMatch(record, 0, record.RibbonType_Head1, table);
  bool head2_ok = EnergiesMatch(record, 1, record.RibbonType_Head2, table);
  if (!head1_ok) record.RibbonType_Head1 = 0;
  if (!head2_ok) record.RibbonType_Head2 = 0;
  if (!head1_ok || !head2_ok) {
    log();
    outcome.messages.push_back(
        WarningMessage("receive-old-tool", Tr(kWarning),
                       Tr("旧設定ツールから送信された可能性のあるデータを受信しました。")));
  }
  if (record.RibbonType_Head1 == 0 || record.RibbonType_Head2 == 0) {
    auto found =
        table.FindTable(record.HighCont, record.MediumCont, record.LowCont, record.ReserveCont);
    // The table hands back serial numbers cut to 16 bits; a cut number may
    // name another record, so a number only counts when its record really
    // carries the received energies.
    record.RibbonType_Head1 = static_cast<std::uint16_t>(found[0]);
    record.RibbonType_Head2 = static_cast<std::uint16_t>(found[1]);
    if (!EnergiesMatch(record, 0, record.RibbonType_Head1, table) ||
        !EnergiesMatch(record, 1, record.RibbonType_Head2, table)) {
      record.RibbonType_Head1 = 0;
      record.RibbonType_Head2 = 0;
    }
  }

  std::string limits;
  record.CheckLimitRange(limits);
  const bool identified = record.RibbonType_Head1 != 0 && record.RibbonType_Head2 != 0;
  outcome.record = record;
  if (!identified) {
    log();
    outcome.messages.push_back(WarningMessage("receive-no-energy-record", Tr(kError),
                                              Tr("一致する印字エネルギーテーブルがありません。")));
    return finish(0);
  }

  if (!limits.empty()) {
    outcome.messages.push_back(WarningMessage("receive-out-of-limits", Tr(kWarning),
                                              Tr("範囲外の値を受信しました。") + ("\n" + limits)));
  } else if (status == protocol::CSettingData::OK && record.Version == 6 &&
             record.OutOfRange == 0) {
    outcome.messages.push_back(
        InfoMessage("receive-ok", Tr("受信結果"), Tr("データの受信が正常に終了しました。")));
  } else {
    if (status == protocol::CSettingData::WARNING || record.Version != 6) {
      outcome.messages.push_back(WarningMessage("receive-version-mismatch", Tr(kWarning),
                                                Tr("プリンターバージョンが不一致です。")));
    }
    if (record.OutOfRange != 0) {
      outcome.messages.push_back(
          WarningMessage("receive-out-of-range", Tr(kWarning), Tr("範囲外の値を受信しました。")));
    }
  }
  return finish(1);
}

}  // namespace printer_link
