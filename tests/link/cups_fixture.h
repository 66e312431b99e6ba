// A private cupsd for one test program, with queues made on demand.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

class CupsSandbox {
 public:
  // Starts cupsd (once per process) and points libcups at it.
  static CupsSandbox& Get();
  ~CupsSandbox();

  // Adds a queue with the given driver name (NickName) and device URI.
  void AddQueue(const std::string& name, const std::string& driver, const std::string& uri);
  // The same with the queue's PPD passed through `edit` first.
  void AddQueue(const std::string& name, const std::string& driver, const std::string& uri,
                const std::function<std::string(std::string)>& edit);
  // A queue of the virtual printer with serial number `serial`, under the
  // device URI CUPS's usb backend gives it; returns that URI.
  std::string AddVirtualPrinter(const std::string& name, const std::string& serial);
  void RemoveQueue(const std::string& name);
  void Stop(const std::string& name);        // cupsdisable: printer-state 5
  void SetOffline(const std::string& name);  // printer-state-reasons offline-report
  void SetDefault(const std::string& name);  // the spooler's default destination
  void RemoveAll();
  // Jobs printed on a queue with a usb: device URI are kept in `folder`
  // (made when missing) as job-N.pdf (or .ps, .raw) and job-N.info; see
  // tests/support/plm730k-backend. The path of job N's document once it is
  // complete, or "" after `timeout_ms`.
  void KeepJobs(const std::string& queue, const std::string& folder);
  static std::string WaitForJob(const std::string& folder, int job, int timeout_ms = 20000);

 private:
  CupsSandbox();
  std::string dir_;
};

}  // namespace testing_support
