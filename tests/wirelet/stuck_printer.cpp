/*
 * Plays a USB printer by answering the usbdevfs ioctls that umockdev intercepts on a fake device
 * node. A submitted URB goes to one of two queues: control URBs are finished at once and go to
 * done, all others wait in pending. Only a discard moves a URB from pending to done, and a reap
 * takes it out of done and hands it back to the client. A mutex guards both queues and the count
 * of discarded writes.
 */
#include "tests/wirelet/stuck_printer.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <linux/ioctl.h>  // the usbdevfs request numbers need it
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include "emulator/usb_printer.h"

namespace wirelet_test {
namespace {

constexpr char kIdentification[] = "MFG:NORV;MDL:PLM730K;CLS:PRINTER;";
constexpr char kSyspath[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
constexpr char kDevnode[] = "/dev/bus/usb/001/005";

// Device descriptor, then a configuration with one printer interface
// (class 7, bidirectional) with bulk OUT 0x01 and bulk IN 0x81.
constexpr char kDescriptors[] =
    "1201000200000040524e3007000100000001"  // ids 4e52:0730, no strings
    "09022000010100c032"
    "090400000207010200"
    "07050102000200"
    "07058102000200";

// The doubled escapes leave a literal \n inside each attribute value, while the real newline ends
// the record line. The numbers must agree with each other and the paths: bus 1, device 5 gives
// minor (1-1)*128 + (5-1) = 4, hence 189:4.
constexpr char kRecord[] =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\n"
    "N: bus/usb/001/005\n"
    "E: DEVNAME=/dev/bus/usb/001/005\n"
    "E: DEVTYPE=usb_device\n"
    "E: DRIVER=usb\n"
    "E: SUBSYSTEM=usb\n"
    "E: BUSNUM=001\n"
    "E: DEVNUM=005\n"
    "A: busnum=1\\n\n"
    "A: devnum=5\\n\n"
    "A: speed=480\\n\n"
    "A: bConfigurationValue=1\\n\n"
    "A: bNumConfigurations=1\\n\n"
    "A: idVendor=4e52\\n\n"
    "A: idProduct=0730\\n\n"
    "A: dev=189:4\\n\n";

// Owns one reference to each object, but copying it adds none. An entry may therefore move between
// queues freely, and Release must run exactly once, on the last copy.
struct Urb {
  UMockdevIoctlData* data = nullptr;
  UMockdevIoctlClient* client = nullptr;
  usbdevfs_urb* Get() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
};

void Release(const Urb& urb) {
  g_object_unref(urb.data);
  g_object_unref(urb.client);
}

}  // namespace

struct StuckPrinter::Impl {
  emulator::Testbed testbed;
  UMockdevIoctlBase* handler = nullptr;
  mutable std::mutex mutex;
  std::deque<Urb> pending;  // bulk transfers the device never completes
  std::deque<Urb> done;     // completed, waiting to be reaped
  int discarded_writes = 0;

  gboolean Handle(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
};

namespace {

gboolean OnIoctl(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client, gpointer self) {
  return static_cast<StuckPrinter::Impl*>(self)->Handle(client);
}

}  // namespace

gboolean StuckPrinter::Impl::Handle(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  switch (umockdev_ioctl_client_get_request(client)) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
      // Of the bits 0x01 to 0x100 only 0x02, USBDEVFS_CAP_BULK_CONTINUATION, is clear.
      const std::uint32_t value = 0x1fd;  // one URB per bulk transfer
      std::memcpy(caps->data, &value, sizeof value);
      g_object_unref(caps);
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      // ENODATA tells the host that no kernel driver is bound to the interface, so there is
      // nothing to detach.
      umockdev_ioctl_client_complete(client, -1, ENODATA);
      return TRUE;
    case USBDEVFS_SUBMITURB:
      Submit(client, arg);
      return TRUE;
    case USBDEVFS_REAPURBNDELAY:
    // The blocking form shares the non-blocking path: it too gets EAGAIN when nothing is done.
    case USBDEVFS_REAPURB:
      Reap(client, arg);
      return TRUE;
    case USBDEVFS_DISCARDURB:
      Discard(client, arg);
      return TRUE;
    default:
      return FALSE;
  }
}

// The ioctl itself succeeds for every URB; a stall or a cancel shows only in the URB's status when
// it is reaped.
void StuckPrinter::Impl::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  auto* urb = reinterpret_cast<usbdevfs_urb*>(data->data);
  // Clamped before the cast to gsize, where a negative length would turn into a huge one.
  const int length = std::max(urb->buffer_length, 0);
  UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                                          static_cast<gsize>(length), nullptr);
  g_object_unref(buffer);  // the URB keeps it
  Urb entry{data, static_cast<UMockdevIoctlClient*>(g_object_ref(client))};

  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
    // Only GET_DEVICE_ID (A1 00) is answered; everything else stalls.
    auto* bytes = static_cast<std::uint8_t*>(urb->buffer);
    // A stall is the default result; the branch below overwrites it for the one request that is
    // answered.
    urb->status = -EPIPE;
    urb->actual_length = 0;
    if (length >= 8 && bytes[0] == 0xA1 && bytes[1] == 0x00) {
      // The length prefix is big-endian and counts its own two bytes: 33 characters of text give
      // 35, sent as 00 23.
      const std::size_t size = std::strlen(kIdentification) + 2;
      std::vector<std::uint8_t> id{static_cast<std::uint8_t>(size >> 8),
                                   static_cast<std::uint8_t>(size & 0xff)};
      id.insert(id.end(), kIdentification, kIdentification + std::strlen(kIdentification));
      // The buffer starts with the 8-byte setup packet, whose last two bytes hold the requested
      // length, low byte first. The reply is cut to that length and to the space behind the
      // packet: a request for 2 bytes gets just the prefix, one for 255 with a 263-byte buffer
      // gets all 35.
      const std::size_t room =
          std::min<std::size_t>(static_cast<std::size_t>(bytes[6] | (bytes[7] << 8)),
                                static_cast<std::size_t>(length - 8));
      const std::size_t count = std::min(room, id.size());
      std::memcpy(bytes + 8, id.data(), count);
      urb->actual_length = static_cast<int>(count);
      urb->status = 0;
    }
    // Queued before the submit is completed, so that a reap following at once finds it.
    std::lock_guard lock(mutex);
    done.push_back(entry);
  } else {
    std::lock_guard lock(mutex);
    pending.push_back(entry);
  }
  umockdev_ioctl_client_complete(client, 0, 0);
}

