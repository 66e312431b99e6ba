// The profile reader on arbitrary file bytes (UTF-8, CP932, UTF-16LE), then
// a lookup, a write and the serialisation of the result.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> bytes(new char[size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  platform::Profile profile = platform::Profile::Parse(std::string_view(bytes.get(), size));

  for (const auto& section : profile.sections()) {
    for (const auto& entry : section.entries) {
      if (!entry.key.empty()) (void)profile.Find(section.name, entry.key);
      (void)platform::LeadingInteger(platform::CutToChars(entry.value, 9));
    }
  }
  profile.Set("SendData", "Data",
              "\x1b"
              "F0001;");
  const std::string text = profile.Serialize();
  const platform::Profile again = platform::Profile::Parse(text);
  (void)again.Find("senddata", "data");
  return 0;
}
