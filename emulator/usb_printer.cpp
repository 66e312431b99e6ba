#include "emulator/usb_printer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <linux/ioctl.h>  // the usbdevfs request numbers need it
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

namespace emulator {
namespace {

constexpr std::uint8_t kOutEndpoint = 0x01;
constexpr std::uint8_t kInEndpoint = 0x81;
constexpr std::uint8_t kExtraOutEndpoint = 0x02;
constexpr std::uint8_t kExtraInEndpoint = 0x82;
// How long a claim of an interface held by another device file waits for
// that file's close to show before it is refused, and how often it looks.
constexpr auto kClaimGrace = std::chrono::milliseconds(200);
constexpr auto kClaimPoll = std::chrono::milliseconds(2);
// What an xHCI port reports: one URB per bulk transfer, no size limit.
constexpr std::uint32_t kCapabilities = 0x1fd;

UMockdevTestbed* AsTestbed(void* handle) { return static_cast<UMockdevTestbed*>(handle); }

// USB descriptors are little-endian: 0x1234 is appended as 34 12.
void Put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

// UTF-8 to a USB string descriptor (UTF-16LE); bad sequences become '?'.
Bytes StringDescriptor(const std::string& text) {
  // The first byte is a placeholder for the total length, filled in at the end; 3 is the string
  // descriptor type. The loop stops at 254 bytes, that is 126 characters, so the length always
  // fits its single byte.
  Bytes out{0, 3};
  for (std::size_t i = 0; i < text.size() && out.size() < 254;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    unsigned code = '?';
    std::size_t length = 1;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xe0) == 0xc0 && i + 1 < text.size()) {
      // For example c3 a9 gives (0x03 << 6) | 0x29 = 0xe9, which is stored as e9 00. A sequence
      // cut off by the end of the text fails the length test, keeps the '?' and advances by one
      // byte.
      code = ((lead & 0x1fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3fu);
      length = 2;
    } else if ((lead & 0xf0) == 0xe0 && i + 2 < text.size()) {
      code = ((lead & 0x0fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3fu) << 6) |
             (static_cast<unsigned char>(text[i + 2]) & 0x3fu);
      length = 3;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;  // outside the basic plane: not representable in one unit here
    }
    Put16(out, code);
    i += length;
  }
  out[0] = static_cast<std::uint8_t>(out.size());
  return out;
}

// Text for a sysfs attribute line: no control characters.
std::string AttributeText(const std::string& text) {
  // A line break in a name would end the attribute line early and spoil the record that Record
  // builds. The unsigned comparison keeps bytes from 0x80 up, so UTF-8 text passes unchanged.
  std::string out;
  for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '_' : c;
  return out;
}

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A plain pair of pointers: copying it does not change the reference counts. An entry sits in one
// queue at a time and takes its references along when it moves, so Release must be called exactly
// once, when it leaves the last queue.
struct Urb {
  UMockdevIoctlData* data = nullptr;  // our reference
  UMockdevIoctlClient* client = nullptr;
  usbdevfs_urb* Get() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Testbed

Testbed::Testbed() : testbed_(umockdev_testbed_new()) {
  if (testbed_ == nullptr) throw std::runtime_error("umockdev: cannot create a testbed");
}

Testbed::~Testbed() { g_object_unref(testbed_); }

std::string Testbed::RootDir() const {
  gchar* dir = umockdev_testbed_get_root_dir(AsTestbed(testbed_));
  // GLib hands over a string that the caller must free, so it is copied first.
  std::string result = dir != nullptr ? dir : "";
  g_free(dir);
  return result;
}

void* Testbed::Handle() const { return testbed_; }

// Printers sharing a testbed draw from this one counter, which keeps their device nodes apart.
int Testbed::NextDeviceNumber() { return next_devnum_++; }

// ---------------------------------------------------------------------------
// VirtualUsbPrinter

struct VirtualUsbPrinter::Impl {
  Impl(Testbed& bed, UsbOptions opts) : testbed(bed), options(std::move(opts)) {}

