// Faults on demand: the ways the virtual printer misbehaves, so that every
// failure path of the tool can be shown.
//
// Text form (the --fault option and the control socket's "fault" command):
//
//   NAME[=VALUE][,on=REQUEST[+REQUEST...]][,at=N][,times=N]
//
// on=    the requests it applies to (default: every request it can apply to)
// at=    let the first N-1 matching requests pass, apply from the Nth on
//        (the third log chunk of a retrieval: header,on=log,at=3,times=1)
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
//   split-at=K      send the reply in two reads, the second from byte K on
//                   (counted from 0; default 1)
//   split-boundary  settings reply in two reads, the second starting with
//                   the extension command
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
//   start-status=N  firmware start answered with status N (default 0)
//                   instead of 65 or 66
//   program-status=N  program data answered with status N (default 1); the
//                   image is taken only when N is 0 and the command was good
//   empty-log       log: the empty chunk, as from a printer with no log
//   chunk=N         log: chunks of at most N data bytes (1..999, default 100)
//   endless         log: never the empty chunk; after the end of the log
//                   it starts again, so a retrieval never ends
//   stall=K         take the first K bytes (default 4096) of a program data
//                   command, then no more: the rest of its transfer stays
//                   pending as with hold-writes (no on= or times=)
//   ignore-writes   setting commands: take them whole, answer nothing (as
//                   always), keep the old values (with at=2: the extension
//                   command only)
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
  kSplitAt,
  kSplitBoundary,
  kStartStatus,
  kProgramStatus,
  kEmptyLog,
  kChunk,
  kEndless,
  kStall,
  kIgnoreWrites,
};

struct Fault {
  FaultKind kind = FaultKind::kSilent;
  int value = 0;
  std::vector<Request> on;  // empty: every request the fault applies to
  int at = 0;               // matching requests still to let pass, plus one; 0: none
  int times = 0;            // 0: for good
};

std::string_view RequestName(Request request);
platform::Result<Fault> ParseFault(std::string_view spec);

// A fault and the serial of the printer it is aimed at ("" for every
// printer): SPEC with ",printer=S" among its options.
struct AimedFault {
  Fault fault;
  std::string printer;
};
platform::Result<AimedFault> ParseAimedFault(std::string_view spec);
std::string FormatFault(const Fault& fault);
// Whether the fault can change the answer to (or handling of) the request
// (never for hold-writes and stall, which act on transfers).
bool FaultApplies(const Fault& fault, Request request);

}  // namespace emulator
