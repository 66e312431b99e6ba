// What the printer commands share: the choice of the print queue, the wait
// for the printer with a progress line, the exit status of a workflow's
// outcome, and its messages as lines or as JSON.
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/messages.h"
#include "link/workflows.h"

#include <CLI/CLI.hpp>

namespace cli {

// Declares --printer=NAME on `command`.
void AddPrinterOption(CLI::App& command, std::optional<std::string>& printer);

// The print queue a command talks to: `given` (--printer), else the default
// destination as CUPS picks it for lp(1) ($LPDEST, $PRINTER other than
// "lp", lpoptions, the spooler's). Checks that the spooler answers and has
// that queue. On failure prints why, as command `name`, and returns
// nothing with `failure` set to the exit status. Throws UsageError when no
// queue is named anywhere. The placeholders of the printer list
// ("（未選択）", "***未登録***") pass unchecked: the workflow answers them.
std::optional<std::string> ChoosePrinter(const std::string& name,
                                         const std::optional<std::string>& given, int& failure);

// Loads the transport library of the program folder; on failure prints why
// and returns false.
bool LoadTransport(const std::string& name);

// Shows "WHAT... N s" on stderr while a wait lasts longer than a second, when
// stderr is a terminal; the line is cleared at the end.
class ProgressLine {
 public:
  explicit ProgressLine(std::string what);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  void Update();

 private:
  std::string what_;
  std::chrono::steady_clock::time_point start_;
  bool terminal_;
  long shown_ = 0;  // seconds last shown; 0: nothing shown yet
};

// Runs `work` (a workflow) on a worker thread and waits for it with a
// progress line saying what it waits for.
template <class Work>
auto WaitForPrinter(const std::string& what, Work work) -> decltype(work()) {
  auto done = std::async(std::launch::async, std::move(work));
  ProgressLine line(what);
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) line.Update();
  return done.get();
}

// The exit status of a workflow that ended with `fault`.
int ExitStatus(printer_link::Fault fault);
const char* FaultName(printer_link::Fault fault);

// What a user who may not open the printer's USB device can do about it.
inline constexpr char kNoAccessAdvice[] =
    "The tessera package's udev rule gives the logged-in user access once the printer is "
    "plugged in again; otherwise ask the administrator to add you to the group lp.";

// What a row or a message says of a printer that could not be opened, until
// ExplainUnopened finds why.
inline constexpr char kCannotOpen[] =
    "cannot be opened (not connected, not listed in wirelet.ini, or in use)";

// Why the printer of `queue` could not be reached, in the operator's terms.
std::string WhyUnreachable(const std::string& queue);

// A printer's outcome in one line for a row of several printers: why it
// failed with `fault` (the spooler's reason for an unusable queue, without
// opening other printers), else the first error or warning of `messages`,
// else `done`.
std::string OutcomeLine(const std::string& queue, printer_link::Fault fault, bool opened,
                        const std::vector<printer_link::Message>& messages,
                        const std::string& done);

// "TITLE: TEXT", information on stdout, warnings and errors on stderr.
void PrintMessages(const std::vector<printer_link::Message>& messages);
// [{"title": ..., "text": ..., "icon": "error"|"warning"|"information"}, ...]
nlohmann::ordered_json MessagesJson(const std::vector<printer_link::Message>& messages);

}  // namespace cli