// Hands back the oldest finished URB of this client; entries of other clients stay queued.
void StuckPrinter::Impl::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Urb found;
  {
    std::lock_guard lock(mutex);
    auto it = std::find_if(done.begin(), done.end(),
                           [client](const Urb& urb) { return urb.client == client; });
    if (it != done.end()) {
      found = *it;
      done.erase(it);
    }
  }
  if (found.data == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return;
  }
  UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
  // The client receives its own URB address again, which is how it recognises the transfer. Our
  // references are dropped only after the request is completed.
  umockdev_ioctl_data_set_ptr(slot, 0, found.data);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(slot);
  Release(found);
}

void StuckPrinter::Impl::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  gulong address = 0;
  // The argument is itself the URB's address in the client, so it is compared with client_addr and
  // not followed.
  std::memcpy(
      &address, arg->data,
      std::min<std::size_t>(sizeof address, static_cast<std::size_t>(std::max(arg->data_len, 0))));
  bool cancelled = false;
  {
    std::lock_guard lock(mutex);
    auto it = std::find_if(pending.begin(), pending.end(), [&](const Urb& urb) {
      return urb.client == client && urb.data->client_addr == address;
    });
    if (it != pending.end()) {
      // Bit 0x80 of the endpoint marks the IN direction: 0x01 counts as a write, 0x81 does not.
      if ((it->Get()->endpoint & 0x80) == 0) ++discarded_writes;
      // ENOENT is the status the kernel gives a cancelled URB. It still has to pass through done,
      // because the host finishes a transfer only when it reaps it.
      it->Get()->status = -ENOENT;
      it->Get()->actual_length = 0;
      done.push_back(*it);
      pending.erase(it);
      cancelled = true;
    }
  }
  if (cancelled) {
    umockdev_ioctl_client_complete(client, 0, 0);
  } else {
    // Nothing was pending at that address, for instance because the URB is already done.
    umockdev_ioctl_client_complete(client, -1, EINVAL);
  }
}

StuckPrinter::StuckPrinter() : impl_(std::make_unique<Impl>()) {
  auto* bed = static_cast<UMockdevTestbed*>(impl_->testbed.Handle());
  impl_->handler = umockdev_ioctl_base_new();
  // The handler gets a raw pointer to Impl, which stays at one heap address until the destructor
  // has detached the handler.
  g_signal_connect_data(impl_->handler, "handle-ioctl", reinterpret_cast<GCallback>(&OnIoctl),
                        impl_.get(), nullptr, static_cast<GConnectFlags>(0));
  GError* error = nullptr;
  // The handler goes first: hot plug code may open the device at once.
  if (!umockdev_testbed_attach_ioctl(bed, kDevnode, impl_->handler, &error)) {
    g_clear_error(&error);
    throw std::runtime_error("umockdev: cannot attach the ioctl handler");
  }
  const std::string record = std::string(kRecord) + "H: descriptors=" + kDescriptors + "\n";
  if (!umockdev_testbed_add_from_string(bed, record.c_str(), &error)) {
    g_clear_error(&error);
    throw std::runtime_error("umockdev: cannot add the device");
  }
}

StuckPrinter::~StuckPrinter() {
  auto* bed = static_cast<UMockdevTestbed*>(impl_->testbed.Handle());
  // The remove event goes out while the device still exists, and the handler is detached before
  // the queues are emptied. The testbed itself goes last, with impl_, after this body has ended.
  umockdev_testbed_uevent(bed, kSyspath, "remove");
  umockdev_testbed_remove_device(bed, kSyspath);
  umockdev_testbed_detach_ioctl(bed, kDevnode, nullptr);
  g_object_unref(impl_->handler);
  std::lock_guard lock(impl_->mutex);
  for (std::deque<Urb>* queue : {&impl_->pending, &impl_->done}) {
    // Entries the host never reaped still hold their references, so both queues are released here.
    for (const Urb& urb : *queue) Release(urb);
    queue->clear();
  }
}

int StuckPrinter::DiscardedWrites() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->discarded_writes;
}

}  // namespace wirelet_test
