#include "platform/spooler.h"

#include <algorithm>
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

namespace {

// The spooler's error after a request, for the debug output.
Error RequestError(const char* what) {
  const char* text = cupsLastErrorString();
  return Error{Errc::kIo, std::string(what) + " at " + SpoolerAddress() + ": " +
                              (text != nullptr ? text : ippErrorString(cupsLastError()))};
}

std::string Text(ipp_t* response, const char* name, ipp_tag_t tag) {
  ipp_attribute_t* attribute = ippFindAttribute(response, name, tag);
  const char* value = attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
  return value != nullptr ? value : "";
}

}  // namespace

Result<int> LastJobId(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 1, CUPS_WHICHJOBS_ALL);
  if (count < 0) return RequestError("the jobs of the queue");
  int last = 0;
  for (int i = 0; i < count; ++i) last = std::max(last, jobs[i].id);
  cupsFreeJobs(count, jobs);
  return last;
}

Result<PrintJob> GetPrintJob(const std::string& queue, int id) {
  PrintJob job;
  job.id = id;
  if (id > 0) {
    static const char* const kJob[] = {"job-state", "job-state-reasons",
                                       "job-printer-state-message"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string job_uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, job_uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kJob)), nullptr, kJob);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (response == nullptr || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
      ippDelete(response);
      return RequestError("the job");
    }
    if (ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
      job.state = ippGetInteger(state, 0);
    }
    if (ipp_attribute_t* reasons =
            ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
      for (int i = 0; i < ippGetCount(reasons); ++i) {
        const char* reason = ippGetString(reasons, i, nullptr);
        if (reason != nullptr && std::string_view(reason) != "none") job.reasons.push_back(reason);
      }
    }
    job.printer_message = Text(response, "job-printer-state-message", IPP_TAG_TEXT);
    ippDelete(response);
  }

  static const char* const kQueue[] = {"printer-state", "printer-state-message",
                                       "printer-is-accepting-jobs"};
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kQueue)), nullptr, kQueue);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  if (response == nullptr || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    ippDelete(response);
    return RequestError("the queue's state");
  }
  if (ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM)) {
    job.queue_state = ippGetInteger(state, 0);
  }
  if (ipp_attribute_t* accepting =
          ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
    job.queue_accepting = ippGetBoolean(accepting, 0) != 0;
  }
  job.queue_message = Text(response, "printer-state-message", IPP_TAG_TEXT);
  ippDelete(response);
  return job;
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
