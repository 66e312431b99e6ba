#include "cli/printer.h"

#include <cstdio>
#include <utility>

#include <unistd.h>

#include "cli/command.h"
#include "link/binding.h"
#include "link/printers.h"
#include "link/selection.h"
#include "platform/device_monitor.h"
#include "platform/language.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "wirelet/probe.h"

namespace cli {
namespace {

bool IsPlaceholder(const std::string& name) {
  for (const char* placeholder : {printer_link::kNotSelected, printer_link::kNotRegistered}) {
    if (name == placeholder || name == platform::Tr(placeholder)) return true;
  }
  return name.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

void AddPrinterOption(CLI::App& command, std::optional<std::string>& printer) {
  command
      .add_option("-p,--printer", printer,
                  "the print queue of the printer (default: as lp(1) picks it: $LPDEST, "
                  "$PRINTER, lpoptions -d, the spooler's default destination)")
      ->type_name("NAME");
}

std::optional<std::string> ChoosePrinter(const std::string& name,
                                         const std::optional<std::string>& given, int& failure) {
  std::optional<std::string> chosen = given;
  std::optional<std::string> no_default;  // why CUPS has no default destination
  if (!chosen) {
    // CUPS's own choice, so that the queue is the one lp(1) would print to.
    auto found = platform::DefaultPrintQueue();
    if (found) {
      chosen = std::move(found).value();
    } else {
      no_default = found.error().detail;
    }
  }
  if (chosen && IsPlaceholder(*chosen)) return chosen;

  // An unreachable spooler is named as such, with or without a default.
  auto queues = platform::ListPrintQueues();
  if (!queues) {
    failure = Fail(name, queues.error().detail, kExitUnreachable);
    return std::nullopt;
  }
  if (!chosen) {
    throw UsageError("no default print queue (CUPS: " + *no_default +
                     "): give --printer=NAME, or set $LPDEST, $PRINTER or a default "
                     "destination (lpoptions -d NAME)");
  }
  for (const platform::PrintQueue& queue : queues.value()) {
    if (platform::EqualsIgnoringCase(queue.name, *chosen)) return chosen;
  }
  failure = Fail(
      name,
      "there is no print queue '" + *chosen + "' (tessera-cli printers --all lists the queues)",
      kExitUnreachable);
  return std::nullopt;
}

// The status Fail returns is dropped here, so a caller that gets false has to return
// kExitUnreachable itself.
bool LoadTransport(const std::string& name) {
  if (printer_link::loadDLL()) return true;
  Fail(name,
       std::string("cannot load the USB transport library ") + printer_link::kWireletLibrary +
           " of the program folder",
       kExitUnreachable);
  return false;
}

ProgressLine::ProgressLine(std::string what)
    : what_(std::move(what)),
      start_(std::chrono::steady_clock::now()),
      terminal_(isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
  // Goes back to the start of the line and erases it. Without a line shown nothing is written, so
  // a redirected stderr gets no control codes.
  if (shown_ > 0) std::fputs("\r\x1b[K", stderr);
}

void ProgressLine::Update() {
  if (!terminal_) return;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
          .count();
  // WaitForPrinter calls this about every 100 ms, but the line is redrawn only when the whole
  // second changes: after a call at 2.1 s, one at 2.2 s finds 2 already shown and returns.
  if (seconds < 1 || seconds == shown_) return;
  shown_ = static_cast<long>(seconds);
  std::fprintf(stderr, "\r%s... %ld s", what_.c_str(), shown_);
  std::fflush(stderr);
}

int ExitStatus(printer_link::Fault fault) {
  switch (fault) {
    case printer_link::Fault::kNone:
      return kExitOk;
    case printer_link::Fault::kRefused:
      return kExitRefused;
    case printer_link::Fault::kUnreachable:
      return kExitUnreachable;
    case printer_link::Fault::kNoAnswer:
      return kExitNoAnswer;
  }
  // Reached only by a value outside the enumerators, which counts as a refusal here and in
  // FaultName.
  return kExitRefused;
}

const char* FaultName(printer_link::Fault fault) {
  switch (fault) {
    case printer_link::Fault::kNone:
      return "none";
    case printer_link::Fault::kRefused:
      return "refused";
    case printer_link::Fault::kUnreachable:
      return "unreachable";
    case printer_link::Fault::kNoAnswer:
      return "noAnswer";
  }
  return "refused";
}

std::string WhyUnreachable(const std::string& queue) {
  if (IsPlaceholder(queue)) return "'" + queue + "' names no print queue";
  auto queues = platform::ListPrintQueues();
  if (!queues) return queues.error().detail;
  for (const auto& verdict :
       printer_link::ClassifyQueues(queues.value(), platform::PresentUsbSerials())) {
    if (!platform::EqualsIgnoringCase(verdict.queue.name, queue)) continue;
    if (!verdict.reason.empty()) {
      return "print queue '" + verdict.queue.name + "' cannot be used: " + verdict.reason;
    }
    if (auto present = wirelet::ListPresentPrinters()) {
      for (const wirelet::PresentPrinter& printer : present.value()) {
        if (!printer.denied) continue;
        return "the printer of print queue '" + verdict.queue.name +
               "' is plugged in, but this user may not open its USB device (permission " +
               "denied). " + kNoAccessAdvice;
      }
    }
    // The link is closed again, so the probe may open the printer a moment.
    const printer_link::QueueVerdict why =
        printer_link::DiagnoseQueue(verdict.queue.name, queues.value(),
                                    platform::PresentUsbSerials(), printer_link::ProbeDevices());
    if (why.fault == printer_link::QueueFault::kInUse ||
        why.fault == printer_link::QueueFault::kDriverHeld) {
      return "the printer of print queue '" + verdict.queue.name + "' " +
             (why.fault == printer_link::QueueFault::kInUse
                  ? "is in use by another program: try again once it is free"
                  : "is held by a kernel driver (usblp)");
    }
    return "the printer of print queue '" + verdict.queue.name + "' " + kCannotOpen;
  }
  return "there is no print queue '" + queue + "'";
}

std::string OutcomeLine(const std::string& queue, printer_link::Fault fault, bool opened,
                        const std::vector<printer_link::Message>& messages,
                        const std::string& done) {
  if (fault == printer_link::Fault::kUnreachable && !opened) {
    if (auto queues = platform::ListPrintQueues()) {
      for (const auto& verdict :
           printer_link::ClassifyQueues(queues.value(), platform::PresentUsbSerials())) {
        if (platform::EqualsIgnoringCase(verdict.queue.name, queue) && !verdict.reason.empty()) {
          return "cannot be used: " + verdict.reason;
        }
      }
    }
    return kCannotOpen;
  }
  if (fault == printer_link::Fault::kUnreachable) return "the link failed (unplugged?)";
  if (fault == printer_link::Fault::kNoAnswer) return "did not answer in time";
  for (const printer_link::Message& message : messages) {
    if (message.icon != printer_link::Icon::kInformation) {
      return message.title + ": " + message.text;
    }
  }
  if (fault == printer_link::Fault::kRefused) return "the printer's reply was unusable";
  return done;
}

void PrintMessages(const std::vector<printer_link::Message>& messages) {
  for (const printer_link::Message& message : messages) {
    std::FILE* out = message.icon == printer_link::Icon::kInformation ? stdout : stderr;
    std::fprintf(out, "%s: %s\n", message.title.c_str(), message.text.c_str());
  }
}

nlohmann::ordered_json MessagesJson(const std::vector<printer_link::Message>& messages) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const printer_link::Message& message : messages) {
    const char* icon = message.icon == printer_link::Icon::kError     ? "error"
                       : message.icon == printer_link::Icon::kWarning ? "warning"
                                                                      : "information";
    list.push_back(
        {{"code", message.code}, {"title", message.title}, {"text", message.text}, {"icon", icon}});
  }
  return list;
}

}  // namespace cli
