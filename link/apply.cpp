#include "link/apply.h"

#include <utility>

#include "link/open_link.h"
#include "link/setting_files.h"
#include "platform/language.h"

namespace printer_link {
namespace {

using platform::N_;
using platform::Tr;

constexpr const char* kApplyTitle = N_("適用結果");

Message Unnamed(const std::vector<int>& blocks) {
  const char* text =
      blocks.size() == 2
          ? N_("印字ブロック１と印字ブロック２の印字エネルギーが選択されていないため、"
               "送信しませんでした。")
      : blocks[0] == 1
          ? N_("印字ブロック１の印字エネルギーが選択されていないため、送信しませんでした。")
          : N_("印字ブロック２の印字エネルギーが選択されていないため、送信しませんでした。");
  return ErrorMessage("apply-no-energy-record", Tr(text));
}

template <class Messages>
void Append(std::vector<Message>& to, Messages&& from) {
  for (auto& message : from) to.push_back(std::move(message));
}

}  // namespace

platform::Profile LayOver(const protocol::CSettingData& printer, const platform::Profile& file) {
  platform::Profile merged;
  protocol::CSettingData::Save(merged, printer);
  for (const platform::Profile::Section& section : file.sections()) {
    if (!section.header || section.name == "SendData") continue;
    for (const platform::Profile::Entry& entry : section.entries) {
      if (!entry.key.empty()) merged.Set(section.name, entry.key, entry.value);
    }
  }
  return merged;
}

std::vector<protocol::SettingDiff> WireDifferences(const protocol::CSettingData& printer,
                                                   const protocol::CSettingData& wanted,
                                                   const energy::CPrintEnergyTable& table) {
  protocol::CSettingData held = printer;
  protocol::CSettingData goal = wanted;
  const SettingCommands from = SendCommands(held, table);
  const SettingCommands to = SendCommands(goal, table);
  // The wanted commands read as the printer's reply would: the rows the
  // read-back after a send would show, had the printer kept its values.
  return CompareReadBack(from.main, from.extension, to.main + to.extension).differ;
}

ApplyOutcome Apply(Link& link, const platform::Profile& file, const protocol::CSettingData& start,
                   const energy::CPrintEnergyTable& table, ApplyOptions options,
                   const std::atomic<bool>* stop) {
  ApplyOutcome outcome;
  auto stopped = [&] { return stop != nullptr && stop->load(); };
  if (stopped()) {
    outcome.result = ApplyResult::kStopped;
    return outcome;
  }

  // One hold of the printer from the read to the read-back: no other program
  // changes a setting the file leaves alone in between, which the write
  // would undo.
  OpenLink opened(link, start.PrinterName, outcome);
  if (!opened) return outcome;
  ReceiveOutcome received = ReceiveOnHeldLink(link, start, table);
  Append(outcome.messages, std::move(received.messages));
  if (!received.record) {
    outcome.fault = received.fault == Fault::kNone ? Fault::kRefused : received.fault;
    return outcome;
  }
  outcome.received = true;

  // A partial file keeps the printer's own values for what it does not name.
  LoadOutcome loaded = LoadSettingFile(LayOver(*received.record, file), start, table);
  protocol::CSettingData& wanted = loaded.record;
  outcome.limit_changes = loaded.limit_changes;
  outcome.differences = WireDifferences(*received.record, wanted, table);
  outcome.unnamed_blocks = BlocksWithoutEnergyRecord(wanted, table);

  if (outcome.differences.empty()) {
    outcome.result = ApplyResult::kUnchanged;
    outcome.messages.push_back(InfoMessage("apply-unchanged", Tr(kApplyTitle),
                                           Tr("プリンターの設定はファイルと同じです。")));
    return outcome;
  }
  const std::string count = std::to_string(outcome.differences.size());
  if (options.check) {
    outcome.result = ApplyResult::kWouldChange;
    outcome.messages.push_back(
        InfoMessage("apply-would-change", Tr(kApplyTitle),
                    platform::Fill(Tr("ファイルと異なる設定が{1}件あります。"), {count})));
    return outcome;
  }
  if (!outcome.unnamed_blocks.empty() && !options.force) {
    outcome.fault = Fault::kRefused;
    outcome.messages.push_back(Unnamed(outcome.unnamed_blocks));
    return outcome;
  }
  if (stopped()) {
    outcome.result = ApplyResult::kStopped;
    return outcome;
  }

  SendOutcome sent = SendOnHeldLink(link, wanted, table);
  outcome.sent = sent.sent;
  outcome.partial = sent.partial;
  outcome.check = sent.check;
  outcome.not_taken = std::move(sent.not_taken);
  Append(outcome.messages, std::move(sent.messages));
  if (sent.check != SendCheck::kTaken) {
    outcome.fault = sent.fault == Fault::kNone ? Fault::kRefused : sent.fault;
    return outcome;
  }
  outcome.result = ApplyResult::kChanged;
  outcome.messages.push_back(
      InfoMessage("apply-changed", Tr(kApplyTitle),
                  platform::Fill(Tr("{1}件の設定を変更しました。"), {count})));
  return outcome;
}

const char* ApplyResultName(ApplyResult result) {
  switch (result) {
    case ApplyResult::kUnchanged:
      return "unchanged";
    case ApplyResult::kChanged:
      return "changed";
    case ApplyResult::kWouldChange:
      return "wouldChange";
    case ApplyResult::kFailed:
      return "failed";
    case ApplyResult::kStopped:
      return "stopped";
  }
  return "failed";
}

std::string ApplySummary(const ApplyOutcome& outcome) {
  if (outcome.messages.empty()) return {};
  const std::string& text = outcome.messages.back().text;
  return text.substr(0, text.find('\n'));
}

}  // namespace printer_link
