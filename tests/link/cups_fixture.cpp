#include "cups_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <cups/cups.h>
#include <unistd.h>

namespace testing_support {
namespace {

// The shell has no escape inside single quotes, so a quote closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The output is dropped, so the exception's command text is what a failing test has to go on.
void Run(const std::string& command) {
  std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

// Built on the first call and destroyed at normal process exit, which stops the daemon.
CupsSandbox& CupsSandbox::Get() {
  static CupsSandbox sandbox;
  return sandbox;
}

// Under the test tree's short per-user folder: the socket path must stay
// below 108 bytes, and another user's sandbox of the same pid must not be in
// the way.
CupsSandbox::CupsSandbox() : dir_(std::string(TEST_TMP_DIR) + "/cups-" + std::to_string(getpid())) {
  // cupsd is no client of the fake USB bus: keep the umockdev preload away from it.
  Run("env -u LD_PRELOAD -u UMOCKDEV_DIR " + std::string(CUPS_SANDBOX) + " start " + dir_);
  setenv("CUPS_SERVER", (dir_ + "/cups.sock").c_str(), 1);
}

CupsSandbox::~CupsSandbox() {
  // Not through Run: an exception leaving a destructor would end the process.
  std::string command = std::string(CUPS_SANDBOX) + " stop " + dir_ + " >/dev/null 2>&1";
  [[maybe_unused]] int rc = std::system(command.c_str());
}

void CupsSandbox::AddQueue(const std::string& name, const std::string& driver,
                           const std::string& uri) {
  AddQueue(name, driver, uri, [](std::string ppd) { return ppd; });
}

void CupsSandbox::AddQueue(const std::string& name, const std::string& driver,
                           const std::string& uri,
                           const std::function<std::string(std::string)>& edit) {
  std::ifstream in(PPD_TEMPLATE);
  std::stringstream text;
  text << in.rdbuf();
  std::string ppd = text.str();
  for (std::size_t at; (at = ppd.find("@NICKNAME@")) != std::string::npos;) {
    ppd.replace(at, 10, driver);
  }
  std::string ppd_file = dir_ + "/" + name + ".ppd";
  std::ofstream(ppd_file) << edit(ppd);
  Run("/usr/sbin/lpadmin -p " + Quote(name) + " -E -v " + Quote(uri) + " -P " + Quote(ppd_file));
}

std::string CupsSandbox::AddVirtualPrinter(const std::string& name, const std::string& serial) {
  const std::string uri = "usb://NORV/PLM730K?serial=" + serial;
  AddQueue(name, "NORV PLM730K", uri);
  return uri;
}

void CupsSandbox::KeepJobs(const std::string& queue, const std::string& folder) {
  Run(std::string(CUPS_SANDBOX) + " keep-jobs " + Quote(dir_) + " " + Quote(queue) + " " +
      Quote(folder));
}

std::string CupsSandbox::WaitForJob(const std::string& folder, int job, int timeout_ms) {
  const std::string stem = folder + "/job-" + std::to_string(job) + ".";
  // A timeout of 0 still looks once.
  for (int waited = 0; waited <= timeout_ms; waited += 50) {
    for (const char* extension : {"pdf", "ps", "raw", "bin"}) {
      const std::string path = stem + extension;
      if (access(path.c_str(), F_OK) == 0) return path;
    }
    usleep(50 * 1000);
  }
  return "";
}

void CupsSandbox::RemoveQueue(const std::string& name) {
  Run("/usr/sbin/lpadmin -x " + Quote(name));
}

void CupsSandbox::SetDefault(const std::string& name) {
  Run("/usr/sbin/lpadmin -d " + Quote(name));
}

void CupsSandbox::Stop(const std::string& name) { Run("/usr/sbin/cupsdisable " + Quote(name)); }

void CupsSandbox::SetOffline(const std::string& name) {
  // CUPS-Add-Modify-Printer with printer-state-reasons, as a backend reports it.
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  std::string uri = "ipp://localhost/printers/" + name;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr,
               "offline-report");
  // cupsDoRequest frees the request; ippDelete frees the answer.
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    throw std::runtime_error(std::string("cannot set offline: ") + cupsLastErrorString());
  }
}

void CupsSandbox::RemoveAll() {
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<std::string> names;
  // The names are copied because cupsFreeDests releases the strings they come from.
  for (int i = 0; i < count; ++i) names.emplace_back(dests[i].name);
  cupsFreeDests(count, dests);
  for (const std::string& name : names) RemoveQueue(name);
}

}  // namespace testing_support
