// The USB printers present now, as the CUPS usb backend would name them:
// for tools that make a print queue for a printer that was plugged in.
// Not part of the library's interface; tessera-cli links it on its own.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace wirelet {

struct PresentPrinter {
  std::string name;  // "bus 001 device 005 (4e52:0730)", for messages
  int bus = 0;       // its bus and device number, as in the name
  int address = 0;
  std::string identification;  // IEEE 1284 text; empty when it could not be asked
  std::string make;
  std::string model;
  std::string serial;
  std::string device_uri;  // usb://MAKE/MODEL[?serial=SERIAL]; empty without make and model
  bool denied = false;     // this user may not open its device node
  // Why its printer interface could not be taken: a kernel driver (usblp)
  // holds it and would not let go, or another program has claimed it.
  bool driver_held = false;
  bool in_use = false;
};

// Every device with a printer-class interface. Each is opened for a moment
// (its printer interface claimed, a bound kernel driver detached and given
// back) to ask GET_DEVICE_ID and the serial number, so a printer that
// another program holds shows no identification. Do not call it while this
// process has a printer open through the library.
platform::Result<std::vector<PresentPrinter>> ListPresentPrinters();

}  // namespace wirelet
