#include "link/selection.h"

#include <cstring>

#include "link/binding.h"
#include "platform/container_id.h"
#include "platform/debug.h"
#include "platform/spooler.h"

namespace printer_link {
namespace {

std::string_view TrimWhite(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> GetContainerID(std::string_view printerName) {
  std::string_view name = TrimWhite(printerName);
  if (name.empty()) return std::nullopt;
  auto queues = platform::ListPrintQueues();
  if (!queues) {
    platform::Debug("container id of '" + std::string(name) + "': " + queues.error().detail);
    return std::nullopt;
  }
  for (const platform::PrintQueue& queue : queues.value()) {
    if (queue.name == name) return platform::ContainerIdFromDeviceUri(queue.device_uri);
  }
  return std::nullopt;
}

bool GetContainerID(const char* printerName, char* containerID) {
  if (printerName == nullptr) return false;
  auto id = GetContainerID(std::string_view(printerName));
  if (!id || id->size() >= kContainerIdBufferSize) return false;
  std::memset(containerID, 0, kContainerIdBufferSize);
  std::memcpy(containerID, id->data(), id->size());
  return true;
}

std::int32_t ExistsContainerID(std::string_view printerName) {
  return GetContainerID(printerName).has_value() ? 1 : 0;
}

std::int32_t OpenUSB(std::string_view printerName, int dispMessageFlag, const void* owner,
                     MessageSink& sink) {
  auto fail = [&](const char* text, std::int32_t result) {
    if (dispMessageFlag != 0) sink.Show(Message{"エラー", text, Icon::kError}, owner);
    return result;
  };
  std::string_view trimmed = TrimWhite(printerName);
  if (trimmed.empty() || trimmed == kNotRegistered) {
    return fail("プリンターが未登録です。", kOpenNotRegistered);
  }
  if (printerName == kNotSelected) {
    return fail("プリンターが未選択です。\n対象のプリンターを選択してください。", kOpenNotSelected);
  }
  std::int32_t result = kOpenNoContainer;
  char id[kContainerIdBufferSize] = {};
  std::string name(printerName);
  if (funcOpenUSB != nullptr && GetContainerID(name.c_str(), id)) {
    result = funcOpenUSB(id);
    if (result == 0) return 0;
  }
  return fail("USBのオープンに失敗しました。", result);
}

}  // namespace printer_link
