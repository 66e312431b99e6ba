#include "wirelet/transport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <libusb.h>

#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "wirelet/identification.h"
#include "wirelet/printer_interface.h"

namespace wirelet {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every read waits at most this long, whatever the caller asks for; callers
// retry empty reads.
constexpr unsigned int kReadTimeoutMs = 2000;
// The write bound: a write goes out in pieces of kWritePiece bytes and each
// piece must be taken within kWriteTimeoutMs, so a printer that stops taking
// data ends the write 2000 ms after its last progress, and no write waits
// longer than ceil(length / 64 KiB) * 2000 ms.
constexpr unsigned int kWriteTimeoutMs = 2000;
constexpr std::size_t kWritePiece = 64 * 1024;
// One read asks for at most this much (callers read in a loop anyway).
constexpr std::size_t kReadLimit = 1024 * 1024;
// Backstop for libusb's own time-outs: a request that has not ended this long
// after its time-out is cancelled, and one that still has not ended another
// span later is abandoned (its transfer and buffer are leaked, never freed,
// and the device is closed), so no caller can hang.
constexpr milliseconds kGrace(2000);
// How often the waiting thread looks at the backstop deadlines; the wait
// itself ends the moment libusb reports the completion.
constexpr long kEventSliceUs = 250'000;

// Installation data: wirelet.ini, section DEVICE, device001 ... device010.
constexpr unsigned kIniKeys = 10;
constexpr std::size_t kIniTextChars = 254;

// An opened printer interface.
struct Device {
  libusb_context* context = nullptr;
  libusb_device_handle* handle = nullptr;
  std::string name;  // bus/address and ids, for the debug output
  PrinterInterface interface;
  bool claimed = false;
  bool reattach_driver = false;
};

// The library state, one per process. Everything here is guarded by `lock`,
// the transfer lock: it serialises the start of requests and closing, and is
// not held while a request is waited for.
struct State {
  std::mutex lock;
  std::condition_variable changed;  // `busy` or `closing` changed
  bool lock_created = false;        // the transfer lock "exists": set by a successful open
  Device device;                    // open while device.handle is set
  bool busy = false;                // a request is outstanding
  libusb_transfer* in_flight = nullptr;
  bool closing = false;              // a close is cancelling and waiting
  std::vector<unsigned char> carry;  // bytes a read took beyond its caller's size
};

template <class... Parts>
void Log(const Parts&... parts) noexcept {
  if (!platform::DebugEnabled()) return;
  try {
    std::string line = "wirelet: ";
    (line.append(std::string_view(parts)), ...);
    platform::Debug(line);
  } catch (...) {
  }
}

std::string_view UsbError(int code) { return libusb_error_name(code); }

std::string_view StatusName(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return "completed";
    case LIBUSB_TRANSFER_ERROR:
      return "error";
    case LIBUSB_TRANSFER_TIMED_OUT:
      return "timed out";
    case LIBUSB_TRANSFER_CANCELLED:
      return "cancelled";
    case LIBUSB_TRANSFER_STALL:
      return "stall";
    case LIBUSB_TRANSFER_NO_DEVICE:
      return "no device";
    case LIBUSB_TRANSFER_OVERFLOW:
      return "overflow";
  }
  return "unknown status";
}

std::int32_t ByteCount(std::size_t count) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
}

// Releases what OpenInterface took, in reverse: interface, kernel driver,
// handle. Failures only go to the debug output (a vanished device fails them).
void ShutDown(Device& device) noexcept {
  if (device.handle == nullptr) return;
  if (device.claimed) {
    int rc = libusb_release_interface(device.handle, device.interface.number);
    if (rc < 0 && rc != LIBUSB_ERROR_NO_DEVICE) {
      Log(device.name, ": release interface: ", UsbError(rc));
    }
  }
  if (device.reattach_driver) {
    int rc = libusb_attach_kernel_driver(device.handle, device.interface.number);
    if (rc < 0) Log(device.name, ": re-attach kernel driver: ", UsbError(rc));
  }
  libusb_close(device.handle);
  device.handle = nullptr;
  device.claimed = false;
  device.reattach_driver = false;
}

