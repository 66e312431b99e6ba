// Choosing the USB device of a print queue: the queue's container
// identifier (derived from its CUPS device URI, platform/container_id.h)
// is what the transport matches devices by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/link.h"
#include "link/messages.h"

namespace printer_link {

// Placeholder entries of the printer list; as queue names they name no printer.
// Shown through platform::Tr; OpenUSB takes them in either language.
inline constexpr const char* kNotSelected = platform::N_("（未選択）");
inline constexpr const char* kNotRegistered = platform::N_("***未登録***");

inline constexpr std::size_t kContainerIdBufferSize = 50;

// Writes the 38-character identifier of queue `printerName` and a
// terminating zero into `containerID` (50 bytes); false, with the buffer
// untouched, for a null or blank name, a queue that does not exist or one
// whose device URI is not a usable usb: URI. The name is looked up as it
// stands (surrounding blanks count), without regard to case as the spooler
// does.
bool GetContainerID(const char* printerName, char* containerID);
std::optional<std::string> GetContainerID(std::string_view printerName);

// 1 when GetContainerID succeeds for the queue, else 0.
std::int32_t ExistsContainerID(std::string_view printerName);

// The message of a failed open that does not say why (-1, -2, -3).
inline constexpr const char* kOpenFailedText = platform::N_("USBのオープンに失敗しました。");
inline constexpr char kOpenFailedCode[] = "open-failed";

// Results of OpenUSB besides the transport's own codes.
inline constexpr std::int32_t kOpenNotRegistered = -11;
inline constexpr std::int32_t kOpenNotSelected = -12;
inline constexpr std::int32_t kOpenNoContainer = -1;
// The transport's code for a printer this user may not open (no access to
// its device node); it has a message of its own.
inline constexpr std::int32_t kOpenAccessDenied = -4;

// Opens `link` to the USB device of queue `printerName`: 0 when open (the
// caller then holds the link and must close it), -11 for a blank name or
// "***未登録***", -12 for "（未選択）" (untrimmed), -1 when the queue has no
// container identifier, kLinkBusy while another workflow holds the link,
// else the transport's failure code. With dispMessageFlag non-zero, a
// failure shows its one message on `sink`, owned by `owner`.
std::int32_t OpenUSB(Link& link, std::string_view printerName, int dispMessageFlag,
                     const void* owner, MessageSink& sink);
// The same on the process-wide link (link/binding.h).
std::int32_t OpenUSB(std::string_view printerName, int dispMessageFlag, const void* owner,
                     MessageSink& sink = Messages());

}  // namespace printer_link
