// A printer link that plays a script: the bytes a workflow must write, in
// order, and what each read brings back (a reply, nothing, a failure).
// Anything off the script (other bytes, a write where a read was due, a
// transfer after the end, a transfer on a closed link or from a thread
// other than the one that opened it) fails the test with a hex dump of
// what was expected and what came.
//
//   testing_support::ScriptedLink link;            // queue "plm" -> kContainerId
//   link.ExpectSend(std::string("\x1bR00\x1bQ\0", 7)).Reply(reply).Silence(2);
//   auto outcome = printer_link::Recv_Proc(link, record, table);
//   link.ExpectFinished();                         // every step used, link closed
//
// The script may be played from a worker thread (the test thread only
// waits for it); the recorded counts are safe to read once the workflow
// has returned.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "link/link.h"

namespace testing_support {

class ScriptedLink : public printer_link::Link {
 public:
  static constexpr char kQueue[] = "plm";
  static constexpr char kContainerId[] = "{a078488a-144c-53e5-af6b-0f7fb656a62c}";

  // The queue kQueue leads to kContainerId; other queues have no device.
  ScriptedLink();
  // Queue lookup as the program does it, through the spooler (a test with
  // a CUPS sandbox); only the device side is scripted then.
  enum class Queues { kScripted, kSpooler };
  explicit ScriptedLink(Queues queues);
  ~ScriptedLink() override;

  // Queues and devices.
  ScriptedLink& AddQueue(std::string name, std::string container_id);
  // What the next opens give (0 by default).
  ScriptedLink& OpenResult(std::int32_t result);

  // Steps. A written count of kAll writes everything.
  static constexpr std::int32_t kAll = INT32_MIN;
  ScriptedLink& ExpectSend(std::string bytes, std::int32_t written = kAll);
  // A write of any bytes (recorded in written()).
  ScriptedLink& AcceptSend(std::int32_t written = kAll);
  ScriptedLink& Reply(std::string bytes);
  // `reads` reads that bring nothing (0 bytes).
  ScriptedLink& Silence(int reads = 1);
  // A read that fails with `result` (below 0: the device is gone).
  ScriptedLink& RecvFault(std::int32_t result);
  // A read answered by `step` (for replies that wait on the test).
  using RecvStep = std::function<std::int32_t(unsigned char* buffer, std::uint32_t size)>;
  ScriptedLink& OnRecv(RecvStep step);

  // Bytes the printer sent that no request asked for (a late reply): the
  // next reads take them first, before their step; Link::Settle takes them
  // without a step.
  ScriptedLink& Waiting(std::string bytes);
  // Settle's reads so far, and the bytes still waiting.
  int drains() const;
  std::string waiting() const;

  // Every step was played and the link is closed.
  void ExpectFinished();

  // What happened so far.
  int opens() const;
  int closes() const;
  int reads() const;
  std::vector<std::string> written() const;  // every write, in order
  std::vector<std::string> opened_ids() const;
  bool open() const;

 protected:
  std::optional<std::string> LookUp(std::string_view queue) override;
  std::int32_t DoOpen(const char* container_id) override;
  std::int32_t DoSend(const unsigned char* data, std::uint32_t length) override;
  std::int32_t DoRecv(unsigned char* buffer, std::uint32_t size, std::uint16_t timeout_ms) override;
  void DoClose() override;
  std::int32_t DoDrain(unsigned char* buffer, std::uint32_t size) override;

 private:
  struct Step {
    enum Kind { kSend, kAnySend, kRecv } kind = kRecv;
    std::string bytes;           // kSend: expected; kRecv: the reply
    std::int32_t result = kAll;  // kSend: written count; kRecv: a fault when below 1
    RecvStep call;               // kRecv: answered by the test
  };
  static std::string Describe(const Step& step);

  Queues queues_;
  std::map<std::string, std::string> ids_;
  mutable std::mutex mutex_;
  std::deque<Step> steps_;
  std::int32_t open_result_ = 0;
  bool open_ = false;
  std::thread::id opener_;
  int opens_ = 0;
  int closes_ = 0;
  int reads_ = 0;
  int drains_ = 0;
  std::string waiting_;
  std::vector<std::string> written_;
  std::vector<std::string> opened_ids_;
};

// "1b 52 30 30 |.R00|" lines of 16 bytes, for failure output.
std::string HexDump(std::string_view bytes);

}  // namespace testing_support