// Closes the device, if any, once every outstanding request has ended.
// `guard` holds the transfer lock; it is released while waiting.
std::int32_t CloseLocked(State& state, std::unique_lock<std::mutex>& guard) {
  if (state.closing) {
    // Another thread is closing; it reports the lock.
    state.changed.wait(guard, [&state] { return !state.closing; });
    return 0;
  }
  if (!state.lock_created && state.device.handle == nullptr) return 0;

  // A request outstanding on another thread is cancelled, and its thread
  // frees it only after libusb has reported its end, so its buffer is never
  // released while the system may still write into it.
  state.closing = true;
  if (state.in_flight != nullptr) {
    int rc = libusb_cancel_transfer(state.in_flight);
    if (rc < 0 && rc != LIBUSB_ERROR_NOT_FOUND) Log("close: cancel: ", UsbError(rc));
  }
  state.changed.wait(guard, [&state] { return !state.busy; });

  libusb_context* context = state.device.context;
  ShutDown(state.device);
  state.device = Device{};
  if (context != nullptr) libusb_exit(context);
  state.carry.clear();
  const bool had_lock = state.lock_created;
  state.lock_created = false;
  state.closing = false;
  state.changed.notify_all();
  return had_lock ? 1 : 0;
}

bool IsOpenLocked(const State& state) { return state.device.handle != nullptr && !state.closing; }

// Waits until no request is outstanding (a request from another thread).
void WaitIdle(State& state, std::unique_lock<std::mutex>& guard) {
  state.changed.wait(guard, [&state] { return !state.busy; });
}

// ---------------------------------------------------------------------------
// Transfers

void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer) {
  *static_cast<int*>(transfer->user_data) = 1;
}