  gboolean HandleIoctl(UMockdevIoctlClient* client);
  void ClientVanished(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Control(usbdevfs_urb* urb);
  bool AnswersDeviceId(unsigned index) const;
  bool ServiceLocked();  // true: a fault took the printer away just now
  void DropGoneLocked();
  void FailParkedLocked();
  bool AliveLocked(UMockdevIoctlClient* client) const;
  bool HeldByOtherLocked(unsigned number, UMockdevIoctlClient* client);
  void Claim(UMockdevIoctlClient* client, gulong request, unsigned number, unsigned setting);
  void DropClaimsLocked(UMockdevIoctlClient* client);  // nullptr: every claim
  void RetryClaims(bool give_up);
  void RequestUnplug();
  void RemoveLocked(const std::string& node);  // needs plug_mutex; "" for the current device
  Bytes DeviceDescriptor() const;
  Bytes ConfigDescriptor() const;
  std::string Record() const;

  Testbed& testbed;
  UsbOptions options;
  PrinterModel model;
  UMockdevIoctlBase* handler = nullptr;
  gulong ioctl_signal = 0;
  gulong vanished_signal = 0;
  // Atomic because HandleIoctl counts before it takes a lock, while other threads may read the
  // number.
  std::atomic<int> requests{0};

  mutable std::mutex mutex;  // guards the URB queues and the plug state below
  std::deque<Urb> writes;    // OUT URBs of the printer endpoint the printer has not
                             // taken whole yet (hold-writes), oldest first
  std::deque<Urb> parked;    // IN URBs of the printer endpoint waiting for bytes
  std::deque<Urb> idle;      // IN URBs of the other interface: never answered
  std::deque<Urb> done;      // completed, waiting to be reaped by their client
  // Interface number and the connection (one open device file) that claimed
  // it, referenced: a claim is exclusive, as the kernel makes it.
  std::map<unsigned, UMockdevIoctlClient*> claims;
  // Claims that found the interface held by a device file that may have
  // closed already: umockdev notices a close only a few turns of its loop
  // later, while the kernel lets go at once.
  struct WaitingClaim {
    UMockdevIoctlClient* client;  // referenced
    unsigned number;
    std::chrono::steady_clock::time_point until;
  };
  std::vector<WaitingClaim> waiting_claims;
  std::atomic<bool> claims_waiting{false};
  int discarded_writes = 0;
  bool plugged = false;
  // A fault took the printer away: nothing more is served, and the pending
  // URBs fail only once the janitor has sent the "remove" uevent.
  bool vanishing = false;
  // Set once in Start and then kept, so the sysfs path stays the same across plugging; devnum and
  // devnode change each time the device comes back.
  int port = 0;
  int devnum = 0;
  std::string devnode;
  // Device nodes that have the ioctl handler attached. They stay listed after an unplug, because
  // the destructor detaches them all, and a non-empty list tells Plug that this is not the first
  // time.
  std::vector<std::string> attached;

  std::mutex plug_mutex;  // serialises Plug and Unplug
  std::mutex janitor_mutex;
  std::condition_variable janitor_wake;
  // Names are queued instead of a flag, so a request that is handled late cannot remove a device
  // plugged in since.
  std::deque<std::string> unplug_nodes;  // devices a fault took away
  bool stopping = false;
  std::thread janitor;

  std::string Syspath() const {
    return "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port);
  }
  std::string NodeFor(int number) const {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", number);
    return node;
  }
};

namespace {

gboolean OnIoctl(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client, gpointer self) {
  return static_cast<VirtualUsbPrinter::Impl*>(self)->HandleIoctl(client);
}

void OnVanished(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client, gpointer self) {
  static_cast<VirtualUsbPrinter::Impl*>(self)->ClientVanished(client);
}

// Gives back the two references Submit took: the resolved URB data and the client.
void Release(Urb& urb) {
  g_object_unref(urb.data);
  g_object_unref(urb.client);
}

}  // namespace

// The fields add up to the 18 bytes announced in the first one. A serial index of 0 says there is
// no serial string, and Control stalls a request for string 3 in that case.
Bytes VirtualUsbPrinter::Impl::DeviceDescriptor() const {
  Bytes d{18, 1, 0x00, 0x02, 0, 0, 0, 64};
  Put16(d, options.vendor_id);
  Put16(d, options.product_id);
  Put16(d, 0x0100);
  d.push_back(1);                               // iManufacturer
  d.push_back(2);                               // iProduct
  d.push_back(options.serial.empty() ? 0 : 3);  // iSerialNumber
  d.push_back(1);                               // bNumConfigurations
  return d;
}

// The interfaces are listed in ascending number, whichever of them is the printer. If the printer
// has number 1, the extra interface gets 0 and comes first; if it has 0, the extra one gets 1 and
// follows.
Bytes VirtualUsbPrinter::Impl::ConfigDescriptor() const {
  auto interface = [](Bytes& out, std::uint8_t number, bool printer, std::uint8_t ep_out,
                      std::uint8_t ep_in) {
    // Class 7, subclass 1, protocol 2 is a bidirectional printer; 0xff is vendor specific. Each
    // block has 9 + 7 + 7 = 23 bytes.
    const Bytes block{9, 4, number, 0, 2, static_cast<std::uint8_t>(printer ? 7 : 0xff),
                      static_cast<std::uint8_t>(printer ? 1 : 0),
                      static_cast<std::uint8_t>(printer ? 2 : 0), 0,
                      // bulk OUT and bulk IN, 512-byte packets
                      7, 5, ep_out, 2, 0x00, 0x02, 0, 7, 5, ep_in, 2, 0x00, 0x02, 0};
    out.insert(out.end(), block.begin(), block.end());
  };
  const std::uint8_t count = options.extra_interface ? 2 : 1;
  Bytes c{9, 2, 0, 0, count, 1, 0, 0xc0, 50};
  const std::uint8_t number = options.interface_number;
  const std::uint8_t other = number == 0 ? 1 : 0;
  if (options.extra_interface && other < number) {
    interface(c, other, false, kExtraOutEndpoint, kExtraInEndpoint);
  }
  interface(c, number, options.printer_class, kOutEndpoint, kInEndpoint);
  if (options.extra_interface && other > number) {
    interface(c, other, false, kExtraOutEndpoint, kExtraInEndpoint);
  }
  // The total length is known only now: 9 + 23 = 32 bytes for one interface, 55 for two.
  c[2] = static_cast<std::uint8_t>(c.size() & 0xff);
  c[3] = static_cast<std::uint8_t>(c.size() >> 8);
  return c;
}

// Builds the device in umockdev's text format: P is the path without "/sys", N the node, E a
// uevent property, A an attribute and H an attribute in hex. The doubled backslash leaves a
// literal \n in the attribute value, and the real line break after it ends the record line.
std::string VirtualUsbPrinter::Impl::Record() const {
  char ids[64];
  std::snprintf(ids, sizeof ids, "%04x/%x/100", options.vendor_id, options.product_id);
  char vendor[8];
  char product[8];
  std::snprintf(vendor, sizeof vendor, "%04x", options.vendor_id);
  std::snprintf(product, sizeof product, "%04x", options.product_id);
  char num[8];
  std::snprintf(num, sizeof num, "%03d", devnum);
  Bytes descriptors = DeviceDescriptor();
  const Bytes config = ConfigDescriptor();
  descriptors.insert(descriptors.end(), config.begin(), config.end());

  std::string r;
  r += "P: " + Syspath().substr(4) + "\n";
  r += "N: bus/usb/001/" + std::string(num) + "\n";
  r += "E: DEVNAME=" + devnode + "\n";
  r += "E: DEVTYPE=usb_device\n";
  r += "E: DRIVER=usb\n";
  r += "E: SUBSYSTEM=usb\n";
  r += "E: BUSNUM=001\n";
  r += "E: DEVNUM=" + std::string(num) + "\n";
  r += "E: PRODUCT=" + std::string(ids) + "\n";
  r += "A: busnum=1\\n\n";
  r += "A: devnum=" + std::to_string(devnum) + "\\n\n";
  r += "A: speed=480\\n\n";
  r += "A: bConfigurationValue=1\\n\n";
  r += "A: bNumConfigurations=1\\n\n";
  r += "A: bNumInterfaces= " + std::to_string(options.extra_interface ? 2 : 1) + "\\n\n";
  r += "A: idVendor=" + std::string(vendor) + "\\n\n";
  r += "A: idProduct=" + std::string(product) + "\\n\n";
  r += "A: manufacturer=" + AttributeText(options.manufacturer) + "\\n\n";
  r += "A: product=" + AttributeText(options.product) + "\\n\n";
  if (!options.serial.empty()) r += "A: serial=" + AttributeText(options.serial) + "\\n\n";
  // Linux numbers USB device nodes from minor 0 on bus 1, so device 5 is 189:4.
  r += "A: dev=189:" + std::to_string(devnum - 1) + "\\n\n";
  // The sysfs file holds the device descriptor followed by the configuration, built by the same
  // functions that answer control requests, so both views agree.
  r += "H: descriptors=" + Hex(descriptors) + "\n";
  return r;
}

// The node is compared as well, because a client that opened the device before it was plugged in
// again still holds the old node and must keep getting ENODEV. While a fault is pending, plugged
// is still true and the client counts as alive.
bool VirtualUsbPrinter::Impl::AliveLocked(UMockdevIoctlClient* client) const {
  if (!plugged) return false;
  const gchar* node = umockdev_ioctl_client_get_devnode(client);
  return node != nullptr && devnode == node;
}

gboolean VirtualUsbPrinter::Impl::HandleIoctl(UMockdevIoctlClient* client) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  ++requests;

