// What a printer may still have waiting for us, carried from one program run
// to the next: one small file per printer, named after its container
// identifier, that says "settled" only when the last run that held the
// printer ended with every reply read whole and nothing more to come.
//
// A printer has bytes no request is waiting for after a reply that was not
// read whole, a request given up on, a process killed mid-exchange. Finding
// out costs a read that waits the transport's whole read time when nothing
// comes, so a link reads only when the record does not say settled:
//
//   SettleRecord record = SettleRecord::Begin(folder, container_id);  // after the open
//   bool settled = record.settled();   // false: missing, damaged, foreign, busy
//   ... requests and replies ...
//   record.End(link_settled);          // before the close
//
// Begin marks the file as in use (with a mark of its own, flushed to disk)
// before any request goes out, so a run that never reaches End leaves it
// unsettled. End writes "settled" only when the mark is still its own: a
// second process that reached the same printer meanwhile replaced it, and
// that process decides. A run that ends unsettled writes "unsettled", which
// no other run's End turns into "settled"; one that gave up on a reply that
// may still come adds until when it may come ("unsettled until T", T in ms
// of the steady clock, which all processes share until the next boot), so
// the next run waits for it as the run that gave up would have. Each step holds an exclusive
// lock on the file only for its few reads and writes. A file that is not a
// regular file of this user, closed to others, in a folder no one else can
// change, is never trusted nor written.
//
// The record knows only the runs of this system by this user; what another
// user's program left in the printer is not seen.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace printer_link {

class SettleRecord {
 public:
  using Clock = std::chrono::steady_clock;

  // An inactive record: not settled, End does nothing.
  SettleRecord() = default;
  // The record of the printer `container_id` (braced or not, any letter
  // case) in `folder`, made with mode 0700 when missing. Inactive when the
  // identifier is empty or no such identifier, or when the file cannot be
  // used.
  static SettleRecord Begin(const std::filesystem::path& folder, std::string_view container_id);

  SettleRecord(SettleRecord&& other) noexcept;
  SettleRecord& operator=(SettleRecord&& other) noexcept;
  SettleRecord(const SettleRecord&) = delete;
  SettleRecord& operator=(const SettleRecord&) = delete;
  // Lets the file go as it is (in use: unsettled), as a killed process does.
  ~SettleRecord();

  // The last holder left the printer with nothing waiting.
  bool settled() const { return settled_; }
  // Until when a reply that the last holder gave up on may still come; the
  // clock's epoch when none is known.
  Clock::time_point awaiting_until() const { return awaiting_until_; }
  bool active() const { return fd_ >= 0; }

  // Records how this run leaves the printer, and lets the file go; a run
  // that leaves it unsettled names until when a reply it gave up on may
  // still come (the epoch: none).
  void End(bool settled, Clock::time_point awaiting_until = {});

  // The file name of a printer's record; empty for an identifier that
  // cannot name one.
  static std::string FileName(std::string_view container_id);

 private:
  void Release() noexcept;

  int fd_ = -1;
  bool settled_ = false;
  Clock::time_point awaiting_until_{};
  std::string mark_;  // what Begin wrote
};

}  // namespace printer_link