// Waits for `transfer` to end, driven by libusb's events (its own time-outs
// and completions), with the backstop above. False when the transfer was
// abandoned.
bool AwaitCompletion(libusb_context* context, libusb_transfer* transfer, int& completed,
                     unsigned int timeout_ms) {
  Clock::time_point cancel_at = Clock::now() + milliseconds(timeout_ms) + kGrace;
  std::optional<Clock::time_point> give_up_at;
  while (completed == 0) {
    timeval slice{0, kEventSliceUs};
    int rc = libusb_handle_events_timeout_completed(context, &slice, &completed);
    if (completed != 0) break;
    const Clock::time_point now = Clock::now();
    const bool failing = rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED;
    if (!give_up_at && (failing || now >= cancel_at)) {
      Log("request did not end in time (", failing ? UsbError(rc) : "no completion",
          "), cancelling it");
      libusb_cancel_transfer(transfer);
      give_up_at = now + kGrace;
    } else if (give_up_at && now >= *give_up_at) {
      Log("cancelled request did not end, abandoning it");
      return false;
    }
    // An event loop that fails at once would spin until the give-up time.
    if (failing) std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

struct Outcome {
  bool not_open = false;   // the device was closed before the request could start
  int submit_error = 0;    // libusb error of an immediate failure
  bool abandoned = false;  // the request never ended: its buffer must be leaked
  libusb_transfer_status status = LIBUSB_TRANSFER_ERROR;
  std::size_t actual = 0;
};

// One bulk request: started under the transfer lock, waited for outside it.
// `guard` holds the lock on entry and on return. `data` must stay valid until
// this returns, and for ever when the outcome is `abandoned`.
Outcome RunTransfer(State& state, std::unique_lock<std::mutex>& guard, unsigned char endpoint,
                    unsigned char* data, std::size_t length, unsigned int timeout_ms) {
  Outcome outcome;
  WaitIdle(state, guard);
  if (!IsOpenLocked(state)) {
    outcome.not_open = true;
    return outcome;
  }
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  if (transfer == nullptr) throw std::bad_alloc();
  // On the heap: an abandoned transfer may still report to it.
  auto completed = std::make_unique<int>(0);
  libusb_fill_bulk_transfer(transfer, state.device.handle, endpoint, data, static_cast<int>(length),
                            OnTransferDone, completed.get(), timeout_ms);
  if (int rc = libusb_submit_transfer(transfer); rc < 0) {
    libusb_free_transfer(transfer);
    outcome.submit_error = rc;
    return outcome;
  }
  state.busy = true;
  state.in_flight = transfer;
  libusb_context* context = state.device.context;

  guard.unlock();
  const bool ended = AwaitCompletion(context, transfer, *completed, timeout_ms);
  guard.lock();

  state.busy = false;
  state.in_flight = nullptr;
  state.changed.notify_all();
  if (!ended) {
    static_cast<void>(completed.release());
    outcome.abandoned = true;
    outcome.status = LIBUSB_TRANSFER_NO_DEVICE;
    return outcome;
  }
  outcome.status = transfer->status;
  outcome.actual = static_cast<std::size_t>(std::max(transfer->actual_length, 0));
  libusb_free_transfer(transfer);
  return outcome;
}

// A stalled endpoint stays halted across close and open; clear it, so that
// the next open starts clean. Needs the transfer lock, no request outstanding.
void ClearStall(State& state, libusb_transfer_status status, unsigned char endpoint) {
  if (status != LIBUSB_TRANSFER_STALL || state.device.handle == nullptr) return;
  if (int rc = libusb_clear_halt(state.device.handle, endpoint); rc < 0) {
    Log("clear halt: ", UsbError(rc));
  }
}

// ---------------------------------------------------------------------------
// Discovery

std::array<std::string, kIniKeys> ReadAcceptedTexts() {
  // Any object of this library tells dladdr which file we are.
  static const char kAnchor = 0;
  std::array<std::string, kIniKeys> texts;
  const std::filesystem::path folder = platform::ModuleFolder(&kAnchor);
  if (folder.empty()) {
    Log("own folder not found; no identification text is accepted");
    return texts;
  }
  const std::filesystem::path ini = folder / "wirelet.ini";
  for (unsigned i = 0; i < kIniKeys; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "device%03u", i + 1);
    texts[i] = platform::GetProfileString(ini, "DEVICE", key, "", kIniTextChars);
  }
  return texts;
}

std::string DeviceName(libusb_device* device, const libusb_device_descriptor& descriptor) {
  char name[48];
  std::snprintf(name, sizeof name, "device %03u/%03u (%04x:%04x)",
                static_cast<unsigned>(libusb_get_bus_number(device)),
                static_cast<unsigned>(libusb_get_device_address(device)),
                static_cast<unsigned>(descriptor.idVendor),
                static_cast<unsigned>(descriptor.idProduct));
  return name;
}

// Opens the device and claims its printer interface, detaching a bound
// kernel driver (usblp) for as long as we hold it. Sets `denied` when the
// device node may not be opened by this user.
bool OpenInterface(libusb_device* device, Device& out, bool& denied) {
  if (int rc = libusb_open(device, &out.handle); rc < 0) {
    Log(out.name, ": skipped, open: ", UsbError(rc));
    if (rc == LIBUSB_ERROR_ACCESS) denied = true;
    out.handle = nullptr;
    return false;
  }
  if (libusb_kernel_driver_active(out.handle, out.interface.number) == 1) {
    if (int rc = libusb_detach_kernel_driver(out.handle, out.interface.number); rc == 0) {
      out.reattach_driver = true;
    } else {
      Log(out.name, ": detach kernel driver: ", UsbError(rc));
    }
  }
  if (int rc = libusb_claim_interface(out.handle, out.interface.number); rc < 0) {
    Log(out.name, ": skipped, claim interface ", std::to_string(out.interface.number), ": ",
        UsbError(rc));
    ShutDown(out);
    return false;
  }
  out.claimed = true;
  if (out.interface.alt_setting != 0) {
    if (int rc = libusb_set_interface_alt_setting(out.handle, out.interface.number,
                                                  out.interface.alt_setting);
        rc < 0) {
      Log(out.name, ": skipped, alternate setting: ", UsbError(rc));
      ShutDown(out);
      return false;
    }
  }
  return true;
}

// The identification text, asked for with wIndex `index`; empty when the
// request fails or the reply carries no text.
std::string RequestIdentification(const Device& device, std::uint16_t index) {
  const DeviceIdReply reply = RequestDeviceId(device.handle, device.interface, index);
  char form[16];
  std::snprintf(form, sizeof form, "0x%04x", static_cast<unsigned>(index));
  if (reply.error < 0) {
    Log(device.name, ": GET_DEVICE_ID wIndex ", form, ": ", UsbError(reply.error));
  } else if (reply.text.empty()) {
    Log(device.name, ": GET_DEVICE_ID wIndex ", form, ": no identification");
  }
  return reply.text;
}

// Asks the two identification forms in order; the identification text of
// the first answer from a device of the wanted container (any container when
// `wanted` is empty).
std::optional<std::string> Identify(const Device& device,
                                    const libusb_device_descriptor& descriptor,
                                    std::string_view wanted) {
  // Each string descriptor costs two control transfers; the USB
  // manufacturer and product only stand in for a make or model that the
  // identification lacks, so they are asked for only then.
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serial;
  auto ask = [&device](std::optional<std::string>& slot, std::uint8_t index) -> std::string& {
    if (!slot) slot = StringDescriptor(device.handle, index);
    return *slot;
  };
  for (std::uint16_t index : DeviceIdForms(device.interface)) {
    std::string text = RequestIdentification(device, index);
    if (text.empty()) continue;
    if (wanted.empty()) return text;
    const MakeModel named = DeviceMakeModel(text, {}, {});
    const std::string container = DeviceContainerId(
        text, named.make.empty() ? ask(manufacturer, descriptor.iManufacturer) : "",
        named.model.empty() ? ask(product, descriptor.iProduct) : "",
        ask(serial, descriptor.iSerialNumber));
    if (container.empty()) {
      Log(device.name, ": no make and model, no container identifier");
      continue;
    }
    if (platform::EqualsIgnoringCase(container, wanted)) return text;
    Log(device.name, ": container ", container, " is not the one named");
  }
  return std::nullopt;
}

// Owns a libusb context until released.
struct ContextGuard {
  libusb_context* context = nullptr;
  ~ContextGuard() {
    if (context != nullptr) libusb_exit(context);
  }
};

// Owns an opened candidate until released.
struct DeviceGuard {
  Device device;
  ~DeviceGuard() { ShutDown(device); }
};

struct DeviceListDeleter {
  void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

std::int32_t OpenOn(State& state, const char* container_id) {
  std::unique_lock<std::mutex> guard(state.lock);
  state.changed.wait(guard, [&state] { return !state.closing; });
  if (state.device.handle != nullptr) return kOpened;
  CloseLocked(state, guard);

  const std::string wanted = container_id != nullptr ? container_id : "";
  const std::array<std::string, kIniKeys> accepted = ReadAcceptedTexts();

  // A context of its own for every open: it sees the devices present now,
  // and closing leaves nothing of libusb running.
  ContextGuard context;
  if (int rc = libusb_init(&context.context); rc < 0) {
    Log("libusb_init: ", UsbError(rc));
    context.context = nullptr;
    return kNoDevice;
  }
  libusb_device** raw_list = nullptr;
  const ssize_t count = libusb_get_device_list(context.context, &raw_list);
  if (count < 0) {
    Log("device list: ", UsbError(static_cast<int>(count)));
    return kNoDevice;
  }
  std::unique_ptr<libusb_device*, DeviceListDeleter> list(raw_list);

  std::int32_t result = kNoDevice;
  bool denied = false;
  DeviceGuard taken;
  std::string identification;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = raw_list[i];
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) < 0) continue;
    DeviceGuard candidate;
    candidate.device.context = context.context;
    candidate.device.name = DeviceName(device, descriptor);
    const auto interface = FindPrinterInterface(device, descriptor, Endpoints::kBulkPair);
    if (!interface) continue;
    candidate.device.interface = *interface;
    if (!OpenInterface(device, candidate.device, denied)) continue;
    if (auto text = Identify(candidate.device, descriptor, wanted)) {
      identification = std::move(*text);
      std::swap(taken.device, candidate.device);
      break;
    }
    result = kNoMatch;
  }
  list.reset();
  // A printer this user may not open could be the one named: say so rather
  // than that none was found.
  if (taken.device.handle == nullptr) return denied ? kAccessDenied : result;

  // Exact comparison, letter case counted. The text is never empty, so an
  // absent key (empty text) accepts nothing.
  const std::string_view text = std::string_view(identification).substr(0, kDeviceIdReplySize);
  const bool listed = std::find(accepted.begin(), accepted.end(), text) != accepted.end();
  if (!listed) {
    Log(taken.device.name, ": identification \"", text, "\" is not listed in wirelet.ini");
    return kNotListed;
  }
  Log(taken.device.name, ": opened, interface ", std::to_string(taken.device.interface.number),
      ", identification \"", text, "\"");
  state.device = taken.device;
  taken.device = Device{};
  context.context = nullptr;
  state.carry.clear();
  state.lock_created = true;
  return kOpened;
}