  // URBs already completed are reaped even after an unplug; all else fails.
  if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
    Reap(client, arg);
    return TRUE;
  }
  if (request == USBDEVFS_DISCARDURB) {
    Discard(client, arg);
    return TRUE;
  }
  bool alive;
  {
    std::lock_guard lock(mutex);
    alive = AliveLocked(client);
  }
  if (!alive) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }

  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
      if (caps == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
      }
      std::memcpy(caps->data, &kCapabilities, sizeof kCapabilities);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(caps);
      return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE: {
      // Only the interfaces of the configuration exist, each with setting 0.
      const gsize size = request == USBDEVFS_SETINTERFACE ? 2 * sizeof(unsigned) : sizeof(unsigned);
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
      if (data == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
      }
      unsigned numbers[2] = {0, 0};
      std::memcpy(numbers, data->data, size);
      g_object_unref(data);
      Claim(client, request, numbers[0], numbers[1]);
      return TRUE;
    }
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver bound
      return TRUE;
    case USBDEVFS_SUBMITURB:
      Submit(client, arg);
      return TRUE;
    default:
      return FALSE;
  }
}

bool VirtualUsbPrinter::Impl::HeldByOtherLocked(unsigned number, UMockdevIoctlClient* client) {
  const auto it = claims.find(number);
  if (it == claims.end() || it->second == client) return false;
  // The kernel lets go of a claim when its device file closes; umockdev
  // shows that as the connection gone.
  if (umockdev_ioctl_client_get_connected(it->second)) return true;
  g_object_unref(it->second);
  claims.erase(it);
  return false;
}

