// The PLM730K as its host sees it: bytes in, bytes out, no transport.
//
// PrinterModel keeps one printer's state (the two setting commands, sensor
// readings, six counters, an internal log, two firmware slots) and answers
// every request the service tool makes, byte-exact, from the printer's side.
// It frames and checks bytes on its own and shares no code with the tool's
// encoder and decoder, so a fault there cannot hide behind the same fault here.
//
// A transport hands it each OUT transfer with Write() and asks for each IN
// transfer with Read(). Replies are queued as pieces, one piece per IN
// transfer; a piece may become ready only later (an answer that comes late).
// Faults on demand (see faults.h) change what is answered and how.
//
// Thread-safe: every member may be called from any thread; one mutex guards
// the state, and no call blocks longer than it takes to build a reply.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/faults.h"
#include "platform/result.h"

namespace emulator {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The factory settings: the main command followed by the extension command,
// 706 bytes (the defaults of a new setting record, with print energy records
// 1 and 2 of the sample table named for print block 1 and 2).
extern const std::string_view kFactorySettings;

constexpr int kSensorFields = 28;
constexpr int kCounters = 6;

// Status codes of the firmware commands beyond the slot letters.
enum FirmwareStatus : int {
  kFirmwareAccepted = 0,
  kFirmwareLengthMismatch = 1,  // length digits differ from the bytes received
  kFirmwareEmptyImage = 2,
  kFirmwareNotStarted = 3,  // program data without a start request before it
  kFirmwareUnknown = 4,     // an escape "!" command of another kind
};

struct FirmwareSlot {
  std::uint32_t size = 0;
  std::uint32_t crc32 = 0;  // CRC-32 (IEEE 802.3) of the image
};

// What a transport does with one IN transfer.
struct ReadResult {
  enum class Kind {
    kNothing,  // no reply piece is ready: keep the transfer waiting
    kData,     // complete the transfer with data
    kVanish,   // the printer vanishes now (unplug in the middle of a transfer)
  };
  Kind kind = Kind::kNothing;
  Bytes data;
};

// What a transport does with the OUT transfer it just handed in.
struct WriteResult {
  bool vanish = false;  // the printer vanishes before the transfer completes
};

// One command as the printer received it, for tests and scenario scripts.
struct Received {
  Request request;
  bool well_formed = true;
  std::string head;  // the first bytes of the command, at most 64, with the
                     // zero bytes that followed it
  std::size_t size = 0;
};

class PrinterModel {
 public:
  PrinterModel();

  // Hands in one OUT transfer. Commands may span transfers; a setting
  // command is stored once its declared length has arrived.
  WriteResult Write(std::span<const std::uint8_t> bytes, Clock::time_point now = Clock::now());
  // How many of the `offered` bytes of an OUT transfer (those the printer
  // has not taken yet) it takes now: all of them, unless a hold-writes fault
  // holds data back (what it lets through comes off its allowance) or a
  // stall fault stops a program data command. The transport hands in only
  // those.
  std::size_t Accepts(std::span<const std::uint8_t> offered);
  // Asks for the bytes of one IN transfer of at most max_bytes.
  ReadResult Read(std::size_t max_bytes, Clock::time_point now = Clock::now());
  // Drops every queued reply piece.
  void ClearReplies();
  // Whether a reply piece is queued (ready or not).
  bool HasReplies() const;

  // Faults on demand; each matching request uses one of its times.
  void AddFault(const Fault& fault);
  void ClearFaults();
  std::vector<Fault> Faults() const;

  // Status replies as 1 byte (signed) or 4 bytes little-endian.
  void SetStatusWidth(int bytes);
  int StatusWidth() const;

  // Current settings: the two stored commands, each starting with 0x1B.
  std::string MainCommand() const;
  std::string ExtensionCommand() const;
  // Replaces the settings; each command is checked like a received one.
  platform::Result<void> SetSettings(std::string_view main, std::string_view extension);

  // Sensor fields 1..28 in reply order. Temperatures and voltages drift
  // slowly (none moves in the first 12 s). Setting one pins it (no drift);
  // any value is taken, so out-of-range scenarios can be staged.
  void SetSensor(int field, long long value);
  void UnpinSensor(int field);
  void SetDrift(bool enabled);
  std::array<long long, kSensorFields> Sensors(Clock::time_point now = Clock::now()) const;

  // Counters 1..6 in reply order.
  void SetCounter(int counter, long long value);
  std::array<long long, kCounters> Counters() const;

  // Firmware: the active slot is 'A' or 'B'.
  char ActiveSlot() const;
  FirmwareSlot Slot(char slot) const;
  void SetFirmware(char active, FirmwareSlot a, FirmwareSlot b);

  // The internal log; the log request hands it out from the start again
  // after the empty chunk.
  std::string LogText() const;
  void AppendLog(std::string_view line);

  // Commands that failed their frame or length checks, and unknown bytes.
  int MalformedCount() const;
  std::vector<Received> ReceivedCommands() const;

 private:
  struct Piece {
    Bytes data;
    Clock::time_point ready;
    bool vanish = false;
  };
  enum class Parse { kNeedMore, kDone };

  Parse ParseOne(std::size_t transfer_end, Clock::time_point now, WriteResult& result);
  void Dispatch(Request request, std::string_view command, Clock::time_point now,
                WriteResult& result);
  void JudgeStaleProgramData(Clock::time_point now);
  std::vector<Fault> TakeFaults(Request request);
  // boundary: where the extension command starts in a settings reply.
  void Answer(Request request, const std::vector<Fault>& faults, Bytes reply, Clock::time_point now,
              std::size_t boundary = 0);
  Bytes SettingsReply(const std::vector<Fault>& faults, std::size_t& main_size) const;
  Bytes MaintenanceReply(Request request, const std::vector<Fault>& faults,
                         Clock::time_point now) const;
  Bytes LogChunk(const std::vector<Fault>& faults);
  Bytes StatusReply(int status, const std::vector<Fault>& faults) const;
  void Record(Request request, bool well_formed, std::string_view command);
  void Malformed(Request request, std::string_view command);
  std::array<long long, kSensorFields> SensorsLocked(Clock::time_point now) const;
  void LogEvent(Clock::time_point now, std::string_view text);

  mutable std::mutex mutex_;
  Clock::time_point start_;
  std::string input_;  // bytes received but not yet taken as a command
  Clock::time_point last_write_{};
  std::deque<Piece> replies_;
  std::vector<Fault> faults_;
  int status_width_ = 1;
  std::string main_;
  std::string extension_;
  std::array<long long, kSensorFields> sensor_base_{};
  std::array<bool, kSensorFields> sensor_pinned_{};
  bool drift_ = true;
  std::array<long long, kCounters> counters_{};
  char active_slot_ = 'A';
  FirmwareSlot slot_a_;
  FirmwareSlot slot_b_;
  bool start_armed_ = false;
  std::string log_;
  std::size_t log_position_ = 0;
  int malformed_ = 0;
  std::deque<Received> received_;
};

}  // namespace emulator
