// The virtual printer on the fake bus behind a queue of the private cupsd,
// as the end-to-end tests start each case.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cups_fixture.h"
#include "emulator/faults.h"
#include "emulator/usb_printer.h"

namespace testing_support {

// Plugs in a virtual printer with serial number `serial` and makes `queue`
// the spooler's only queue, naming it; `uri` (when given) gets the queue's
// device URI.
inline std::unique_ptr<emulator::VirtualUsbPrinter> PlugQueuedPrinter(const std::string& queue,
                                                                      const std::string& serial,
                                                                      std::string* uri = nullptr) {
  emulator::UsbOptions options;
  options.serial = serial;
  auto printer = std::make_unique<emulator::VirtualUsbPrinter>(options);
  CupsSandbox& cups = CupsSandbox::Get();
  cups.RemoveAll();
  const std::string device_uri = cups.AddVirtualPrinter(queue, serial);
  if (uri != nullptr) *uri = device_uri;
  return printer;
}

// A test of the virtual printer: its model and its faults.
class QueuedPrinterTest : public ::testing::Test {
 public:
  emulator::PrinterModel& model() { return printer_->model(); }
  void Fault(const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    model().AddFault(fault.value());
  }

  std::unique_ptr<emulator::VirtualUsbPrinter> printer_;
};

}  // namespace testing_support
