/*
 * Plays a fixed script of device traffic to the code under test through the overrides of
 * printer_link::Link. The builder calls append steps to one queue, and DoSend and DoRecv take them
 * from its front, so transfers must come in the order in which the steps were added. Bytes in
 * waiting_ stand outside that queue and go to a read before its next step does. A departure from
 * the script is reported to gtest and the call still returns a value, so the workflow can run on.
 * One mutex guards the script and the records, as a worker thread may do the transfers.
 */
#include "support/scripted_link.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "link/selection.h"

namespace testing_support {

// A short last line gets three blanks for each missing byte, which keeps the text column in place:
// four bytes print 12 characters of hex, then 36 blanks, then the text.
std::string HexDump(std::string_view bytes) {
  if (bytes.empty()) return "(no bytes)\n";
  std::string out;
  for (std::size_t line = 0; line < bytes.size(); line += 16) {
    std::string_view part = bytes.substr(line, 16);
    char cell[8];
    for (std::size_t i = 0; i < 16; ++i) {
      if (i < part.size()) {
        // Without the cast a byte such as 0xfe would be negative where char is signed and print as
        // fffffffe.
        std::snprintf(cell, sizeof cell, "%02x ", static_cast<unsigned char>(part[i]));
        out += cell;
      } else {
        out += "   ";
      }
    }
    out += '|';
    for (char c : part) out += (c >= 0x20 && c < 0x7F) ? c : '.';
    out += "|\n";
  }
  return out;
}

ScriptedLink::ScriptedLink() : ScriptedLink(Queues::kScripted) {}

ScriptedLink::ScriptedLink(Queues queues) : queues_(queues) {
  if (queues_ == Queues::kScripted) ids_[kQueue] = kContainerId;
}

ScriptedLink::~ScriptedLink() = default;

ScriptedLink& ScriptedLink::AddQueue(std::string name, std::string container_id) {
  std::lock_guard lock(mutex_);
  ids_[std::move(name)] = std::move(container_id);
  return *this;
}

ScriptedLink& ScriptedLink::OpenResult(std::int32_t result) {
  std::lock_guard lock(mutex_);
  open_result_ = result;
  return *this;
}

ScriptedLink& ScriptedLink::ExpectSend(std::string bytes, std::int32_t written) {
  std::lock_guard lock(mutex_);
  steps_.push_back(Step{Step::kSend, std::move(bytes), written, {}});
  return *this;
}

ScriptedLink& ScriptedLink::AcceptSend(std::int32_t written) {
  std::lock_guard lock(mutex_);
  steps_.push_back(Step{Step::kAnySend, {}, written, {}});
  return *this;
}

ScriptedLink& ScriptedLink::Reply(std::string bytes) {
  std::lock_guard lock(mutex_);
  steps_.push_back(Step{Step::kRecv, std::move(bytes), kAll, {}});
  return *this;
}

ScriptedLink& ScriptedLink::Silence(int reads) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < reads; ++i) steps_.push_back(Step{Step::kRecv, {}, 0, {}});
  return *this;
}

ScriptedLink& ScriptedLink::RecvFault(std::int32_t result) {
  std::lock_guard lock(mutex_);
  steps_.push_back(Step{Step::kRecv, {}, result, {}});
  return *this;
}

ScriptedLink& ScriptedLink::OnRecv(RecvStep step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(Step{Step::kRecv, {}, kAll, std::move(step)});
  return *this;
}

std::string ScriptedLink::Describe(const Step& step) {
  switch (step.kind) {
    case Step::kSend:
      return "a write of " + std::to_string(step.bytes.size()) + " bytes:\n" + HexDump(step.bytes);
    case Step::kAnySend:
      return "a write of any bytes\n";
    case Step::kRecv:
      break;
  }
  // A step with a callback also carries kAll, so the callback has to be tested before the result.
  if (step.call) return "a read answered by the test\n";
  if (step.result != kAll) return "a read giving " + std::to_string(step.result) + "\n";
  return "a read bringing " + std::to_string(step.bytes.size()) + " bytes:\n" + HexDump(step.bytes);
}

// Both checks are non-fatal, so one run can report leftover steps and an open link together. Bytes
// still in waiting_ do not count as unfinished.
void ScriptedLink::ExpectFinished() {
  std::lock_guard lock(mutex_);
  std::string left;
  for (const Step& step : steps_) left += Describe(step);
  EXPECT_TRUE(steps_.empty()) << "script not played to its end; left:\n" << left;
  EXPECT_FALSE(open_) << "the link was left open";
}