std::int32_t SendOn(State& state, const std::uint8_t* buffer, std::uint32_t length) {
  std::unique_lock<std::mutex> guard(state.lock);
  WaitIdle(state, guard);
  if (!IsOpenLocked(state)) return kNotOpen;
  if (length == 0 || buffer == nullptr) return 0;

  std::size_t written = 0;
  while (written < length) {
    const std::size_t piece = std::min<std::size_t>(kWritePiece, length - written);
    auto work = std::make_unique<unsigned char[]>(piece);
    std::memcpy(work.get(), buffer + written, piece);
    Outcome outcome = RunTransfer(state, guard, state.device.interface.endpoint_out, work.get(),
                                  piece, kWriteTimeoutMs);
    if (outcome.abandoned) {
      static_cast<void>(work.release());
      CloseLocked(state, guard);
      return kSendFailed;
    }
    if (outcome.not_open) return written > 0 ? ByteCount(written) : kNotOpen;
    if (outcome.submit_error != 0) {
      Log("write: ", UsbError(outcome.submit_error));
      CloseLocked(state, guard);
      return kSendFailed;
    }
    written += outcome.actual;
    switch (outcome.status) {
      case LIBUSB_TRANSFER_COMPLETED:
        if (outcome.actual < piece) return ByteCount(written);
        break;
      case LIBUSB_TRANSFER_TIMED_OUT:
      case LIBUSB_TRANSFER_CANCELLED:
        Log("write ", StatusName(outcome.status), " after ", std::to_string(written), " of ",
            std::to_string(length), " bytes");
        return ByteCount(written);
      default:
        Log("write: ", StatusName(outcome.status));
        ClearStall(state, outcome.status, state.device.interface.endpoint_out);
        CloseLocked(state, guard);
        return kSendFailed;
    }
  }
  return ByteCount(written);
}

