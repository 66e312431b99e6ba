// A plain libusb client against the virtual printer on umockdev's fake bus:
// what any program built on libusb sees. Runs under umockdev-wrapper.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libudev.h>
#include <libusb.h>

#include "emulator/control.h"
#include "emulator/usb_printer.h"

#include <poll.h>

namespace {

using emulator::IdMode;
using emulator::UsbOptions;
using emulator::VirtualUsbPrinter;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Drives a virtual printer, living in the test process, through real libusb calls, and checks both
// what the client gets and what the printer's model recorded. A test creates the printer, adds
// faults to its model where it needs them, and then opens it through Client, whose Write and Read
// are single bulk transfers. Where something must happen during a transfer, the transfer runs in
// std::async while the test thread unplugs the printer or clears the fault. Time limits are chosen
// so that an early end can be told from a plain time-out.
constexpr unsigned char kReadRequest[] = {0x1b, 'R', '0', '0', 0x1b, 'Q', 0x00};
constexpr std::uint16_t kVendor = 0x4e52;

// One libusb context per test, made after the printer (see usb_printer.h)
// and gone before it.
class Client {
 public:
  // A fatal assertion cannot be used in a constructor, so a failed init is only recorded here.
  Client() { EXPECT_EQ(libusb_init(&ctx_), 0); }
  ~Client() {
    // The handle and the device references belong to the context, so they have to go before
    // libusb_exit.
    Close();
    for (libusb_device* device : devices_) libusb_unref_device(device);
    libusb_exit(ctx_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::vector<libusb_device*> Devices(std::uint16_t vendor = kVendor) {
    libusb_device** list = nullptr;
    // On an error the count is negative, the loop does not run and the result is empty.
    const ssize_t count = libusb_get_device_list(ctx_, &list);
    std::vector<libusb_device*> found;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor desc{};
      if (libusb_get_device_descriptor(list[i], &desc) == 0 && desc.idVendor == vendor) {
        // Freeing the list below drops the list's own reference to each device. Without this extra
        // one the returned pointers would dangle.
        found.push_back(libusb_ref_device(list[i]));
      }
    }
    libusb_free_device_list(list, 1);
    // Client keeps the references until it is destroyed, so callers must not drop them. Repeated
    // calls add one more reference per device, and the destructor drops each of them.
    devices_.insert(devices_.end(), found.begin(), found.end());
    return found;
  }

  // Opens the first device of the vendor and claims the interface.
  libusb_device_handle* Open(int interface = 0) {
    // The devices are listed afresh on each call, so after a replug this finds the new device.
    // Call Close before opening again, because handle_ is overwritten.
    const auto devices = Devices();
    if (devices.empty()) return nullptr;
    if (libusb_open(devices[0], &handle_) != 0) return nullptr;
    interface_ = interface;
    EXPECT_EQ(libusb_claim_interface(handle_, interface), 0);
    return handle_;
  }

  void Close() {
    // Tests close the handle after an unplug and the destructor calls this again, so a second call
    // has to do nothing.
    if (handle_ == nullptr) return;
    libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
    handle_ = nullptr;
  }

  int Write(const void* bytes, int length, int* written, unsigned timeout = 2000) {
    // libusb has one non-const buffer parameter for both directions. Endpoint 0x01 lacks the
    // direction bit 0x80, so the bytes are only read and the cast is harmless. After a time-out,
    // written still tells how many bytes went out.
    return libusb_bulk_transfer(handle_, 0x01,
                                static_cast<unsigned char*>(const_cast<void*>(bytes)), length,
                                written, timeout);
  }

  int Read(std::string& out, unsigned timeout = 2000) {
    unsigned char buffer[1024];
    int got = 0;
    const int rc = libusb_bulk_transfer(handle_, 0x81, buffer, sizeof buffer, &got, timeout);
    // The text is set on failure too: a read that times out with no data leaves it empty, and one
    // cut short leaves the bytes that arrived.
    out.assign(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(got));
    return rc;
  }

  std::string String(libusb_device_handle* handle, std::uint8_t index) {
    unsigned char text[256] = {};
    const int rc = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    // An error becomes text, so a failed comparison shows the libusb code instead of an empty
    // string.
    return rc < 0 ? "<error " + std::to_string(rc) + ">" : reinterpret_cast<char*>(text);
  }

  // The printer class GET_DEVICE_ID with the given wIndex; the text, or "<rc>".
  std::string DeviceId(std::uint16_t index) {
    unsigned char buffer[1024] = {};
    const int rc = libusb_control_transfer(handle_, 0xa1, 0, 0, index, buffer, sizeof buffer, 1000);
    if (rc < 2) return "<" + std::to_string(rc) + ">";
    // The reply starts with a two-byte length, high byte first, that counts itself. The 33
    // characters of the default identification therefore come as 35 bytes with length 0x0023.
    // Taking the minimum keeps a length larger than the data from reaching past what was received.
    const int size = std::min(rc, (buffer[0] << 8) | buffer[1]);
    return std::string(reinterpret_cast<char*>(buffer) + 2, static_cast<std::size_t>(size - 2));
  }

  libusb_device_handle* handle() { return handle_; }
  libusb_context* ctx() { return ctx_; }

 private:
  libusb_context* ctx_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  int interface_ = 0;
  std::vector<libusb_device*> devices_;
};

TEST(VirtualUsbPrinter, EnumeratesAsAUsbPrinter) {
  VirtualUsbPrinter printer(UsbOptions{.serial = "SN-42"});
  Client client;
  const auto devices = client.Devices();
  ASSERT_EQ(devices.size(), 1u);
  libusb_device_descriptor desc{};
  ASSERT_EQ(libusb_get_device_descriptor(devices[0], &desc), 0);
  EXPECT_EQ(desc.idProduct, 0x0730);
  EXPECT_EQ(libusb_get_bus_number(devices[0]), 1);
  EXPECT_EQ(libusb_get_device_address(devices[0]), printer.DeviceNumber());

  libusb_config_descriptor* config = nullptr;
  ASSERT_EQ(libusb_get_active_config_descriptor(devices[0], &config), 0);
  ASSERT_EQ(config->bNumInterfaces, 1);
  const libusb_interface_descriptor& interface = config->interface[0].altsetting[0];
  EXPECT_EQ(interface.bInterfaceClass, LIBUSB_CLASS_PRINTER);
  EXPECT_EQ(interface.bInterfaceProtocol, 2);  // bidirectional
  ASSERT_EQ(interface.bNumEndpoints, 2);
  // Write and Read have these two addresses built in, so a change here must be made there as well.
  EXPECT_EQ(interface.endpoint[0].bEndpointAddress, 0x01);
  EXPECT_EQ(interface.endpoint[1].bEndpointAddress, 0x81);
  // The low two bits of the attributes hold the transfer type.
  EXPECT_EQ(interface.endpoint[1].bmAttributes & 3, LIBUSB_TRANSFER_TYPE_BULK);
  // The interface reference above points into this descriptor, so it may be freed only after the
  // last check on it.
  libusb_free_config_descriptor(config);

  libusb_device_handle* handle = client.Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(client.String(handle, desc.iManufacturer), "NORV");
  EXPECT_EQ(client.String(handle, desc.iProduct), "PLM730K");
  EXPECT_EQ(client.String(handle, desc.iSerialNumber), "SN-42");
  EXPECT_EQ(client.DeviceId(0), "MFG:NORV;MDL:PLM730K;CLS:PRINTER;");
  int configuration = -1;
  EXPECT_EQ(libusb_get_configuration(handle, &configuration), 0);
  EXPECT_EQ(configuration, 1);
  // Interfaces and settings that the configuration does not have are refused.
  EXPECT_EQ(libusb_claim_interface(handle, 1), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(libusb_set_interface_alt_setting(handle, 0, 1), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(libusb_set_interface_alt_setting(handle, 0, 0), 0);
}

TEST(VirtualUsbPrinter, DeviceIdModes) {
  // Interface 1 (beside a vendor interface 0) tells the two wIndex forms apart.
  struct Case {
    IdMode mode;
    bool standard;  // wIndex 0x0100
    bool bare;      // wIndex 0x0001
  } cases[] = {{IdMode::kBoth, true, true},
               {IdMode::kStandardOnly, true, false},
               {IdMode::kInterfaceOnly, false, true},
               {IdMode::kNever, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // The standard form carries the interface in the high byte of wIndex, the bare form in the low
    // byte. For interface 0 both would be 0x0000 and the modes could not be distinguished.
    VirtualUsbPrinter printer(UsbOptions{.device_id = "MFG:NORV;MDL:X;",
                                         .interface_number = 1,
                                         .id_mode = c.mode,
                                         .extra_interface = true});
    Client client;
    ASSERT_NE(client.Open(1), nullptr);
    // libusb reports a refused control request as a pipe error, and DeviceId turns that code into
    // this same text.
    const std::string stall = "<" + std::to_string(LIBUSB_ERROR_PIPE) + ">";
    EXPECT_EQ(client.DeviceId(0x0100), c.standard ? "MFG:NORV;MDL:X;" : stall);
    EXPECT_EQ(client.DeviceId(0x0001), c.bare ? "MFG:NORV;MDL:X;" : stall);
    EXPECT_EQ(client.DeviceId(0x0000), stall);  // the vendor interface is no printer
  }
}

TEST(VirtualUsbPrinter, AnswersTheSettingsReadRequest) {
  VirtualUsbPrinter printer;
  Client client;
  ASSERT_NE(client.Open(), nullptr);
  int written = 0;
  ASSERT_EQ(client.Write(kReadRequest, sizeof kReadRequest, &written), 0);
  // The terminating zero is part of the request, so all 7 bytes count.
  EXPECT_EQ(written, 7);
  std::string reply;
  ASSERT_EQ(client.Read(reply), 0);
  EXPECT_EQ(reply.size(), 706u);
  EXPECT_EQ(reply, emulator::kFactorySettings);
}

TEST(VirtualUsbPrinter, SilentPrinterTimesOut) {
  VirtualUsbPrinter printer;
  printer.model().AddFault(emulator::ParseFault("silent").value());
  Client client;
  ASSERT_NE(client.Open(), nullptr);
  int written = 0;
  // The silent fault holds back only the reply; the request itself is still accepted.
  ASSERT_EQ(client.Write(kReadRequest, sizeof kReadRequest, &written), 0);
  std::string reply;
  const auto start = Clock::now();
  EXPECT_EQ(client.Read(reply, 2000), LIBUSB_ERROR_TIMEOUT);
  const auto waited = std::chrono::duration_cast<Ms>(Clock::now() - start).count();
  // The lower limit leaves 100 ms for timer inaccuracy below the 2000 ms asked for.
  EXPECT_GE(waited, 1900);
  EXPECT_LT(waited, 4000);
  EXPECT_TRUE(reply.empty());
}

TEST(VirtualUsbPrinter, LateAndSplitReplies) {
  VirtualUsbPrinter printer;
  printer.model().AddFault(emulator::ParseFault("late=300,times=1").value());
  printer.model().AddFault(emulator::ParseFault("split=2,times=1").value());
  Client client;
  ASSERT_NE(client.Open(), nullptr);
  int written = 0;
  // The clock starts before the write, so the 300 ms are measured from the request and not from
  // the start of the read.
  const auto start = Clock::now();
  ASSERT_EQ(client.Write(kReadRequest, sizeof kReadRequest, &written), 0);
  std::string first;
  std::string second;
  ASSERT_EQ(client.Read(first), 0);
  EXPECT_GE(std::chrono::duration_cast<Ms>(Clock::now() - start).count(), 300);
  ASSERT_EQ(client.Read(second), 0);
  // Split in two, the 706 bytes arrive as halves of 353, each ending a read of its own.
  EXPECT_EQ(first.size(), 353u);
  EXPECT_EQ(first + second, emulator::kFactorySettings);
}

TEST(VirtualUsbPrinter, HotUnplugFailsAWaitingRead) {
  VirtualUsbPrinter printer;
  Client client;
  ASSERT_NE(client.Open(), nullptr);
  auto read = std::async(std::launch::async, [&client] {
    std::string reply;
    const auto start = Clock::now();
    const int rc = client.Read(reply, 2000);
    return std::make_pair(rc, Clock::now() - start);
  });
  // This gives the other thread time to get into its read before the printer vanishes.
  std::this_thread::sleep_for(Ms(200));
  printer.Unplug();
  const auto [rc, waited] = read.get();
  EXPECT_EQ(rc, LIBUSB_ERROR_NO_DEVICE);
  // A read that merely ran into its time-out would have taken 2000 ms, so a shorter wait shows
  // that the unplug ended it.
  EXPECT_LT(std::chrono::duration_cast<Ms>(waited).count(), 1500);
  int written = 0;
  EXPECT_EQ(client.Write(kReadRequest, sizeof kReadRequest, &written), LIBUSB_ERROR_NO_DEVICE);
  client.Close();
  EXPECT_TRUE(client.Devices().empty());

  // Plugged in again, it is a new device with a new address.
  const int old_address = printer.DeviceNumber();
  printer.Plug();
  EXPECT_GT(printer.DeviceNumber(), old_address);
  ASSERT_NE(client.Open(), nullptr);
  ASSERT_EQ(client.Write(kReadRequest, sizeof kReadRequest, &written), 0);
  std::string reply;
  ASSERT_EQ(client.Read(reply), 0);
  EXPECT_EQ(reply.size(), 706u);
}

TEST(VirtualUsbPrinter, UnplugFaultsVanishMidTransfer) {
  VirtualUsbPrinter printer;
  printer.model().AddFault(emulator::ParseFault("unplug=10,on=settings").value());
  Client client;
  ASSERT_NE(client.Open(), nullptr);
  int written = 0;
  ASSERT_EQ(client.Write(kReadRequest, sizeof kReadRequest, &written), 0);
  std::string reply;
  // The printer vanishes after 10 bytes of the reply. The read that carries them still succeeds,
  // and only the next one reports the missing device.
  EXPECT_EQ(client.Read(reply), 0);
  EXPECT_EQ(reply, emulator::kFactorySettings.substr(0, 10));
  EXPECT_EQ(client.Read(reply), LIBUSB_ERROR_NO_DEVICE);
  client.Close();
  // The client's device list may lag behind the failed read, so it is polled for up to about a
  // second.
  for (int i = 0; i < 100 && !client.Devices().empty(); ++i) std::this_thread::sleep_for(Ms(10));
  EXPECT_TRUE(client.Devices().empty());

  // On a command without a reply the write itself fails.
  printer.Plug();
  printer.model().AddFault(emulator::ParseFault("unplug,on=reset").value());
  ASSERT_NE(client.Open(), nullptr);
  const char reset[] = "\x1bMC06";
  // The length 5 leaves out the literal's terminating zero, which sizeof would count.
  EXPECT_EQ(client.Write(reset, 5, &written), LIBUSB_ERROR_NO_DEVICE);
  // 789 is the value a fresh model has, so the command lost in the unplug did not change the sixth
  // counter.
  EXPECT_EQ(printer.model().Counters()[5], 789);
}

// A printer that stops taking data: the write times out with the bytes it
// took, the rest goes nowhere, and the printer answers again once the
// fault is cleared.
TEST(VirtualUsbPrinter, HeldWritesTimeOutWithTheBytesTaken) {
  struct Case {
    const char* spec;
    int taken;
  } cases[] = {{"hold-writes", 0}, {"hold-writes=3", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    VirtualUsbPrinter printer;
    printer.model().AddFault(emulator::ParseFault(c.spec).value());
    Client client;
    ASSERT_NE(client.Open(), nullptr);
    // Starting from -1 makes sure that the expected 0 was really reported by the transfer.
    int written = -1;
    const auto start = Clock::now();
    EXPECT_EQ(client.Write(kReadRequest, sizeof kReadRequest, &written, 300), LIBUSB_ERROR_TIMEOUT);
    const auto waited = std::chrono::duration_cast<Ms>(Clock::now() - start).count();
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 2000);
    EXPECT_EQ(written, c.taken);
    EXPECT_EQ(printer.DiscardedWrites(), 1);
    // Even the three bytes taken in the second case are not yet a command, so nothing is listed as
    // received.
    EXPECT_TRUE(printer.model().ReceivedCommands().empty());

    // The rest of the request completes it; nothing of the cancelled part
    // stayed behind.
    printer.model().ClearFaults();
    // With 3 bytes taken, this sends the other 4 and the printer joins them to the first part.
    // With 0 taken it sends all 7. A lost or doubled byte would show up as a malformed command or
    // a missing reply.
    ASSERT_EQ(client.Write(kReadRequest + c.taken, static_cast<int>(sizeof kReadRequest) - c.taken,
                           &written),
              0);
    std::string reply;
    ASSERT_EQ(client.Read(reply), 0);
    EXPECT_EQ(reply.size(), 706u);
    EXPECT_EQ(printer.model().MalformedCount(), 0);
    EXPECT_EQ(printer.DiscardedWrites(), 1);
  }
}

// A printer that stops taking a large image part-way: the start request
// goes through and is answered, the image write times out with the bytes
// the printer took.
TEST(VirtualUsbPrinter, StalledImageTimesOutPartWay) {
  VirtualUsbPrinter printer;
  printer.model().AddFault(emulator::ParseFault("stall=5000").value());
  Client client;
  ASSERT_NE(client.Open(), nullptr);
  // The zero byte is appended as a character because building a string from a literal stops at the
  // first zero.
  const std::string start = std::string("\x1b!000003;00") + '\0';
  int written = -1;
  ASSERT_EQ(client.Write(start.data(), static_cast<int>(start.size()), &written), 0);
  std::string status;
  ASSERT_EQ(client.Read(status), 0);
  EXPECT_EQ(status, "A");
  std::string image = "\x1b!065004;01,";
  // The padding brings the write to 65012 bytes, well past the 5000 at which the printer stops.
  image.resize(65012, 'i');
  EXPECT_EQ(client.Write(image.data(), static_cast<int>(image.size()), &written, 300),
            LIBUSB_ERROR_TIMEOUT);
  // The count covers the image write alone; the 12 bytes of the start request sent before do not
  // reduce it.
  EXPECT_EQ(written, 5000);
  EXPECT_EQ(printer.DiscardedWrites(), 1);
}

TEST(VirtualUsbPrinter, HeldWriteEndsOnUnplugOrWhenCleared) {
  for (const bool unplug : {true, false}) {
    SCOPED_TRACE(unplug ? "unplugged" : "cleared");
    VirtualUsbPrinter printer;
    printer.model().AddFault(emulator::ParseFault("hold-writes=2").value());
    Client client;
    ASSERT_NE(client.Open(), nullptr);
    auto write = std::async(std::launch::async, [&client] {
      int written = -1;
      const int rc = client.Write(kReadRequest, sizeof kReadRequest, &written, 3000);
      return std::make_pair(rc, written);
    });
    std::this_thread::sleep_for(Ms(200));
    const auto start = Clock::now();
    if (unplug) {
      printer.Unplug();
    } else {
      printer.model().ClearFaults();
    }
    const auto [rc, written] = write.get();
    // The write has about 2800 ms of its time-out left at this point, so an end within 1500 ms
    // comes from the unplug or the clearing.
    EXPECT_LT(std::chrono::duration_cast<Ms>(Clock::now() - start).count(), 1500);
    // In the tests where a write times out this count is 1. Here no write was given up by the
    // client, so it stays 0.
    EXPECT_EQ(printer.DiscardedWrites(), 0);
    if (unplug) {
      EXPECT_EQ(rc, LIBUSB_ERROR_NO_DEVICE);
      EXPECT_EQ(written, 2);
      int again = 0;
      EXPECT_EQ(client.Write(kReadRequest, sizeof kReadRequest, &again), LIBUSB_ERROR_NO_DEVICE);
    } else {
      EXPECT_EQ(rc, 0);
      // Once the fault is cleared the same transfer goes on with the remaining 5 bytes and
      // completes, with no second write needed.
      EXPECT_EQ(written, static_cast<int>(sizeof kReadRequest));
      std::string reply;
      ASSERT_EQ(client.Read(reply), 0);
      EXPECT_EQ(reply.size(), 706u);
    }
  }
}

// Both ways a program learns of plug and unplug: a udev monitor of the usb
// subsystem, and libusb's hotplug callbacks.
TEST(VirtualUsbPrinter, UeventsOnPlugAndUnplug) {
  VirtualUsbPrinter printer;
  udev* context = udev_new();
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  ASSERT_NE(monitor, nullptr);
  // The filter has to be in place before receiving is switched on. Matching usb_device leaves out
  // the events of the interfaces, so a plug or unplug gives one event to read.
  udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device");
  ASSERT_EQ(udev_monitor_enable_receiving(monitor), 0);
  auto next_event = [monitor]() -> std::string {
    pollfd fd{udev_monitor_get_fd(monitor), POLLIN, 0};
    // The wait is limited to 2 s, so a missing event gives a text that fails the comparison
    // instead of a hang.
    if (poll(&fd, 1, 2000) != 1) return "<none>";
    udev_device* device = udev_monitor_receive_device(monitor);
    if (device == nullptr) return "<unreadable>";
    const char* node = udev_device_get_devnode(device);
    std::string event = std::string(udev_device_get_action(device)) + " " + (node ? node : "");
    udev_device_unref(device);
    return event;
  };

  Client client;
  // The lambda captures nothing, so it can serve as a C callback, and the counts reach it through
  // the user data pointer. Returning 0 keeps it registered for further events.
  auto callback = [](libusb_context*, libusb_device*, libusb_hotplug_event event, void* data) {
    auto* counts = static_cast<int*>(data);
    ++counts[event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? 0 : 1];
    return 0;
  };
  int counts[2] = {0, 0};
  // Without the enumerate flag the printer already present is not reported, so the arrival count
  // stays 0 until Plug.
  ASSERT_EQ(libusb_hotplug_register_callback(
                client.ctx(),
                static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                  LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                LIBUSB_HOTPLUG_NO_FLAGS, kVendor, LIBUSB_HOTPLUG_MATCH_ANY,
                LIBUSB_HOTPLUG_MATCH_ANY, callback, counts, nullptr),
            LIBUSB_SUCCESS);
  // libusb runs the callbacks only while events are being handled, so this loop keeps handling
  // them for up to about 2 s or until the count changes.
  auto wait_for = [&](int& count) {
    for (int i = 0; i < 100 && count == 0; ++i) {
      timeval tv{0, 20000};
      libusb_handle_events_timeout_completed(client.ctx(), &tv, nullptr);
    }
    return count;
  };

  // The node is read before the unplug because plugging in again gives the printer a new one.
  const std::string old_node = printer.DevNode();
  printer.Unplug();
  EXPECT_EQ(next_event(), "remove " + old_node);
  EXPECT_EQ(wait_for(counts[1]), 1);
  printer.Plug();
  EXPECT_EQ(next_event(), "add " + printer.DevNode());
  EXPECT_EQ(wait_for(counts[0]), 1);
  udev_monitor_unref(monitor);
  udev_unref(context);
}

TEST(VirtualUsbPrinter, ControlCommands) {
  VirtualUsbPrinter printer;
  bool quit = false;
  emulator::Control control(printer, "", [&quit] { quit = true; });
  Client client;
  ASSERT_NE(client.Open(), nullptr);
  int written = 0;
  ASSERT_EQ(client.Write(kReadRequest, sizeof kReadRequest, &written), 0);
  ASSERT_EQ(client.Write("\x1bMC09", 5, &written), 0);
  std::string reply;
  ASSERT_EQ(client.Read(reply), 0);
  // The lines run in this order on one printer, and some depend on earlier ones: faults lists the
  // fault just added and, after clear, nothing.
  struct Case {
    const char* line;
    const char* reply;
  } cases[] = {
      {"received", "ok settings:7 !unknown:5"},
      // Byte for byte, the terminating zero of the read request included.
      {"received hex", "ok settings:1b5230301b5100 !unknown:1b4d433039"},
      {"received all", "error: received [hex]"},
      {"sensor 1 50", "ok"},
      {"sensor 29 1", "error: sensor number 1..28 expected"},
      {"sensor 1 x", "error: a whole number expected"},
      {"drift sometimes", "error: drift on|off"},
      {"status-width 4", "ok"},
      {"status-width 2", "error: status-width 1|4"},
      {"fault late=10,on=sensor", "ok"},
      {"faults", "ok late=10,on=sensor"},
      {"clear", "ok"},
      {"faults", "ok"},
      {"save", "error: no --state file"},
      {"  ", "error: empty line"},
      {"unplug", "ok"},
      {"plug", "ok"},
      {"quit", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(control.Execute(c.line), c.reply) << c.line;
  // Sensors are numbered from 1 in the commands and from 0 in the model. The refused sensor lines
  // left the 50 as it was.
  EXPECT_EQ(printer.model().Sensors()[0], 50);
  EXPECT_EQ(printer.model().StatusWidth(), 4);
  EXPECT_TRUE(printer.Plugged());
  EXPECT_TRUE(quit);
  EXPECT_NE(control.Execute("state").find("\"counters\":[12345,1000,2000,5,6,789]"),
            std::string::npos);
}

TEST(VirtualUsbPrinter, SeveralDevicesShareATestbed) {
  // The testbed is declared before the printers that use it, so it is destroyed after them.
  emulator::Testbed testbed;
  VirtualUsbPrinter first(testbed, UsbOptions{.serial = "ONE"});
  VirtualUsbPrinter second(testbed, UsbOptions{.serial = "TWO"});
  VirtualUsbPrinter other(testbed, UsbOptions{.serial = "", .printer_class = false});
  Client client;
  const auto devices = client.Devices();
  ASSERT_EQ(devices.size(), 3u);
  std::vector<std::string> serials;
  int printers = 0;
  for (libusb_device* device : devices) {
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(libusb_open(device, &handle), 0);
    libusb_device_descriptor desc{};
    libusb_get_device_descriptor(device, &desc);
    // An index of 0 means that the device has no serial number string, so none is requested.
    serials.push_back(desc.iSerialNumber == 0 ? "" : client.String(handle, desc.iSerialNumber));
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(libusb_get_active_config_descriptor(device, &config), 0);
    // The comparison adds 1 for a printer interface and 0 otherwise, which gives 2 for these three
    // devices.
    printers += config->interface[0].altsetting[0].bInterfaceClass == LIBUSB_CLASS_PRINTER;
    libusb_free_config_descriptor(config);
    libusb_close(handle);
  }
  // Sorting makes the check independent of the order in which libusb lists the devices.
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::string>{"", "ONE", "TWO"}));
  EXPECT_EQ(printers, 2);
}

// A claim of the interface holds it for one open device file, as the
// kernel does: another's claim, transfers and alternate setting get busy
// until the holder lets go by releasing it or by closing the device.
TEST(VirtualUsbPrinter, ClaimIsExclusiveToOneOpenDevice) {
  VirtualUsbPrinter printer;
  Client holder;
  ASSERT_NE(holder.Open(), nullptr);
  Client other;
  const auto devices = other.Devices();
  ASSERT_EQ(devices.size(), 1u);
  libusb_device_handle* handle = nullptr;
  ASSERT_EQ(libusb_open(devices[0], &handle), 0);
  EXPECT_EQ(libusb_claim_interface(handle, 0), LIBUSB_ERROR_BUSY);
  int written = 0;
  auto* request = const_cast<unsigned char*>(kReadRequest);
  EXPECT_NE(libusb_bulk_transfer(handle, 0x01, request, sizeof kReadRequest, &written, 1000), 0);
  EXPECT_TRUE(printer.model().ReceivedCommands().empty());
  // The holder's own exchange goes on undisturbed.
  ASSERT_EQ(holder.Write(kReadRequest, sizeof kReadRequest, &written), 0);
  std::string reply;
  ASSERT_EQ(holder.Read(reply), 0);
  EXPECT_EQ(reply.size(), 706u);

  holder.Close();  // released
  ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
  EXPECT_EQ(libusb_claim_interface(handle, 0), 0);  // claiming again is harmless
  libusb_device_handle* second = nullptr;
  ASSERT_EQ(libusb_open(devices[0], &second), 0);
  EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);
  libusb_close(handle);  // closed without a release
  EXPECT_EQ(libusb_claim_interface(second, 0), 0);
  libusb_release_interface(second, 0);
  libusb_close(second);
  // An unplug ends every claim.
  ASSERT_NE(holder.Open(), nullptr);
  printer.Unplug();
  printer.Plug();
  Client after;
  ASSERT_NE(after.Open(), nullptr);
}

}  // namespace