int ScriptedLink::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}
int ScriptedLink::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}
int ScriptedLink::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}
std::vector<std::string> ScriptedLink::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}
std::vector<std::string> ScriptedLink::opened_ids() const {
  std::lock_guard lock(mutex_);
  return opened_ids_;
}
bool ScriptedLink::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::optional<std::string> ScriptedLink::LookUp(std::string_view queue) {
  if (queues_ == Queues::kSpooler) return printer_link::GetContainerID(queue);
  std::lock_guard lock(mutex_);
  auto it = ids_.find(std::string(queue));
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::int32_t ScriptedLink::DoOpen(const char* container_id) {
  std::lock_guard lock(mutex_);
  ++opens_;
  opened_ids_.emplace_back(container_id);
  if (open_ && opener_ != std::this_thread::get_id()) {
    ADD_FAILURE() << "open from another thread while the link is open";
  }
  // Only a result of 0 opens the link and names the thread that later transfers must come from;
  // another result leaves both as they were.
  if (open_result_ == 0) {
    open_ = true;
    opener_ = std::this_thread::get_id();
  }
  return open_result_;
}

std::int32_t ScriptedLink::DoSend(const unsigned char* data, std::uint32_t length) {
  std::lock_guard lock(mutex_);
  const std::string bytes(reinterpret_cast<const char*>(data), length);
  // Recorded before the checks, so written() also holds writes that are refused below.
  written_.push_back(bytes);
  if (!open_) {
    ADD_FAILURE() << "write on a closed link:\n" << HexDump(bytes);
    return -1;
  }
  if (opener_ != std::this_thread::get_id()) {
    ADD_FAILURE() << "write from a thread that did not open the link:\n" << HexDump(bytes);
  }
  // The expected step stays at the front, so ExpectFinished lists it too if no later call takes
  // it.
  if (steps_.empty() || steps_.front().kind == Step::kRecv) {
    ADD_FAILURE() << "write off the script; expected "
                  << (steps_.empty() ? std::string("nothing more\n") : Describe(steps_.front()))
                  << "came a write of " << bytes.size() << " bytes:\n"
                  << HexDump(bytes);
    return -1;
  }
  Step step = std::move(steps_.front());
  steps_.pop_front();
  // Differing bytes still use up the step, which keeps the following steps in line with the
  // following transfers.
  if (step.kind == Step::kSend && step.bytes != bytes) {
    ADD_FAILURE() << "written bytes differ; expected " << step.bytes.size() << " bytes:\n"
                  << HexDump(step.bytes) << "came " << bytes.size() << " bytes:\n"
                  << HexDump(bytes);
  }
  return step.result == kAll ? static_cast<std::int32_t>(length) : step.result;
}

std::int32_t ScriptedLink::DoRecv(unsigned char* buffer, std::uint32_t size, std::uint16_t) {
  Step step;
  {
    // The step is moved out under the lock and acted on after its release: a callback may wait for
    // the test thread, and that thread needs the same mutex for reads() or written().
    std::lock_guard lock(mutex_);
    ++reads_;
    if (!open_) {
      ADD_FAILURE() << "read on a closed link";
      return -1;
    }
    if (opener_ != std::this_thread::get_id()) {
      ADD_FAILURE() << "read from a thread that did not open the link";
    }
    if (!waiting_.empty()) {  // what came first is read first
      // Uses no step: with 10 bytes waiting and a size of 4, three reads give 4, 4 and 2, and the
      // fourth plays the script.
      const std::size_t n = std::min<std::size_t>(waiting_.size(), size);
      std::copy_n(waiting_.begin(), n, buffer);
      waiting_.erase(0, n);
      return static_cast<std::int32_t>(n);
    }
    if (steps_.empty() || steps_.front().kind != Step::kRecv) {
      ADD_FAILURE() << "read off the script; expected "
                    << (steps_.empty() ? std::string("nothing more\n") : Describe(steps_.front()));
      return 0;
    }
    step = std::move(steps_.front());
    steps_.pop_front();
  }
  if (step.call) return step.call(buffer, size);
  if (step.result != kAll) return step.result;
  const std::size_t n = std::min<std::size_t>(step.bytes.size(), size);
  std::copy_n(step.bytes.begin(), n, buffer);
  return static_cast<std::int32_t>(n);
}

// Takes waiting bytes without touching the script and without a test failure, even on a closed
// link, where it gives -1. Nothing waiting gives 0.
std::int32_t ScriptedLink::DoDrain(unsigned char* buffer, std::uint32_t size) {
  std::lock_guard lock(mutex_);
  ++drains_;
  if (!open_) return -1;
  const std::size_t n = std::min<std::size_t>(waiting_.size(), size);
  std::copy_n(waiting_.begin(), n, buffer);
  waiting_.erase(0, n);
  return static_cast<std::int32_t>(n);
}

ScriptedLink& ScriptedLink::Waiting(std::string bytes) {
  std::lock_guard lock(mutex_);
  waiting_ += bytes;
  return *this;
}

int ScriptedLink::drains() const {
  std::lock_guard lock(mutex_);
  return drains_;
}

std::string ScriptedLink::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void ScriptedLink::DoClose() {
  std::lock_guard lock(mutex_);
  ++closes_;
  // opener_ may keep its old value, since it is compared only while open_ is true.
  open_ = false;
}

}  // namespace testing_support
