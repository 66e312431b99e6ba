#include "protocol/tool_settings.h"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/debug.h"
#include "platform/profile.h"

namespace protocol {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::filesystem::path LoadDataFolder(const std::filesystem::path& program_folder) {
  // Read whole: the 259 characters of the dialogs' first platform would cut
  // a longer folder (or the default) into a stray one, which would then be
  // created.
  auto profile = platform::Profile::Load(program_folder / kToolSettingsFile);
  const std::string* stored = profile ? profile->Find("Folder", "Data") : nullptr;
  // An empty key would start the dialogs nowhere; take the default instead.
  std::filesystem::path folder = stored != nullptr && !stored->empty()
                                     ? std::filesystem::path(*stored)
                                     : program_folder / "Data";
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