void VirtualUsbPrinter::Impl::DropClaimsLocked(UMockdevIoctlClient* client) {
  std::erase_if(claims, [client](const auto& claim) {
    if (client != nullptr && claim.second != client) return false;
    g_object_unref(claim.second);
    return true;
  });
}

void VirtualUsbPrinter::Impl::Claim(UMockdevIoctlClient* client, gulong request, unsigned number,
                                    unsigned setting) {
  // Only the interfaces of the configuration exist, each with setting 0.
  const bool known =
      number == options.interface_number ||
      (options.extra_interface && number == (options.interface_number == 0 ? 1u : 0u));
  if (!known) {
    umockdev_ioctl_client_complete(client, -1, ENOENT);
    return;
  }
  if (setting != 0) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  std::unique_lock lock(mutex);
  if (HeldByOtherLocked(number, client)) {
    if (request != USBDEVFS_CLAIMINTERFACE) {
      lock.unlock();
      umockdev_ioctl_client_complete(client, -1, EBUSY);
      return;
    }
    // Answered by the janitor: busy, unless the holder's close shows soon.
    waiting_claims.push_back({static_cast<UMockdevIoctlClient*>(g_object_ref(client)), number,
                              std::chrono::steady_clock::now() + kClaimGrace});
    claims_waiting = true;
    lock.unlock();
    std::lock_guard wake(janitor_mutex);
    janitor_wake.notify_one();
    return;
  }
  const auto it = claims.find(number);
  if (request == USBDEVFS_CLAIMINTERFACE && it == claims.end()) {
    claims.emplace(number, static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
  } else if (request == USBDEVFS_RELEASEINTERFACE) {
    if (it == claims.end()) {
      lock.unlock();
      umockdev_ioctl_client_complete(client, -1, EINVAL);  // not claimed by this one
      return;
    }
    g_object_unref(it->second);
    claims.erase(it);
  }
  lock.unlock();
  umockdev_ioctl_client_complete(client, 0, 0);
}

void VirtualUsbPrinter::Impl::RetryClaims(bool give_up) {
  std::vector<std::pair<UMockdevIoctlClient*, int>> answers;  // client, errno (0: claimed)
  {
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(waiting_claims, [&](const WaitingClaim& claim) {
      if (!umockdev_ioctl_client_get_connected(claim.client)) {
        g_object_unref(claim.client);  // gone while it waited: nobody to answer
        return true;
      }
      if (!AliveLocked(claim.client)) {
        answers.emplace_back(claim.client, ENODEV);  // unplugged meanwhile
      } else if (!HeldByOtherLocked(claim.number, claim.client)) {
        claims.emplace(claim.number, static_cast<UMockdevIoctlClient*>(g_object_ref(claim.client)));
        answers.emplace_back(claim.client, 0);
      } else if (give_up || now >= claim.until) {
        answers.emplace_back(claim.client, EBUSY);
      } else {
        return false;
      }
      return true;
    });
    claims_waiting = !waiting_claims.empty();
  }
  for (const auto& [client, error] : answers) {
    umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
    g_object_unref(client);
  }
}

void VirtualUsbPrinter::Impl::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (data == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  auto* urb = reinterpret_cast<usbdevfs_urb*>(data->data);
  const int length = std::max(urb->buffer_length, 0);
  UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                                          static_cast<gsize>(length), nullptr);
  if (buffer == nullptr) {
    g_object_unref(data);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  g_object_unref(buffer);  // the URB keeps the resolved buffer
  const bool bulk = urb->type == USBDEVFS_URB_TYPE_BULK;
  if (bulk) {
    // Transfers to an interface that another device file holds are refused.
    const bool extra = urb->endpoint == kExtraOutEndpoint || urb->endpoint == kExtraInEndpoint;
    const unsigned number =
        extra ? (options.interface_number == 0 ? 1u : 0u) : options.interface_number;
    bool busy;
    {
      std::lock_guard lock(mutex);
      busy = HeldByOtherLocked(number, client);
    }
    if (busy) {
      g_object_unref(data);
      umockdev_ioctl_client_complete(client, -1, EBUSY);
      return;
    }
  }
  Urb entry{data, static_cast<UMockdevIoctlClient*>(g_object_ref(client))};

  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
    Control(urb);
    std::lock_guard lock(mutex);
    done.push_back(entry);
  } else if (bulk && urb->endpoint == kOutEndpoint) {
    urb->status = 0;
    urb->actual_length = 0;  // bytes the printer has taken
    bool vanished = false;
    {
      std::lock_guard lock(mutex);
      writes.push_back(entry);
      vanished = ServiceLocked();
    }
    if (vanished) RequestUnplug();
  } else if (bulk && urb->endpoint == kInEndpoint) {
    bool vanished = false;
    {
      std::lock_guard lock(mutex);
      parked.push_back(entry);
      vanished = ServiceLocked();
    }
    if (vanished) RequestUnplug();
  } else if (bulk && options.extra_interface && urb->endpoint == kExtraOutEndpoint) {
    urb->status = 0;
    urb->actual_length = length;
    std::lock_guard lock(mutex);
    done.push_back(entry);
  } else if (bulk && options.extra_interface && urb->endpoint == kExtraInEndpoint) {
    std::lock_guard lock(mutex);
    idle.push_back(entry);
  } else {
    Release(entry);
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  umockdev_ioctl_client_complete(client, 0, 0);
}

void VirtualUsbPrinter::Impl::DropGoneLocked() {
  // The kernel kills the transfers of a process whose device file closes
  // (one that was killed too): what the printer had not sent yet stays for
  // the next reader, and a write that had not gone out goes no further.
  // umockdev never says that a client vanished; its connection does.
  for (std::deque<Urb>* queue : {&writes, &parked, &idle, &done}) {
    std::erase_if(*queue, [](Urb& urb) {
      if (umockdev_ioctl_client_get_connected(urb.client)) return false;
      Release(urb);
      return true;
    });
  }
}

bool VirtualUsbPrinter::Impl::ServiceLocked() {
  DropGoneLocked();
  // Writes first and in order; their bytes may answer a read already waiting.
  while (plugged && !vanishing && !writes.empty()) {
    usbdevfs_urb* urb = writes.front().Get();
    const auto length = static_cast<std::size_t>(std::max(urb->buffer_length, 0));
    const auto taken = static_cast<std::size_t>(urb->actual_length);
    const std::size_t accepted = model.Accepts(
        std::span(static_cast<const std::uint8_t*>(urb->buffer) + taken, length - taken));
    if (accepted > 0) {
      const WriteResult written =
          model.Write(std::span(static_cast<const std::uint8_t*>(urb->buffer) + taken, accepted));
      if (written.vanish) {
        vanishing = true;  // the write fails with the rest, keeping its count
        return true;
      }
      urb->actual_length += static_cast<int>(accepted);
    }
    if (taken + accepted < length) break;  // held: the rest waits
    done.push_back(writes.front());
    writes.pop_front();
  }
  while (plugged && !vanishing && !parked.empty()) {
    usbdevfs_urb* urb = parked.front().Get();
    ReadResult read = model.Read(static_cast<std::size_t>(std::max(urb->buffer_length, 0)));
    if (read.kind == ReadResult::Kind::kNothing) return false;
    if (read.kind == ReadResult::Kind::kVanish) {
      vanishing = true;
      return true;
    }
    std::memcpy(urb->buffer, read.data.data(), read.data.size());
    urb->actual_length = static_cast<int>(read.data.size());
    urb->status = 0;
    done.push_back(parked.front());
    parked.pop_front();
  }
  return false;
}

void VirtualUsbPrinter::Impl::FailParkedLocked() {
  plugged = false;
  vanishing = false;
  DropClaimsLocked(nullptr);  // the device files of a device that left are dead
  // A held write keeps the count of the bytes the printer took.
  for (Urb& urb : writes) {
    urb.Get()->status = -ESHUTDOWN;
    done.push_back(urb);
  }
  writes.clear();
  for (std::deque<Urb>* queue : {&parked, &idle}) {
    for (Urb& urb : *queue) {
      urb.Get()->status = -ESHUTDOWN;
      urb.Get()->actual_length = 0;
      done.push_back(urb);
    }
    queue->clear();
  }
}

// Hands back at most one URB per call, the oldest finished one of this client. It does not wait,
// even for the blocking form of the request: without a finished URB the answer is EAGAIN, or
// ENODEV once the device is gone.
void VirtualUsbPrinter::Impl::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Urb found;
  bool alive;
  bool vanished = false;
  {
    std::lock_guard lock(mutex);
    // Replies that become ready later (a late answer) are handed over here,
    // and held writes go on once their fault is gone: libusb asks again and
    // again while a transfer waits.
    vanished = ServiceLocked();
    // The done queue is shared by all clients, so the search must skip URBs that belong to others.
    auto it = std::find_if(done.begin(), done.end(),
                           [client](const Urb& urb) { return urb.client == client; });
    if (it != done.end()) {
      found = *it;
      done.erase(it);
    }
    alive = AliveLocked(client);
  }
  if (vanished) RequestUnplug();
  if (found.data == nullptr) {
    umockdev_ioctl_client_complete(client, -1, alive ? EAGAIN : ENODEV);
    return;
  }
  UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
  if (slot == nullptr) {
    Release(found);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  // The client gets a pointer to the URB itself, which is how usbdevfs tells it which transfer has
  // ended.
  umockdev_ioctl_data_set_ptr(slot, 0, found.data);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(slot);
  Release(found);
}

// A cancelled URB is not dropped but moves to done, and its client still has to reap it. The done
// queue is not searched, so cancelling a finished URB gives EINVAL and its real result stays
// available.
void VirtualUsbPrinter::Impl::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  if (arg->data_len < static_cast<gint>(sizeof(gulong))) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  gulong address;
  // The argument is the address of the URB in the client's process, used here as a key and not
  // followed. Two processes may use the same address, so the client must match too.
  std::memcpy(&address, arg->data, sizeof address);
  bool cancelled = false;
  {
    std::lock_guard lock(mutex);
    for (std::deque<Urb>* queue : {&writes, &parked, &idle}) {
      auto it = std::find_if(queue->begin(), queue->end(), [&](const Urb& urb) {
        return urb.client == client && urb.data->client_addr == address;
      });
      if (it == queue->end()) continue;
      // -ENOENT is the status Linux gives a URB that was cancelled.
      it->Get()->status = -ENOENT;
      if (queue == &writes) {
        ++discarded_writes;  // what the printer took stays counted
      } else {
        it->Get()->actual_length = 0;
      }
      done.push_back(*it);
      queue->erase(it);
      cancelled = true;
      break;
    }
  }
  if (cancelled) {
    umockdev_ioctl_client_complete(client, 0, 0);
  } else {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
  }
}

