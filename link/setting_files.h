// The setting-file workflows of the main window, without windows: a load
// as the window loads a file (what it keeps of its record, the energies,
// the fingerprint and limit checks), a save as it saves one, and the bytes
// a send would write. Each returns what the window has to show, in order;
// the command-line tool runs the same code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "energy/print_energy_table.h"
#include "link/messages.h"
#include "platform/profile.h"
#include "platform/result.h"
#include "protocol/setting_data.h"

namespace printer_link {

// The two setting commands of a send.
struct SettingCommands {
  std::string main;       // ESC "F" ...
  std::string extension;  // ESC "G" ...
};

// What a send writes for `record`: sets Version to 6 and fills the energies
// from the table (the record is the caller's: those changes stay), then
// builds the main and the extension command.
SettingCommands SendCommands(protocol::CSettingData& record,
                             const energy::CPrintEnergyTable& table);

struct LoadOutcome {
  // The window's new record: the file's settings with `current`'s print
  // queue, limits, limit name and PasswordSkip, the energies of its two
  // energy records, fenced into the limits. Also for a damaged file (the
  // operator corrects the values and saves again).
  protocol::CSettingData record;
  bool whole = false;         // the stored fingerprint equals the rebuilt commands
  std::string limit_changes;  // "\n" and the label of each value pulled into its limit
  std::vector<Message> messages;
};

// The keys of setting file `file`, as the window and the command-line tool
// read it. Errors: those of reading it (kNotFound, kIo, kInvalidInput for a
// folder or a file too large), kEncoding for bytes that announce UTF-16
// text and are none, and kInvalidInput for a file without any setting
// section (binary data, another tool's ini, an empty file); such files would
// otherwise read as ones without keys, that is, as damaged factory settings.
platform::Result<platform::Profile> ReadSettingProfile(const std::filesystem::path& file);

// Loads a setting file as the main window does. The fingerprint is rebuilt
// before the limit check, so a whole file with values beyond the current
// limits gives the limit warning, not the damage message.
LoadOutcome LoadSettingFile(const platform::Profile& file, const protocol::CSettingData& current,
                            const energy::CPrintEnergyTable& table);
// The same for a file chosen by the operator: one that cannot be read
// loads as a file without keys (and so is damaged). With `program_folder`,
// its SettingTool.dat remembers the file's folder first, for the next
// dialogs.
LoadOutcome LoadSettingFile(const std::filesystem::path& file,
                            const protocol::CSettingData& current,
                            const energy::CPrintEnergyTable& table,
                            const std::optional<std::filesystem::path>& program_folder);

struct SaveOutcome {
  bool saved = false;
  std::optional<platform::Error> error;  // why the file was not written
  std::vector<Message> messages;         // none when saved
};

// Saves `record` as the main window does: remembers the file's folder in
// `program_folder`'s SettingTool.dat (when given), sets Version to 6, fills
// the energies from the table (changes that stay in the record) and writes
// the file. A file that cannot be written is reported and keeps its old
// content.
SaveOutcome SaveSettingFile(const std::filesystem::path& file, protocol::CSettingData& record,
                            const energy::CPrintEnergyTable& table,
                            const std::optional<std::filesystem::path>& program_folder);

}  // namespace printer_link
