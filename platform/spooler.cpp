#include "platform/spooler.h"

#include <iterator>
#include <string>
#include <string_view>

#include <cups/cups.h>

namespace platform {

bool PrintQueue::Offline() const {
  // A reason keyword may carry a severity suffix: "offline-report" is
  // "offline" as the backend reported it.
  for (std::string reason : state_reasons) {
    for (const char* suffix : {"-report", "-warning", "-error"}) {
      std::string s(suffix);
      if (reason.size() > s.size() && reason.compare(reason.size() - s.size(), s.size(), s) == 0) {
        reason.resize(reason.size() - s.size());
        break;
      }
    }
    if (reason == "offline") return true;
  }
  return false;
}

namespace {

// The server as the operator would give it: a socket path, or host:port.
std::string SpoolerAddress() {
  std::string server = cupsServer();
  if (!server.empty() && server.front() != '/') server += ":" + std::to_string(ippPort());
  return server;
}

}  // namespace

Result<std::vector<PrintQueue>> ListPrintQueues() {
  // CUPS-Get-Printers straight to the scheduler: cupsGetDests2 would also
  // browse the network for printers on every call, which the printer list,
  // asked ten times a second after a device change, cannot afford.
  static const char* const kAttributes[] = {
      "printer-name",  "printer-make-and-model", "device-uri",
      "printer-state", "printer-state-reasons",  "printer-type"};
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  // Local queues only: neither remote nor classes.
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type", 0);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type-mask",
                CUPS_PRINTER_REMOTE | CUPS_PRINTER_CLASS);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  const ipp_status_t status = cupsLastError();
  if (response == nullptr || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    ippDelete(response);
    // No queue at all is reported as "not found": that is an empty list.
    if (status == IPP_STATUS_ERROR_NOT_FOUND) return std::vector<PrintQueue>{};
    // No connection: the socket error text ("No such file or directory",
    // "Bad file descriptor") would not tell the operator what is wrong.
    // The socket's own text is kept where it tells why ("Connection
    // refused"), never where it is a leftover ("Success").
    const char* text = cupsLastErrorString();
    std::string why = text != nullptr ? text : "";
    if (why == "Success" || why == "Bad file descriptor") why.clear();
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
      return Error{Errc::kIo, "the print spooler (CUPS) at " + SpoolerAddress() +
                                  " is not running or does not answer" +
                                  (why.empty() ? "" : " (" + why + ")")};
    }
    return Error{Errc::kIo,
                 "the print spooler (CUPS) at " + SpoolerAddress() +
                     " cannot be reached: " + (why.empty() ? ippErrorString(status) : why)};
  }

  std::vector<PrintQueue> queues;
  ipp_attribute_t* attribute = ippFirstAttribute(response);
  while (attribute != nullptr) {
    // One printer group after the other, separated by other groups.
    while (attribute != nullptr && ippGetGroupTag(attribute) != IPP_TAG_PRINTER) {
      attribute = ippNextAttribute(response);
    }
    if (attribute == nullptr) break;
    PrintQueue queue;
    for (; attribute != nullptr && ippGetGroupTag(attribute) == IPP_TAG_PRINTER;
         attribute = ippNextAttribute(response)) {
      const char* name = ippGetName(attribute);
      if (name == nullptr) continue;
      const std::string_view key(name);
      auto text = [&](int index) {
        const char* value = ippGetString(attribute, index, nullptr);
        return value != nullptr ? std::string(value) : std::string();
      };
      if (key == "printer-name") {
        queue.name = text(0);
      } else if (key == "printer-make-and-model") {
        queue.make_and_model = text(0);
      } else if (key == "device-uri") {
        queue.device_uri = text(0);
      } else if (key == "printer-state") {
        queue.state = ippGetInteger(attribute, 0);
      } else if (key == "printer-state-reasons") {
        for (int i = 0; i < ippGetCount(attribute); ++i) {
          std::string reason = text(i);
          if (!reason.empty() && reason != "none") queue.state_reasons.push_back(reason);
        }
      }
    }
    if (!queue.name.empty()) queues.push_back(std::move(queue));
  }
  ippDelete(response);
  return queues;
}

Result<std::string> DefaultPrintQueue() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr || dest->name == nullptr || *dest->name == '\0') {
    cupsFreeDests(dest != nullptr ? 1 : 0, dest);
    // CUPS's own words say which setting named what is not there.
    const char* text = cupsLastErrorString();
    return Error{Errc::kNotFound,
                 text != nullptr && *text != '\0' ? text : "no default destination"};
  }
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}

}  // namespace platform