void VirtualUsbPrinter::Impl::ClientVanished(UMockdevIoctlClient* client) {
  std::lock_guard lock(mutex);
  DropClaimsLocked(client);
  for (std::deque<Urb>* queue : {&writes, &parked, &idle, &done}) {
    std::erase_if(*queue, [client](Urb& urb) {
      if (urb.client != client) return false;
      Release(urb);
      return true;
    });
  }
}

// The standard puts the interface number in the high byte of the index, while some hosts send it
// bare. For interface 1 that is 0x0100 against 0x0001; for interface 0 both are 0, so the modes
// differ only in kNever.
bool VirtualUsbPrinter::Impl::AnswersDeviceId(unsigned index) const {
  const unsigned standard = static_cast<unsigned>(options.interface_number) << 8;  // alt 0
  const unsigned bare = options.interface_number;
  switch (options.id_mode) {
    case IdMode::kBoth:
      return index == standard || index == bare;
    case IdMode::kStandardOnly:
      return index == standard;
    case IdMode::kInterfaceOnly:
      return index == bare;
    case IdMode::kNever:
      return false;
  }
  return false;
}

void VirtualUsbPrinter::Impl::Control(usbdevfs_urb* urb) {
  auto* buffer = static_cast<std::uint8_t*>(urb->buffer);
  urb->status = -EPIPE;  // stall unless answered below
  urb->actual_length = 0;
  // The buffer starts with the 8-byte setup packet and the data follows it. A shorter buffer holds
  // no complete request and stays stalled.
  if (urb->buffer_length < 8) return;
  const std::uint8_t type = buffer[0];
  const std::uint8_t request = buffer[1];
  auto word = [buffer](int at) {
    return static_cast<unsigned>(buffer[at]) | (static_cast<unsigned>(buffer[at + 1]) << 8);
  };
  const unsigned value = word(2);
  const unsigned index = word(4);
  const unsigned length = word(6);
  // A reply is cut to the length asked for and to the space behind the setup packet. A host asking
  // for 9 bytes of a 55-byte configuration gets the header, learns the full length from it and can
  // ask again.
  const std::size_t room =
      std::min<std::size_t>(length, static_cast<std::size_t>(urb->buffer_length - 8));

  auto reply = [&](const Bytes& data) {
    const std::size_t size = std::min(room, data.size());
    std::memcpy(buffer + 8, data.data(), size);
    urb->actual_length = static_cast<int>(size);
    urb->status = 0;
  };
  auto accept = [&] {
    // For a request towards the device the data counts as taken; towards the host there is none to
    // return.
    urb->actual_length = (type & 0x80) != 0 ? 0 : static_cast<int>(room);
    urb->status = 0;
  };

  // Request type and request form one number, so type 0x80 with request 0x06 is the case 0x8006.
  switch (static_cast<unsigned>(type) << 8 | request) {
    case 0x8006: {  // GET_DESCRIPTOR
      const unsigned kind = value >> 8;
      const unsigned number = value & 0xff;
      // Descriptors that match no branch get no reply and so keep the stall set at the top.
      if (kind == 1) {
        reply(DeviceDescriptor());
      } else if (kind == 2 && number == 0) {
        reply(ConfigDescriptor());
      } else if (kind == 3) {
        if (number == 0) reply(Bytes{4, 3, 0x09, 0x04});  // US English
        if (number == 1) reply(StringDescriptor(options.manufacturer));
        if (number == 2) reply(StringDescriptor(options.product));
        if (number == 3 && !options.serial.empty()) reply(StringDescriptor(options.serial));
      }
      return;
    }
    case 0x8008:  // GET_CONFIGURATION
      reply(Bytes{1});
      return;
    case 0x8000:  // GET_STATUS
      reply(Bytes{0, 0});
      return;
    case 0x810a:  // GET_INTERFACE
      reply(Bytes{0});
      return;
    case 0x0009:  // SET_CONFIGURATION
    case 0x010b:  // SET_INTERFACE
    case 0x0001:  // CLEAR_FEATURE
    case 0x0201:
      accept();
      return;
    case 0xa100: {  // printer class GET_DEVICE_ID
      if (!options.printer_class || !AnswersDeviceId(index)) return;
      // The length in front of the device ID counts its own two bytes and is big-endian, unlike
      // the other USB words: 300 characters give 302, sent as 01 2e.
      const std::size_t size = options.device_id.size() + 2;
      Bytes id{static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xff)};
      id.insert(id.end(), options.device_id.begin(), options.device_id.end());
      reply(id);
      return;
    }
    case 0xa101:  // GET_PORT_STATUS: selected, no error
      // The answer is fixed and does not follow the state of the model.
      if (options.printer_class) reply(Bytes{0x18});
      return;
    case 0x2102:  // SOFT_RESET
      if (options.printer_class) {
        // Only replies the model has waiting are cleared; URBs already queued stay where they are.
        model.ClearReplies();
        accept();
      }
      return;
    default:
      return;
  }
}

