// The printer link as the workflows see it: the transport's four
// operations and the queue lookup that leads to a device, behind one
// interface that every workflow takes by reference. The process-wide
// instance (link/binding.h) is bound to libWirelet.so; tests hand the
// workflows a scripted link instead.
//
// One workflow at a time. The link has one open device for the whole
// process, so a workflow holds the link from a successful Open to its
// Close, and while it does, the link refuses every operation of any other
// thread (kLinkBusy) without touching the transport. Workflows may run on
// any thread; the holder is the thread that opened.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "link/settle_record.h"

namespace printer_link {

// The result of every operation refused because another thread holds the
// link. Outside the transport's own codes (0, -1 to -3, byte counts).
inline constexpr std::int32_t kLinkBusy = -13;

class Link {
 public:
  virtual ~Link() = default;

  // The 38-character container identifier of print queue `queue`, or
  // nothing when the queue has none (no such queue, no USB device URI, the
  // spooler unreachable). Reads the spooler only: free of the guard.
  std::optional<std::string> ContainerId(std::string_view queue) { return LookUp(queue); }

  // Opens the device of `container_id`: 0 when open, after which this
  // thread holds the link until Close; else the transport's failure code,
  // or kLinkBusy. An Open by the holder goes to the transport again (which
  // keeps the device already open).
  std::int32_t Open(const char* container_id);
  // Bytes written; below 1 a failure. kLinkBusy from a thread that does not
  // hold the link while another one does. A write that did not go out whole
  // may still be answered: the link is unsettled then.
  std::int32_t Send(const unsigned char* data, std::uint32_t length);
  // Bytes read into `buffer`; below 1 nothing. Refused as Send is.
  std::int32_t Recv(unsigned char* buffer, std::uint32_t size, std::uint16_t timeout_ms);
  // Closes the device and lets the link go. Ignored (the device stays open)
  // when another thread holds the link.
  void Close();

  // True while some thread holds the link.
  bool Busy();

  // Throws away what the printer sent that no request is waiting for: bytes
  // the transport kept, the late reply to a request a workflow gave up on.
  // Workflows call it before each request that has a reply. It reads only
  // while such bytes may be there (after an open that finds no record that
  // the printer was left settled, after a reply that was not read whole or
  // may have gone on, after a request given up on), since a read that finds
  // nothing costs the transport's read time. It reads until a read brings
  // nothing after the late bytes have come; while a reply given up on may
  // still come (less than LateReplyBound() after its request went out) a
  // read that brings nothing does not end it. At most kSettleReads reads
  // that bring bytes. Refused as Recv is.
  static constexpr int kSettleReads = 64;
  void Settle();
  // A reply was not read whole, or more may follow it: the next Settle reads.
  void Unsettle() { unsettled_ = true; }
  // The reply to the last request written may still come: the next Settle
  // waits for it, at most until LateReplyBound() after that request.
  void GiveUp();
  bool Settled() const { return !unsettled_; }

  // How late a printer may answer a request: 20 s after it went out, twice
  // the 10 s (five reads) a workflow waits for the start of a reply. A
  // printer that has not answered by then is taken never to answer that
  // request. Links whose reads are shorter than the transport's (tests) may
  // use a shorter bound.
  static constexpr std::chrono::milliseconds kLateReplyBound{20000};
  std::chrono::milliseconds LateReplyBound() const { return late_bound_; }
  void SetLateReplyBound(std::chrono::milliseconds bound) { late_bound_ = bound; }

  // Keeps each printer's record (link/settle_record.h) in `folder`, so that
  // a run after one that left the printer settled need not read first, and
  // every open learns what other runs left. Without records (or where one
  // cannot be kept) a link starts unsettled and keeps what it learns for as
  // long as it lives.
  void KeepSettleRecords(std::filesystem::path folder) { settle_folder_ = std::move(folder); }

 protected:
  // One read of what is waiting. The default asks DoRecv with a short
  // time-out (a transport may wait longer).
  virtual std::int32_t DoDrain(unsigned char* buffer, std::uint32_t size);
  // The folder of the printers' records, asked at every open; none by
  // default, or the one KeepSettleRecords named.
  virtual std::optional<std::filesystem::path> SettleFolder() { return settle_folder_; }

  virtual std::optional<std::string> LookUp(std::string_view queue) = 0;
  virtual std::int32_t DoOpen(const char* container_id) = 0;
  virtual std::int32_t DoSend(const unsigned char* data, std::uint32_t length) = 0;
  virtual std::int32_t DoRecv(unsigned char* buffer, std::uint32_t size,
                              std::uint16_t timeout_ms) = 0;
  virtual void DoClose() = 0;

 private:
  std::mutex mutex_;
  std::optional<std::thread::id> holder_;  // guarded by mutex_
  std::atomic<bool> unsettled_{true};      // nobody knows what a printer sent before
  // Touched by the holder only (or with nothing open).
  SettleRecord::Clock::time_point last_sent_{};
  // Until when a reply given up on may still come; the epoch: none.
  SettleRecord::Clock::time_point awaiting_until_{};
  std::chrono::milliseconds late_bound_{kLateReplyBound};
  std::optional<std::filesystem::path> settle_folder_;
  SettleRecord record_;  // of the open printer; touched by the holder only
};

}  // namespace printer_link
