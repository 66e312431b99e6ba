/*
 * Reads setting files for the commands and reports what loading and comparing them found, as text
 * or as JSON. ReadSettingFile delivers the profile or an error; NoteLoad and LoadJson present the
 * outcome of a load, PrintDiff and DiffJson the rows of a comparison.
 */
#include "cli/setting_file.h"

#include <cstdio>

#include "cli/output.h"
#include "link/setting_files.h"
#include "protocol/setting_file.h"

namespace cli {

platform::Result<platform::Profile> ReadSettingFile(const std::string& path) {
  auto read = printer_link::ReadSettingProfile(path);
  if (!read) return read.error();
  platform::Profile profile = std::move(read).value();
  // One known key is enough: a file with some of the settings passes, and only one with none goes
  // on to the next test.
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    if (profile.Find(key.section, key.key) != nullptr) return profile;
  }
  // A stored fingerprint also marks a setting file, even when no known key is present.
  if (protocol::StoredFingerprint(profile) != nullptr) return profile;
  return platform::Error{platform::Errc::kInvalidInput,
                         "'" + path + "' holds no setting keys (not a setting file?)"};
}

void NoteLoad(const LoadedFile& file) {
  if (!file.outcome.whole) {
    std::fprintf(stderr,
                 "note: '%s' does not match its stored commands (damaged or edited by hand); "
                 "compared with the values it holds\n",
                 file.path.c_str());
  }
  const std::vector<std::string> changes = Lines(file.outcome.limit_changes);
  // The changes arrive as one text with a label per line; an empty text gives no labels and so no
  // note.
  if (changes.empty()) return;
  std::string list;
  for (const std::string& label : changes) list += (list.empty() ? "" : ", ") + label;
  std::fprintf(stderr, "note: values of '%s' pulled into their limits: %s\n", file.path.c_str(),
               list.c_str());
}

nlohmann::ordered_json LoadJson(const LoadedFile& file) {
  nlohmann::ordered_json doc;
  doc["file"] = file.path;
  doc["fingerprint"] = file.outcome.whole ? "whole" : "damaged";
  doc["limitChanges"] = Lines(file.outcome.limit_changes);
  return doc;
}

void PrintDiff(const std::vector<protocol::SettingDiff>& rows) {
  for (const protocol::SettingDiff& row : rows) {
    std::printf("%s\t%s\t%s\n", row.label.c_str(), row.first.c_str(), row.second.c_str());
  }
}

nlohmann::ordered_json DiffJson(const std::vector<protocol::SettingDiff>& rows) {
  // Created as an array so that equal settings give [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const protocol::SettingDiff& row : rows) {
    nlohmann::ordered_json entry;
    entry["name"] = row.name;
    entry["label"] = row.label;
    entry["first"] = row.first;
    entry["second"] = row.second;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace cli