// Must be called without mutex held. The two locks are taken one after the other and never
// together, and the slow removal is left to the janitor. An empty node means the device has
// already been removed.
void VirtualUsbPrinter::Impl::RequestUnplug() {
  std::string node;
  {
    std::lock_guard lock(mutex);
    node = devnode;
  }
  if (node.empty()) return;
  std::lock_guard lock(janitor_mutex);
  unplug_nodes.push_back(node);
  janitor_wake.notify_one();
}

// impl_ keeps a reference to *own_testbed_, so own_testbed_ must be declared before it: members
// are built in that order and destroyed in reverse.
VirtualUsbPrinter::VirtualUsbPrinter(UsbOptions options)
    : own_testbed_(std::make_unique<Testbed>()),
      impl_(std::make_unique<Impl>(*own_testbed_, std::move(options))) {
  Start();
}

// The testbed is kept by reference and must outlive the printer.
VirtualUsbPrinter::VirtualUsbPrinter(Testbed& testbed, UsbOptions options)
    : impl_(std::make_unique<Impl>(testbed, std::move(options))) {
  Start();
}

void VirtualUsbPrinter::Start() {
  Impl& impl = *impl_;
  impl.handler = umockdev_ioctl_base_new();
  impl.ioctl_signal =
      g_signal_connect_data(impl.handler, "handle-ioctl", reinterpret_cast<GCallback>(&OnIoctl),
                            &impl, nullptr, static_cast<GConnectFlags>(0));
  impl.vanished_signal = g_signal_connect_data(impl.handler, "client-vanished",
                                               reinterpret_cast<GCallback>(&OnVanished), &impl,
                                               nullptr, static_cast<GConnectFlags>(0));
  impl.devnum = impl.testbed.NextDeviceNumber();
  impl.port = impl.devnum - 3;
  // A fault that unplugs the printer happens on umockdev's thread, which must
  // not wait for the testbed; this thread takes the device out of it.
  impl.janitor = std::thread([&impl] {
    std::unique_lock lock(impl.janitor_mutex);
    while (true) {
      const auto wanted = [&] { return !impl.unplug_nodes.empty() || impl.stopping; };
      if (impl.claims_waiting) {
        impl.janitor_wake.wait_for(lock, kClaimPoll, wanted);
      } else {
        impl.janitor_wake.wait(lock, [&] { return wanted() || impl.claims_waiting; });
      }
      if (impl.stopping) {
        lock.unlock();
        impl.RetryClaims(true);
        return;
      }
      if (!impl.unplug_nodes.empty()) {
        const std::string node = impl.unplug_nodes.front();
        impl.unplug_nodes.pop_front();
        lock.unlock();
        std::lock_guard plug(impl.plug_mutex);
        impl.RemoveLocked(node);
      } else {
        lock.unlock();
      }
      impl.RetryClaims(false);
      lock.lock();
    }
  });
  Plug();
}