std::int32_t RecvOn(State& state, std::uint8_t* buffer, std::uint32_t size) {
  std::unique_lock<std::mutex> guard(state.lock);
  WaitIdle(state, guard);
  if (!IsOpenLocked(state)) return kNotOpen;
  if (size == 0 || buffer == nullptr) return 0;

  // Bytes left over from a read that took more than its caller wanted come
  // first, in order.
  if (!state.carry.empty()) {
    const std::size_t count = std::min<std::size_t>(size, state.carry.size());
    std::memcpy(buffer, state.carry.data(), count);
    state.carry.erase(state.carry.begin(),
                      state.carry.begin() + static_cast<std::ptrdiff_t>(count));
    return ByteCount(count);
  }

  // The request is a whole number of packets: a device may send a full
  // packet to a shorter request, which would otherwise be an overflow and
  // lose the bytes. What exceeds `size` is kept for the next read.
  const std::size_t packet = state.device.interface.in_packet_size;
  std::size_t request = std::min<std::size_t>(size, kReadLimit);
  request = (request + packet - 1) / packet * packet;
  auto work = std::make_unique<unsigned char[]>(request);
  Outcome outcome = RunTransfer(state, guard, state.device.interface.endpoint_in, work.get(),
                                request, kReadTimeoutMs);
  if (outcome.abandoned) {
    static_cast<void>(work.release());
    CloseLocked(state, guard);
    return kRecvFailed;
  }
  if (outcome.not_open) return kNotOpen;
  if (outcome.submit_error != 0) {
    Log("read: ", UsbError(outcome.submit_error));
    CloseLocked(state, guard);
    return kRecvFailed;
  }
  switch (outcome.status) {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_TIMED_OUT:
    case LIBUSB_TRANSFER_CANCELLED:
      break;
    default:
      Log("read: ", StatusName(outcome.status));
      ClearStall(state, outcome.status, state.device.interface.endpoint_in);
      CloseLocked(state, guard);
      return kRecvFailed;
  }
  const std::size_t count = std::min<std::size_t>(outcome.actual, size);
  std::memcpy(buffer, work.get(), count);
  if (outcome.actual > count && IsOpenLocked(state)) {
    state.carry.assign(work.get() + count, work.get() + outcome.actual);
  }
  return ByteCount(count);
}

std::int32_t CloseOn(State& state) {
  std::unique_lock<std::mutex> guard(state.lock);
  return CloseLocked(state, guard);
}

}  // namespace

// The state behind the four plain entry points; links made with NewLink
// have states of their own.
struct Link {
  State state;
};

Link* NewLink() { return new Link; }

void FreeLink(Link* link) {
  if (link == nullptr) return;
  CloseOn(link->state);
  delete link;
}

std::int32_t Open(Link& link, const char* container_id) { return OpenOn(link.state, container_id); }
std::int32_t Send(Link& link, const std::uint8_t* buffer, std::uint32_t length) {
  return SendOn(link.state, buffer, length);
}
std::int32_t Recv(Link& link, std::uint8_t* buffer, std::uint32_t size) {
  return RecvOn(link.state, buffer, size);
}
std::int32_t Close(Link& link) { return CloseOn(link.state); }

namespace {

Link g_link;

}  // namespace

std::int32_t Open(const char* container_id) { return Open(g_link, container_id); }
std::int32_t Send(const std::uint8_t* buffer, std::uint32_t length) {
  return Send(g_link, buffer, length);
}
std::int32_t Recv(std::uint8_t* buffer, std::uint32_t size) { return Recv(g_link, buffer, size); }
std::int32_t Close() { return Close(g_link); }

namespace {

// A device still open when the library is unloaded (or the process ends) is
// closed, so the interface is released, the kernel driver re-attached and no
// libusb thread outlives the library's code.
struct CloseAtUnload {
  ~CloseAtUnload() {
    try {
      Close();
    } catch (...) {
    }
  }
};
CloseAtUnload g_close_at_unload;

}  // namespace

}  // namespace wirelet
