// Setting files as the commands read them, and the comparison of two sets
// of settings that diff and receive --diff print: the rows the window's
// load dialog lists, as lines or as JSON.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/setting_files.h"
#include "platform/profile.h"
#include "platform/result.h"
#include "protocol/setting_diff.h"

namespace cli {

// A setting file as a profile. Refuses a file that cannot be read, one in
// a broken UTF-16 form, and one that holds none of the setting keys.
platform::Result<platform::Profile> ReadSettingFile(const std::string& path);

// A setting file loaded as the main window loads it.
struct LoadedFile {
  std::string path;
  printer_link::LoadOutcome outcome;
};

// The notes on stderr of a file that does not match its stored commands and
// of values pulled into their limits; nothing for a whole file in its limits.
void NoteLoad(const LoadedFile& file);
// {"file": PATH, "fingerprint": "whole" | "damaged", "limitChanges": [LABEL, ...]}
nlohmann::ordered_json LoadJson(const LoadedFile& file);

// One line per row: label, value of the first, value of the second, each
// after a tab.
void PrintDiff(const std::vector<protocol::SettingDiff>& rows);
// [{"name": MEMBER, "label": LABEL, "first": TEXT, "second": TEXT}, ...]
nlohmann::ordered_json DiffJson(const std::vector<protocol::SettingDiff>& rows);

}  // namespace cli