VirtualUsbPrinter::~VirtualUsbPrinter() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.janitor_mutex);
    impl.stopping = true;
    impl.janitor_wake.notify_one();
  }
  impl.janitor.join();
  Unplug();
  auto* testbed = AsTestbed(impl.testbed.Handle());
  for (const std::string& node : impl.attached) {
    umockdev_testbed_detach_ioctl(testbed, node.c_str(), nullptr);
  }
  g_signal_handler_disconnect(impl.handler, impl.ioctl_signal);
  g_signal_handler_disconnect(impl.handler, impl.vanished_signal);
  g_object_unref(impl.handler);
  std::lock_guard lock(impl.mutex);
  for (std::deque<Urb>* queue : {&impl.writes, &impl.parked, &impl.idle, &impl.done}) {
    for (Urb& urb : *queue) Release(urb);
    queue->clear();
  }
  impl.DropClaimsLocked(nullptr);
}

PrinterModel& VirtualUsbPrinter::model() { return impl_->model; }

const UsbOptions& VirtualUsbPrinter::options() const { return impl_->options; }

void VirtualUsbPrinter::Impl::RemoveLocked(const std::string& node) {
  {
    std::lock_guard lock(mutex);
    // Makes the call harmless when the device is already gone or a newer one has taken its place.
    // devnode is changed only under plug_mutex, so the answer still holds after this lock is
    // released.
    if (devnode.empty() || (!node.empty() && node != devnode)) return;
  }
  auto* bed = AsTestbed(testbed.Handle());
  const std::string syspath = Syspath();
  // The uevent goes out while the device still answers: a client that sees
  // its transfers fail may close its udev monitor at once, and umockdev's
  // sender aborts the process when a monitor closes between its connect and
  // its send. The uevent also reads the device's uevent file, so it goes
  // before the removal.
  umockdev_testbed_uevent(bed, syspath.c_str(), "remove");
  {
    std::lock_guard lock(mutex);
    FailParkedLocked();
    devnode.clear();
  }
  umockdev_testbed_remove_device(bed, syspath.c_str());
}

