// Faults on demand: the ways the virtual printer misbehaves, so that every
// failure path of the tool can be shown.
//
// Text form (the --fault option and the control socket's "fault" command):
//
//   NAME[=VALUE][,on=REQUEST[+REQUEST...]][,times=N]
//
// on=    the requests it applies to (default: every request it can apply to)
// times= how many matching requests it applies to, then it is gone
//        (default: for good)
//
// Requests: settings (settings read), write (setting commands), sensor,
// counter, reset (counter reset), log, start (firmware start), program
// (program data).
//
//   silent          drop the request, answer nothing
//   late=T          answer after T ms
//   cut=K           send only the first K bytes of the reply
//   split=N         send the reply in N pieces, one per read (default 2)
//   unplug[=K]      vanish after K bytes of the reply (default 0); on a
//                   request without reply the write itself fails
//   header          wrong header: "LQ" for "LR", "MX" for "MR", "H" for "F"
//   length          length digits one more than the bytes that follow
//   range[=F]       field F (default 1) out of its range (sensor, counter);
//                   on settings the same as clamp
//   surplus         one field too many (settings: in main item 04)
//   missing         one field too few (settings: in main item 04)
//   surplus-item    one item too many (settings: main item 09; sensor and
//                   counter: a further field)
//   missing-item    one item too few (settings: main item 07; sensor and
//                   counter: the last field dropped)
//   status-size     a status reply of 2 bytes
//   version=V       settings reply with Version V
//   no-extension    settings reply without its extension block
//   clamp           settings reply with three values beyond their accepted
//                   ranges (print density 45 and -31, transport speed 12.34)
//   hold-writes[=K] take K more bytes (default 0), then no more data: bulk
//                   OUT transfers stay pending until the host cancels them
//                   (time-out, close) or the printer is unplugged, and go on
//                   once the fault is cleared; works on transfers, not on
//                   requests, so on= and times= do not apply
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace emulator {

enum class Request {
  kSettingsRead,
  kSettingsWrite,
  kSensor,
  kCounter,
  kCounterReset,
  kLog,
  kFirmwareStart,
  kProgramData,
  kUnknown,
};

enum class FaultKind {
  kSilent,
  kLate,
  kCut,
  kSplit,
  kUnplug,
  kHeader,
  kLength,
  kRange,
  kSurplus,
  kMissing,
  kSurplusItem,
  kMissingItem,
  kStatusSize,
  kVersion,
  kNoExtension,
  kClamp,
  kHoldWrites,
};

struct Fault {
  FaultKind kind = FaultKind::kSilent;
  int value = 0;
  std::vector<Request> on;  // empty: every request the fault applies to
  int times = 0;            // 0: for good
};

std::string_view RequestName(Request request);
platform::Result<Fault> ParseFault(std::string_view spec);
std::string FormatFault(const Fault& fault);
// Whether the fault can change the answer to (or handling of) the request
// (never for hold-writes, which acts before a request is known).
bool FaultApplies(const Fault& fault, Request request);

}  // namespace emulator
