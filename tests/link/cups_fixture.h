// A private cupsd for one test program, with queues made on demand.
#pragma once

#include <string>

namespace testing_support {

class CupsSandbox {
 public:
  // Starts cupsd (once per process) and points libcups at it.
  static CupsSandbox& Get();
  ~CupsSandbox();

  // Adds a queue with the given driver name (NickName) and device URI.
  void AddQueue(const std::string& name, const std::string& driver, const std::string& uri);
  void RemoveQueue(const std::string& name);
  void Stop(const std::string& name);        // cupsdisable: printer-state 5
  void SetOffline(const std::string& name);  // printer-state-reasons offline-report
  void SetDefault(const std::string& name);  // the spooler's default destination
  void RemoveAll();

 private:
  CupsSandbox();
  std::string dir_;
};

}  // namespace testing_support
