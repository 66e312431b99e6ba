#include "protocol/tool_settings.h"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/debug.h"
#include "platform/profile.h"

namespace protocol {
namespace {

constexpr std::size_t kFolderChars = 259;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::filesystem::path LoadDataFolder(const std::filesystem::path& program_folder) {
  const std::string fallback = (program_folder / "Data").string();
  std::filesystem::path folder = platform::GetProfileString(
      program_folder / kToolSettingsFile, "Folder", "Data", fallback, kFolderChars);
  // An empty key would start the dialogs nowhere; take the default instead.
  if (folder.empty()) folder = fallback;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) platform::Debug("cannot create '" + folder.string() + "': " + ec.message());
  }
  return folder;
}

platform::Result<void> SaveDataFolder(const std::filesystem::path& program_folder,
                                      const std::filesystem::path& chosen_file) {
  const std::string folder = chosen_file.parent_path().string();
  return platform::WriteProfileString(program_folder / kToolSettingsFile, "Folder", "Data",
                                      TrimBlanks(folder));
}

}  // namespace protocol
