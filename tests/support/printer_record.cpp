#include "support/printer_record.h"

#include <stdexcept>
#include <string>

#include "link/binding.h"
#include "link/settle_record.h"
#include "platform/container_id.h"

namespace testing_support {

void MarkSettled(const std::filesystem::path& program_folder, std::string_view device_uri) {
  const auto id = platform::ContainerIdFromDeviceUri(device_uri);
  if (!id) throw std::runtime_error("no printer named by " + std::string(device_uri));
  // Taken and let go as a run that read every reply whole does.
  auto record =
      printer_link::SettleRecord::Begin(program_folder / printer_link::kSettleFolder, *id);
  if (!record.active())
    throw std::runtime_error("cannot keep a record in " + program_folder.string());
  record.End(true);
}

}  // namespace testing_support
