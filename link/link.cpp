#include "link/link.h"

#include <algorithm>
#include <string>

#include "platform/debug.h"

namespace printer_link {

std::int32_t Link::Open(const char* container_id) {
  bool held_before = false;
  {
    std::lock_guard lock(mutex_);
    if (holder_ && *holder_ != std::this_thread::get_id()) {
      platform::Debug("link busy: open refused");
      return kLinkBusy;
    }
    held_before = holder_.has_value();
    holder_ = std::this_thread::get_id();
  }
  const std::int32_t result = DoOpen(container_id);
  if (result != 0 && !held_before) {
    std::lock_guard lock(mutex_);
    holder_.reset();
  }
  if (result == 0 && !held_before) {
    if (const auto folder = SettleFolder()) {
      // Other runs may have used the printer since this link last held it:
      // its record tells. Without one that can be kept, the link goes by
      // what it learnt itself.
      record_ = SettleRecord::Begin(*folder, container_id != nullptr ? container_id : "");
      if (record_.active()) {
        unsettled_ = !record_.settled();
        // What another run gave up on counts as if this one had.
        awaiting_until_ = std::max(awaiting_until_, record_.awaiting_until());
      }
    }
  }
  return result;
}

std::int32_t Link::Send(const unsigned char* data, std::uint32_t length) {
  std::unique_lock lock(mutex_);
  if (holder_ && *holder_ != std::this_thread::get_id()) {
    platform::Debug("link busy: send refused");
    return kLinkBusy;
  }
  // The holder transfers without the lock; anyone else (nothing is open)
  // keeps it, so that no Open slips in between.
  if (holder_) lock.unlock();
  last_sent_ = SettleRecord::Clock::now();
  const std::int32_t written = DoSend(data, length);
  // The printer may answer what it took of a write that did not go out
  // whole; after a failed one the device is gone and nothing more comes.
  if (written >= 0 && static_cast<std::uint32_t>(written) != length) GiveUp();
  if (written < 0) unsettled_ = true;
  return written;
}

std::int32_t Link::Recv(unsigned char* buffer, std::uint32_t size, std::uint16_t timeout_ms) {
  std::unique_lock lock(mutex_);
  if (holder_ && *holder_ != std::this_thread::get_id()) {
    platform::Debug("link busy: receive refused");
    return kLinkBusy;
  }
  if (holder_) lock.unlock();
  return DoRecv(buffer, size, timeout_ms);
}

void Link::Close() {
  std::lock_guard lock(mutex_);
  if (holder_ && *holder_ != std::this_thread::get_id()) {
    platform::Debug("link busy: close ignored");
    return;
  }
  // Recorded while the device is still ours: a run that opens it next
  // reads what this one left.
  record_.End(!unsettled_, unsettled_ ? awaiting_until_ : SettleRecord::Clock::time_point());
  record_ = SettleRecord();
  // Under the lock: the next Open waits until the device is closed.
  DoClose();
  holder_.reset();
}

void Link::GiveUp() {
  unsettled_ = true;
  awaiting_until_ = std::max(awaiting_until_, last_sent_ + late_bound_);
}

void Link::Settle() {
  if (!unsettled_) return;
  {
    std::lock_guard lock(mutex_);
    if (holder_ && *holder_ != std::this_thread::get_id()) {
      platform::Debug("link busy: settle refused");
      return;
    }
  }
  using Clock = SettleRecord::Clock;
  // A time from another boot (or a record gone wrong) never waits longer
  // than a reply given up on just now.
  const Clock::time_point until = std::min(awaiting_until_, Clock::now() + late_bound_);
  platform::Debug(until > Clock::now()
                      ? "settling: waiting for the reply of a request given up on"
                      : "settling: reading what the printer may still have waiting");
  unsigned char buffer[1024];
  std::size_t discarded = 0;
  for (int busy_reads = 0; busy_reads < kSettleReads;) {
    const Clock::time_point start = Clock::now();
    const std::int32_t count = DoDrain(buffer, sizeof buffer);
    if (count < 0) return;  // the link failed: nothing known
    if (count > 0) {
      discarded += static_cast<std::size_t>(count);
      ++busy_reads;
      continue;
    }
    // Quiet: the late bytes have come and ended, or nothing more can come.
    const Clock::time_point now = Clock::now();
    if (discarded > 0 || now >= until) {
      unsettled_ = false;
      awaiting_until_ = {};
      break;
    }
    // A link whose reads do not wait must not spin until then.
    if (now - start < std::chrono::milliseconds(1)) {
      std::this_thread::sleep_for(
          std::min<Clock::duration>(std::chrono::milliseconds(10), until - now));
    }
  }
  if (discarded > 0) {
    platform::Debug("discarded " + std::to_string(discarded) + " bytes no request asked for");
  }
}

std::int32_t Link::DoDrain(unsigned char* buffer, std::uint32_t size) {
  return DoRecv(buffer, size, 20);
}

bool Link::Busy() {
  std::lock_guard lock(mutex_);
  return holder_.has_value();
}

}  // namespace printer_link
