// SetRecvData on arbitrary reply bytes. A reply that is not NG must survive
// encode -> decode -> encode unchanged: a decoded record lies in its ranges,
// so its commands decode to OK and to the same commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/setting_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::unique_ptr<char[]> bytes(new char[size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  const std::string_view reply(bytes.get(), size);

  protocol::CSettingData record;
  if (record.SetRecvData(reply) == protocol::CSettingData::NG) return 0;
  const std::string commands = record.CreateSendData() + record.CreateExtensionSendData();
  protocol::CSettingData again;
  if (again.SetRecvData(commands) != protocol::CSettingData::OK || again.OutOfRange != 0) {
    std::abort();
  }
  if (again.CreateSendData() + again.CreateExtensionSendData() != commands) std::abort();
  return 0;
}
