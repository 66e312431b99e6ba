// Line commands that drive a running virtual printer, so that scripts and
// tests can stage scenarios. One command a line; one reply line each:
// "ok", "ok " followed by data, or "error: " followed by the reason.
//
//   fault SPEC            add a fault (faults.h); ",printer=S" aims it at one
//   faults [S]            list the active faults, separated by blanks
//   clear [S]             remove every fault (held writes go on)
//   sensor N VALUE|auto [S]  set sensor field N (1..28), or let it drift again
//   drift on|off          slow drift of temperatures and voltages
//   counter N VALUE [S]   set counter N (1..6)
//   status-width 1|4      status replies as 1 or 4 bytes
//   log TEXT              append a line to the printer's log
//   unplug [S] | plug [S] hot unplug, plug in again
//   received [hex] [S]    the last 16 commands received, oldest first, as
//                         request:size, or with hex as request: and the hex
//                         of the first 64 bytes, with the zero bytes that
//                         followed the command ("..." after a longer one);
//                         "!" before a malformed one
//   state [S]             the state as JSON (state_file.h), on one line
//   save                  write the state files now (with --state)
//   quit                  end the emulator (without COMMAND)
//   help                  the command list
//
// S is a printer's serial number. A command that changes things and names
// no printer applies to every printer; one that reads a printer's data
// (received, state, faults) must name one when there are several.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "emulator/usb_printer.h"
#include "platform/result.h"

namespace emulator {

// A printer under control and the file its state is saved to ("": none).
struct ControlledPrinter {
  VirtualUsbPrinter* printer = nullptr;
  std::string state_path;
};

class Control {
 public:
  Control(VirtualUsbPrinter& printer, std::string state_path, std::function<void()> quit)
      : Control({{&printer, std::move(state_path)}}, std::move(quit)) {}
  Control(std::vector<ControlledPrinter> printers, std::function<void()> quit)
      : printers_(std::move(printers)), quit_(std::move(quit)) {}
  // Runs one command line; returns the reply line without its line feed.
  // Commands of different lines may run on different threads, not at once.
  std::string Execute(std::string_view line);

 private:
  // The printers a command is for: the one named by `serial`, or with none
  // named every printer (`one_needed`: the only one); empty with `error` set.
  std::vector<VirtualUsbPrinter*> Targets(std::string_view serial, bool one_needed,
                                          std::string& error) const;
  std::string SerialList() const;

  std::vector<ControlledPrinter> printers_;
  std::function<void()> quit_;
};

// A unix stream socket that accepts any number of clients and runs their
// lines through a Control, on a thread of its own. The socket file is made
// readable and writable by its owner only.
class ControlServer {
 public:
  explicit ControlServer(Control& control) : control_(control) {}
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  platform::Result<void> Start(const std::string& path);
  void Stop();

 private:
  void Run();

  Control& control_;
  std::string path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace emulator
