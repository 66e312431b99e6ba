#include "platform/spooler.h"

#include <cstdlib>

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

std::vector<std::string> SplitReasons(const char* text) {
  std::vector<std::string> reasons;
  if (text == nullptr) return reasons;
  std::string all(text);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    std::string reason =
        all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!reason.empty() && reason != "none") reasons.push_back(reason);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return reasons;
}

}  // namespace

Result<std::vector<PrintQueue>> ListPrintQueues() {
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // No queue at all is reported as "not found": that is an empty list.
  if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
      cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    std::string detail = cupsLastErrorString() != nullptr ? cupsLastErrorString() : "";
    cupsFreeDests(count, dests);
    return Error{Errc::kIo, "the print spooler (CUPS) cannot be reached: " + detail};
  }
  std::vector<PrintQueue> queues;
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& dest = dests[i];
    if (dest.instance != nullptr) continue;
    const char* type = cupsGetOption("printer-type", dest.num_options, dest.options);
    if (type != nullptr && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_REMOTE) != 0) continue;
    PrintQueue queue;
    queue.name = dest.name;
    auto option = [&](const char* name) {
      const char* value = cupsGetOption(name, dest.num_options, dest.options);
      return value != nullptr ? std::string(value) : std::string();
    };
    queue.make_and_model = option("printer-make-and-model");
    queue.device_uri = option("device-uri");
    std::string state = option("printer-state");
    if (!state.empty()) queue.state = std::atoi(state.c_str());
    queue.state_reasons =
        SplitReasons(cupsGetOption("printer-state-reasons", dest.num_options, dest.options));
    queues.push_back(std::move(queue));
  }
  cupsFreeDests(count, dests);
  return queues;
}

}  // namespace platform
