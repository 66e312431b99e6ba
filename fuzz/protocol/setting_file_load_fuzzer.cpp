// Load of a setting file through the profile reader. A file of layout 5 or
// later must keep its commands through save and load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/profile.h"
#include "protocol/setting_data.h"
#include "protocol/setting_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> bytes(new char[size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  const platform::Profile file = platform::Profile::Parse(std::string_view(bytes.get(), size));

  const protocol::CSettingData loaded = protocol::CSettingData::Load(file);
  (void)protocol::FingerprintMatches(file, loaded);
  platform::Profile saved = file;
  protocol::CSettingData::Save(saved, loaded);
  const protocol::CSettingData reloaded =
      protocol::CSettingData::Load(platform::Profile::Parse(saved.Serialize()));
  if (loaded.Version >= 5 && protocol::SendDataText(reloaded) != protocol::SendDataText(loaded)) {
    std::abort();
  }
  return 0;
}
