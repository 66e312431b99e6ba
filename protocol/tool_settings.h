// The tool settings file "SettingTool.dat" in the program folder: section
// "Folder", key "Data", the folder of the last setting file saved or loaded,
// where the save and open dialogs start.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace protocol {

inline constexpr const char kToolSettingsFile[] = "SettingTool.dat";

// Reads the folder (whole, however long), with `program_folder`/"Data" as
// the default (also for an empty key), and creates it when it does not
// exist. A folder that cannot be created is still returned (the dialogs then
// fall back on their own); the reason goes to the debug output.
std::filesystem::path LoadDataFolder(const std::filesystem::path& program_folder);

// Writes the folder of `chosen_file`, without surrounding blanks, back to
// the same key.
platform::Result<void> SaveDataFolder(const std::filesystem::path& program_folder,
                                      const std::filesystem::path& chosen_file);

}  // namespace protocol
