// The print spooler (CUPS): the local print queues with the attributes the
// printer list is chosen by.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

struct PrintQueue {
  std::string name;                        // queue name
  std::string make_and_model;              // printer-make-and-model: the driver name
  std::string device_uri;                  // device-uri, e.g. usb://NORV/PLM730K?serial=...
  int state = 3;                           // printer-state: 3 idle, 4 processing, 5 stopped
  std::vector<std::string> state_reasons;  // printer-state-reasons, "none" left out

  bool Offline() const;                        // "offline-report" or "offline" among the reasons
  bool Stopped() const { return state == 5; }  // the form "work offline" takes here
};

// The local queues of the spooler that CUPS_SERVER (or the default) names, in
// the spooler's order; remote queues and instances are left out. Fails with
// the spooler's error text when it cannot be asked.
Result<std::vector<PrintQueue>> ListPrintQueues();

// A print job as the spooler reports it.
struct PrintJob {
  int id = 0;
  // job-state: 3 pending, 4 held, 5 processing, 6 stopped, 7 canceled,
  // 8 aborted, 9 completed.
  int state = 0;
  std::vector<std::string> reasons;  // job-state-reasons, "none" left out
  std::string printer_message;       // job-printer-state-message
  // The queue's own state and message (printer-state-message), e.g. why
  // it was stopped.
  int queue_state = 3;
  std::string queue_message;
  bool queue_accepting = true;  // printer-is-accepting-jobs
};

// The highest id among the running user's jobs on `queue`, of any state;
// 0 when there is none.
Result<int> LastJobId(const std::string& queue);

// Job `id` of `queue` with the queue's state; a job of 0 (none) gives the
// queue's state alone.
Result<PrintJob> GetPrintJob(const std::string& queue, int id);

// The default destination as cupsGetNamedDest picks it, the way lp(1) does:
// $LPDEST, else $PRINTER unless it is "lp", else the user's and the system's
// lpoptions, else the spooler's. Fails (kNotFound) with CUPS's text when
// there is none, when the one named does not exist, or when the spooler
// cannot be asked.
Result<std::string> DefaultPrintQueue();

}  // namespace platform
