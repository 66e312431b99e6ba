#include "link/selection.h"

#include <cstring>

#include "link/binding.h"
#include "platform/container_id.h"
#include "platform/debug.h"
#include "platform/language.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace printer_link {
namespace {

// White space as the operator's eye sees it: all Unicode white space, as
// around the energy table's names.
constexpr auto TrimWhite = platform::TrimWhiteSpace;

// Queue names are matched as the spooler matches them: without regard to case.
constexpr auto SameQueueName = platform::EqualsIgnoringCase;

}  // namespace

std::optional<std::string> GetContainerID(std::string_view printerName) {
  // Blank names name nothing; any other name is looked up as it stands.
  if (TrimWhite(printerName).empty()) return std::nullopt;
  const std::string_view name = printerName;
  auto queues = platform::ListPrintQueues();
  if (!queues) {
    platform::Debug("container id of '" + std::string(name) + "': " + queues.error().detail);
    return std::nullopt;
  }
  for (const platform::PrintQueue& queue : queues.value()) {
    if (SameQueueName(queue.name, name)) {
      // The first matching queue settles the answer, even when its URI yields no identifier.
      return platform::ContainerIdFromDeviceUri(queue.device_uri);
    }
  }
  return std::nullopt;
}

bool GetContainerID(const char* printerName, char* containerID) {
  if (printerName == nullptr) return false;
  auto id = GetContainerID(std::string_view(printerName));
  // An identifier must leave room for a terminating zero. `containerID` needs
  // kContainerIdBufferSize bytes and is left untouched whenever the result is false.
  if (!id || id->size() >= kContainerIdBufferSize) return false;
  std::memset(containerID, 0, kContainerIdBufferSize);
  std::memcpy(containerID, id->data(), id->size());
  return true;
}

std::int32_t ExistsContainerID(std::string_view printerName) {
  return GetContainerID(printerName).has_value() ? 1 : 0;
}

std::int32_t OpenUSB(Link& link, std::string_view printerName, int dispMessageFlag,
                     const void* owner, MessageSink& sink) {
  auto fail = [&](const char* code, const char* text, std::int32_t result) {
    if (dispMessageFlag != 0) sink.Show(ErrorMessage(code, platform::Tr(text)), owner);
    return result;
  };
  // The list may show the placeholders in either language.
  auto is = [](std::string_view name, const char* placeholder) {
    return name == placeholder || name == platform::Tr(placeholder);
  };
  std::string_view trimmed = TrimWhite(printerName);
  if (trimmed.empty() || is(trimmed, kNotRegistered)) {
    return fail("printer-not-registered", platform::N_("プリンターが未登録です。"),
                kOpenNotRegistered);
  }
  if (is(printerName, kNotSelected)) {
    return fail("printer-not-selected",
                platform::N_("プリンターが未選択です。\n対象のプリンターを選択してください。"),
                kOpenNotSelected);
  }
  std::int32_t result = kOpenNoContainer;
  auto id = link.ContainerId(printerName);
  if (id && id->size() < kContainerIdBufferSize) {
    result = link.Open(id->c_str());
    if (result == 0) return 0;
  }
  if (result == kLinkBusy) {
    return fail(kLinkBusyCode, kLinkBusyText, result);
  }
  if (result == kOpenAccessDenied) {
    return fail(
        "open-access-denied",
        platform::N_("USBのオープンに失敗しました。\nプリンターにアクセスする権限がありません。\n"
                     "プリンターを接続し直しても解決しない場合は、管理者に連絡してください。"),
        result);
  }
  return fail(kOpenFailedCode, kOpenFailedText, result);
}

std::int32_t OpenUSB(std::string_view printerName, int dispMessageFlag, const void* owner,
                     MessageSink& sink) {
  return OpenUSB(ProcessLink(), printerName, dispMessageFlag, owner, sink);
}

}  // namespace printer_link
