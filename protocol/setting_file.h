// Setting files: the keys a setting file stores, in the order Save writes
// them, and the "SendData" fingerprint that tells a whole file from a
// damaged one.
//
// The fingerprint is the text of the two setting commands, leading ESC and
// the ESC of the extension command included. The profile writer stores
// those bytes as they are and the profile reader keeps them (a value runs to
// the end of its line, control characters included), so the stored text
// reads back exactly as written and the check is a plain comparison: a
// file passes exactly when the stored text equals the rebuilt one, every
// ESC included. Files written by earlier tools hold the same bytes on disk,
// so they compare the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/profile.h"
#include "protocol/fields.h"
#include "protocol/setting_data.h"

namespace protocol {

struct SettingKey {
  const char* section;
  const char* key;
  int32_t min;  // range in integer form, applied on load
  int32_t max;
  int32_t scale;  // 1, or 10 / 100 for a value in tenths / hundredths
  Unit unit;
  Layout layout;
  // The value in integer form; 64-bit, so that an unsigned serial number
  // above the int32 range is written as it is.
  int64_t (*get)(const CSettingData&);
  void (*set)(CSettingData&, int32_t);  // from a clamped integer form
};

// Every key of a setting file from version 5 on, in the order Save writes
// them ("SendData" not included): the file keys of the field table.
std::span<const SettingKey> SettingKeys();
// The four label settings of files before version 5 (section "Reserve"),
// in the order of their keys.
std::span<const SettingKey> SettingKeysBefore5();

// The value of `key` in `record` as an operator reads it: in its unit
// ("-12.3 mm", "1.25 %", "0.5 s", "80 mm"); the paper name as it is.
std::string DisplayValue(const SettingKey& key, const CSettingData& record);

// What Save stores under [SendData] Data: both commands.
std::string SendDataText(const CSettingData& record);
// What the load check rebuilds: the main command, and the extension command
// when the record's Version is 5 or more.
std::string RebuiltFingerprint(const CSettingData& record);
// The stored [SendData] Data, or nullptr when the file has none.
const std::string* StoredFingerprint(const platform::Profile& file);
// True when `file` has a section that setting files hold (of any layout
// version, or the stored fingerprint's). One without is no setting file at
// all (an image, a program, another tool's ini), not a damaged one.
bool HoldsSettingSection(const platform::Profile& file);
// True when the file's stored fingerprint equals the one rebuilt from
// `loaded` (the record after Load, the energy fill and the limit copy).
bool FingerprintMatches(const platform::Profile& file, const CSettingData& loaded);

}  // namespace protocol
