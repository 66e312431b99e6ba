#include "link/setting_files.h"

#include "link/workflows.h"
#include "platform/debug.h"
#include "platform/language.h"
#include "platform/read_file.h"
#include "protocol/setting_file.h"
#include "protocol/tool_settings.h"

namespace printer_link {
namespace {

void RememberFolder(const std::optional<std::filesystem::path>& program_folder,
                    const std::filesystem::path& file) {
  // Without a program folder there is nowhere to save the choice, and the call does nothing.
  if (!program_folder) return;
  // Only the dialogs' starting folder depends on it: not worth a message.
  auto saved = protocol::SaveDataFolder(*program_folder, file);
  if (!saved) platform::Debug("cannot remember the folder: " + saved.error().detail);
}

}  // namespace

SettingCommands SendCommands(protocol::CSettingData& record,
                             const energy::CPrintEnergyTable& table) {
  // The caller's record itself is changed. Both steps must come before the commands are created,
  // or those would carry the old version and energy values.
  record.Version = 6;
  EnergyFill(record, table);
  return SettingCommands{record.CreateSendData(), record.CreateExtensionSendData()};
}

platform::Result<platform::Profile> ReadSettingProfile(const std::filesystem::path& file) {
  auto bytes = platform::ReadRegularFile(file, platform::kProfileMaxBytes);
  if (!bytes) return bytes.error();
  if (auto problem = platform::Utf16Problem(*bytes)) {
    return platform::Error{platform::Errc::kEncoding, "'" + file.string() + "': " + *problem};
  }
  platform::Profile profile = platform::Profile::Parse(*bytes);
  if (!protocol::HoldsSettingSection(profile)) {
    // Loaded, it would be a damaged file of factory zeros.
    const bool binary = bytes->find('\0') != std::string::npos && bytes->rfind("\xFF\xFE", 0) != 0;
    return platform::Error{platform::Errc::kInvalidInput,
                           "'" + file.string() + "' is no setting file: it holds " +
                               (binary ? "binary data and " : "") + "no setting section"};
  }
  return profile;
}

LoadOutcome LoadSettingFile(const platform::Profile& file, const protocol::CSettingData& current,
                            const energy::CPrintEnergyTable& table) {
  LoadOutcome outcome;
  protocol::CSettingData fresh = protocol::CSettingData::Load(file);
  fresh.PrinterName = current.PrinterName;
  fresh.CopyLimitRange(current);
  outcome.record = fresh.Clone();
  protocol::CSettingData& record = outcome.record;
  EnergyFill(record, table);
  outcome.whole = protocol::FingerprintMatches(file, record);
  record.CheckLimitRange(outcome.limit_changes);
  if (!outcome.whole) {
    outcome.messages.push_back(
        ErrorMessage("file-damaged", platform::Tr("設定ファイルが壊れています。\n"
                                                  "値を確認＆修正後、保存し直してください。")));
  } else if (!outcome.limit_changes.empty()) {
    outcome.messages.push_back(
        WarningMessage("file-out-of-limits", platform::Tr("警告"),
                       platform::Tr("範囲外の値を読み込みました。\n"
                                    "値を確認＆修正後、保存し直してください。") +
                           ("\n" + outcome.limit_changes)));
  }
  return outcome;
}

LoadOutcome LoadSettingFile(const std::filesystem::path& file,
                            const protocol::CSettingData& current,
                            const energy::CPrintEnergyTable& table,
                            const std::optional<std::filesystem::path>& program_folder) {
  RememberFolder(program_folder, file);
  auto profile = ReadSettingProfile(file);
  if (!profile) platform::Debug("setting file: " + profile.error().detail);
  // An unreadable file goes through the same steps as an empty profile, so the caller gets a
  // record in any case.
  return LoadSettingFile(profile ? *profile : platform::Profile::Parse(""), current, table);
}

SaveOutcome SaveSettingFile(const std::filesystem::path& file, protocol::CSettingData& record,
                            const energy::CPrintEnergyTable& table,
                            const std::optional<std::filesystem::path>& program_folder) {
  SaveOutcome outcome;
  RememberFolder(program_folder, file);
  record.Version = 6;
  EnergyFill(record, table);
  auto saved = protocol::CSettingData::Save(file, record);
  outcome.saved = static_cast<bool>(saved);
  if (!saved) {
    outcome.error = saved.error();
    outcome.messages.push_back(ErrorMessage(
        "file-not-saved",
        std::string(platform::Tr("設定ファイルの保存に失敗しました。")) + "\n" + file.string()));
  }
  return outcome;
}

}  // namespace printer_link
