// The link as one workflow holds it: opened for a print queue with
// OpenUSB's messages taken in order, and closed when the scope that opened
// it is left, whichever way. The caller shows the messages after the
// workflow returned, so that no message box holds the link open.
//
//   OpenLink opened(link, record.PrinterName, outcome);
//   if (!opened) return outcome;  // kUnreachable, OpenUSB's message in outcome.messages
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "link/messages.h"
#include "link/workflows.h"

namespace printer_link {

class OpenLink {
 public:
  OpenLink(Link& link, std::string_view printerName, std::vector<Message>& messages);
  // The same for a workflow's outcome: its `messages`, and `opened` set, or
  // `fault` kUnreachable.
  template <class Outcome>
  OpenLink(Link& link, std::string_view printerName, Outcome& outcome)
      : OpenLink(link, printerName, outcome.messages) {
    if (result_ == 0) {
      outcome.opened = true;
    } else {
      outcome.fault = Fault::kUnreachable;
    }
  }
  ~OpenLink();
  OpenLink(const OpenLink&) = delete;
  OpenLink& operator=(const OpenLink&) = delete;

  explicit operator bool() const { return result_ == 0; }
  // OpenUSB's result: 0 when open.
  std::int32_t result() const { return result_; }

 private:
  Link& link_;
  std::int32_t result_;
};

}  // namespace printer_link
