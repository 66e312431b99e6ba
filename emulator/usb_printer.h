// The virtual printer as a USB device, through umockdev.
//
// A Testbed is a fake sysfs and /dev tree; a VirtualUsbPrinter is one USB
// printer in it, whose usbdevfs requests (descriptors, GET_DEVICE_ID, bulk
// transfers) are answered from a PrinterModel. Unmodified libusb, and any
// program built on it, sees the device as real hardware when the process
// runs with libumockdev-preload.so loaded (umockdev-wrapper, or
// plm730k-emulator -- COMMAND); child processes inherit the preload and the
// testbed's UMOCKDEV_DIR and reach the same printer.
//
// Order of use in a test process:
//   emulator::VirtualUsbPrinter printer;     // before libusb_init
//   libusb_init(&ctx); ... libusb_exit(ctx); // before the printer goes
// The testbed is made before libusb_init because libusb's udev monitor is
// redirected only when UMOCKDEV_DIR is set at the time it is created.
//
// Thread-safe: the usbdevfs requests are answered on umockdev's own thread;
// Unplug(), Plug() and the model may be used from any thread meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "emulator/printer_model.h"

namespace emulator {

// Which wIndex forms of the printer class GET_DEVICE_ID request are answered.
// With interface number 0 and alternate setting 0 both forms are 0.
enum class IdMode {
  kBoth,           // (interface << 8 | alternate setting) and the interface number alone
  kStandardOnly,   // (interface << 8 | alternate setting) only
  kInterfaceOnly,  // the interface number alone only
  kNever,          // every GET_DEVICE_ID stalls
};

struct UsbOptions {
  std::string serial = "NV730K0001";  // iSerialNumber; empty: the device has none
  std::string device_id = "MFG:NORV;MDL:PLM730K;CLS:PRINTER;";  // IEEE 1284 identification
  std::string manufacturer = "NORV";
  std::string product = "PLM730K";
  std::uint16_t vendor_id = 0x4e52;   // made up
  std::uint16_t product_id = 0x0730;  // made up
  std::uint8_t interface_number = 0;  // of the printer-class interface
  IdMode id_mode = IdMode::kBoth;
  bool printer_class = true;     // false: the interface is vendor specific (not a printer)
  bool extra_interface = false;  // a second, vendor-specific interface beside it
};

// The fake sysfs and /dev tree. Create it before libusb_init and destroy it
// after libusb_exit. Sets UMOCKDEV_DIR for this process and its children.
class Testbed {
 public:
  Testbed();
  ~Testbed();
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  std::string RootDir() const;
  void* Handle() const;  // the UMockdevTestbed
  int NextDeviceNumber();

 private:
  void* testbed_;
  int next_devnum_ = 5;
};

class VirtualUsbPrinter {
 public:
  // A printer in a testbed of its own.
  explicit VirtualUsbPrinter(UsbOptions options = {});
  // A printer in a shared testbed (several devices in one test); the
  // testbed must outlive the printer.
  VirtualUsbPrinter(Testbed& testbed, UsbOptions options = {});
  ~VirtualUsbPrinter();
  VirtualUsbPrinter(const VirtualUsbPrinter&) = delete;
  VirtualUsbPrinter& operator=(const VirtualUsbPrinter&) = delete;

  PrinterModel& model();
  const UsbOptions& options() const;

  // Hot unplug with a "remove" uevent: waiting transfers fail with
  // LIBUSB_ERROR_NO_DEVICE, open handles stay dead. Plug() adds the device
  // again under the next device number with an "add" uevent. Both wait
  // until done; calling them twice is harmless.
  void Unplug();
  void Plug();
  bool Plugged() const;

  int BusNumber() const;
  int DeviceNumber() const;
  std::string DevNode() const;    // /dev/bus/usb/BBB/DDD
  std::string SysfsPath() const;  // /sys/devices/... of the device

  // Usbdevfs requests (every ioctl, not only control transfers) received
  // so far, for tests that check that nothing asked the device.
  int UsbdevfsRequests() const;

  // Bulk OUT transfers to the printer that the host discarded (a time-out
  // or a cancel) before the printer took all of their bytes; only a
  // hold-writes fault leaves a write pending that long.
  int DiscardedWrites() const;

  struct Impl;

 private:
  void Start();

  std::unique_ptr<Testbed> own_testbed_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace emulator