// May be called at any time and more than once; it waits if the janitor is in the middle of a
// removal.
void VirtualUsbPrinter::Unplug() {
  std::lock_guard plug(impl_->plug_mutex);
  impl_->RemoveLocked("");
}

// Does nothing while the device is present. After a fault it finishes the removal itself; the
// janitor's request for the old node, say 004, then finds node 005 and is ignored.
void VirtualUsbPrinter::Plug() {
  Impl& impl = *impl_;
  std::lock_guard plug(impl.plug_mutex);
  {
    std::lock_guard lock(impl.mutex);
    if (impl.plugged && !impl.vanishing) return;
  }
  impl.RemoveLocked("");  // still in the testbed after a fault unplugged it
  auto* testbed = AsTestbed(impl.testbed.Handle());
  // A device that comes back gets a new address, as on a real bus.
  if (!impl.attached.empty()) impl.devnum = impl.testbed.NextDeviceNumber();
  const std::string node = impl.NodeFor(impl.devnum);
  GError* error = nullptr;
  // The handler goes first: hot plug code may open the device at once.
  if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), impl.handler, &error)) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev: cannot attach the ioctl handler: " + message);
  }
  impl.attached.push_back(node);
  {
    // Set before the device is added, because a client may open it as soon as it appears and
    // AliveLocked must then say yes.
    std::lock_guard lock(impl.mutex);
    impl.devnode = node;
    impl.plugged = true;
  }
  if (!umockdev_testbed_add_from_string(testbed, impl.Record().c_str(), &error)) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev: cannot add the device: " + message);
  }
}

// Turns false as soon as a fault strikes, even before the janitor has removed the device.
bool VirtualUsbPrinter::Plugged() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->plugged && !impl_->vanishing;
}

int VirtualUsbPrinter::BusNumber() const { return 1; }

int VirtualUsbPrinter::DeviceNumber() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->devnum;
}

// Built from devnum because devnode is empty while unplugged; this way the last node can still be
// asked for.
std::string VirtualUsbPrinter::DevNode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->NodeFor(impl_->devnum);
}

std::string VirtualUsbPrinter::SysfsPath() const { return impl_->Syspath(); }

int VirtualUsbPrinter::UsbdevfsRequests() const { return impl_->requests.load(); }

// Counts writes their client cancelled, not those that failed through an unplug.
int VirtualUsbPrinter::DiscardedWrites() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->discarded_writes;
}

}  // namespace emulator
