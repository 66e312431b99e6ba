#include "emulator/faults.h"

#include <charconv>
#include <string>
#include <utility>

namespace emulator {
namespace {

struct Named {
  std::string_view name;
  FaultKind kind;
  int default_value;
  bool takes_value;
  bool signed_value = false;  // a status may be negative
};

constexpr Named kKinds[] = {
    {"silent", FaultKind::kSilent, 0, false},
    {"late", FaultKind::kLate, 2500, true},
    {"cut", FaultKind::kCut, 1, true},
    {"split", FaultKind::kSplit, 2, true},
    {"unplug", FaultKind::kUnplug, 0, true},
    {"header", FaultKind::kHeader, 0, false},
    {"length", FaultKind::kLength, 0, false},
    {"range", FaultKind::kRange, 1, true},
    {"surplus", FaultKind::kSurplus, 0, false},
    {"missing", FaultKind::kMissing, 0, false},
    {"surplus-item", FaultKind::kSurplusItem, 0, false},
    {"missing-item", FaultKind::kMissingItem, 0, false},
    {"status-size", FaultKind::kStatusSize, 0, false},
    {"version", FaultKind::kVersion, 5, true},
    {"no-extension", FaultKind::kNoExtension, 0, false},
    {"clamp", FaultKind::kClamp, 0, false},
    {"hold-writes", FaultKind::kHoldWrites, 0, true},
    {"split-at", FaultKind::kSplitAt, 1, true},
    {"split-boundary", FaultKind::kSplitBoundary, 0, false},
    {"start-status", FaultKind::kStartStatus, 0, true, true},
    {"program-status", FaultKind::kProgramStatus, 1, true, true},
    {"empty-log", FaultKind::kEmptyLog, 0, false},
    {"chunk", FaultKind::kChunk, 100, true},
    {"endless", FaultKind::kEndless, 0, false},
    {"stall", FaultKind::kStall, 4096, true},
    {"ignore-writes", FaultKind::kIgnoreWrites, 0, false},
};

// Names for the on= option and for RequestName. Request::kUnknown has no row, so a fault cannot be
// limited to unknown requests by name.
constexpr std::pair<std::string_view, Request> kRequests[] = {
    {"settings", Request::kSettingsRead}, {"write", Request::kSettingsWrite},
    {"sensor", Request::kSensor},         {"counter", Request::kCounter},
    {"reset", Request::kCounterReset},    {"log", Request::kLog},
    {"start", Request::kFirmwareStart},   {"program", Request::kProgramData},
};

platform::Error Bad(std::string detail) {
  return {platform::Errc::kInvalidInput, std::move(detail)};
}

// The whole text must be a number that fits an int; "5ms" and an empty text fail. A negative
// number is refused unless allowed, but out has been overwritten by then, so callers must give up
// on false.
bool ParseInt(std::string_view text, int& out, bool allow_negative = false) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && (out >= 0 || allow_negative);
}

// Tells whether a request is answered at all; faults that delay, cut or split a reply have nothing
// to work on otherwise.
bool HasReply(Request request) {
  return request != Request::kSettingsWrite && request != Request::kCounterReset &&
         request != Request::kUnknown;
}

}  // namespace

std::string_view RequestName(Request request) {
  for (const auto& [name, value] : kRequests) {
    if (value == request) return name;
  }
  return "unknown";
}

// Example: "late=300,on=sensor+log,times=2" gives kind kLate with value 300, on holding kSensor
// and kLog, and times 2. The first error ends the parse and no partial fault is returned.
platform::Result<Fault> ParseFault(std::string_view spec) {
  Fault fault;
  bool first = true;
  // The test of first lets an empty specification through once, so that it is reported as an
  // unknown fault instead of returning a default Fault.
  while (!spec.empty() || first) {
    const std::size_t comma = spec.find(',');
    const std::string_view part = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    const std::size_t eq = part.find('=');
    const std::string_view key = part.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    if (first) {
      first = false;
      const Named* found = nullptr;
      for (const Named& named : kKinds) {
        if (named.name == key) found = &named;
      }
      if (found == nullptr) return Bad("unknown fault '" + std::string(key) + "'");
      fault.kind = found->kind;
      fault.value = found->default_value;
      // Tests for the equals sign rather than for an empty value: "late" keeps the default 2500,
      // while "late=" is an error.
      if (eq != std::string_view::npos) {
        if (!found->takes_value) return Bad("fault '" + std::string(key) + "' takes no value");
        if (!ParseInt(value, fault.value, found->signed_value)) {
          return Bad("fault '" + std::string(key) + "': '" + std::string(value) +
                     "' is not a number");
        }
      }
      // Range checks for single kinds come after the value is settled, whether it was given or is
      // the default.
      if (fault.kind == FaultKind::kSplit && fault.value < 2) {
        return Bad("split needs at least 2 pieces");
      }
      if (fault.kind == FaultKind::kSplitAt && fault.value < 1) {
        return Bad("split-at needs a byte after the first");
      }
      if (fault.kind == FaultKind::kChunk && (fault.value < 1 || fault.value > 999)) {
        return Bad("chunk is 1..999 bytes");
      }
      continue;
    }
    if (key == "at") {
      // ParseInt already refuses negative numbers, so only zero is left to exclude. If the option
      // is repeated, the last one wins.
      if (!ParseInt(value, fault.at) || fault.at == 0) {
        return Bad("at: '" + std::string(value) + "' is not a positive number");
      }
    } else if (key == "times") {
      if (!ParseInt(value, fault.times) || fault.times == 0) {
        return Bad("times: '" + std::string(value) + "' is not a positive number");
      }
    } else if (key == "on") {
      std::string_view list = value;
      if (list.empty()) return Bad("on: no request named");
      while (!list.empty()) {
        const std::size_t plus = list.find('+');
        const std::string_view name = list.substr(0, plus);
        list = plus == std::string_view::npos ? std::string_view() : list.substr(plus + 1);
        bool known = false;
        for (const auto& [request_name, request] : kRequests) {
          if (request_name == name) {
            // Requests are appended in the order written, without removing duplicates; a second
            // on= adds to the list instead of replacing it.
            fault.on.push_back(request);
            known = true;
          }
        }
        if (!known) return Bad("on: unknown request '" + std::string(name) + "'");
      }
    } else {
      return Bad("unknown fault option '" + std::string(key) + "'");
    }
  }
  // Checked after the loop because the options may come in any order and all of them must be known
  // first.
  if (fault.kind == FaultKind::kHoldWrites &&
      (!fault.on.empty() || fault.times > 0 || fault.at > 0)) {
    return Bad("hold-writes holds every write until cleared: no on=, at= or times=");
  }
  if (fault.kind == FaultKind::kStall && (!fault.on.empty() || fault.times > 0 || fault.at > 0)) {
    return Bad("stall holds every program data command until cleared: no on=, at= or times=");
  }
  return fault;
}

platform::Result<AimedFault> ParseAimedFault(std::string_view spec) {
  AimedFault aimed;
  bool named = false;
  std::string rest;
  for (bool first = true; first || !spec.empty(); first = false) {
    const std::size_t comma = spec.find(',');
    const std::string_view part = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    if (!first && part.rfind("printer=", 0) == 0) {
      if (named) return Bad("printer= given twice");
      named = true;
      aimed.printer = std::string(part.substr(8));
      if (aimed.printer.empty()) return Bad("printer: no serial number named");
      continue;
    }
    rest += (first ? "" : ",") + std::string(part);
  }
  auto fault = ParseFault(rest);
  if (!fault) return fault.error();
  aimed.fault = std::move(fault.value());
  return aimed;
}

// Options are written in the fixed order on, at, times, whatever order they were given in, for
// example "chunk=100,on=log,times=2".
std::string FormatFault(const Fault& fault) {
  std::string text;
  for (const Named& named : kKinds) {
    if (named.kind != fault.kind) continue;
    text = named.name;
    // Written even when it equals the default, so "late" comes back as "late=2500".
    if (named.takes_value) text += "=" + std::to_string(fault.value);
  }
  if (!fault.on.empty()) {
    text += ",on=";
    for (std::size_t i = 0; i < fault.on.size(); ++i) {
      if (i > 0) text += "+";
      text += RequestName(fault.on[i]);
    }
  }
  // An at or times that is not above 0 counts as not set and is left out.
  if (fault.at > 0) text += ",at=" + std::to_string(fault.at);
  if (fault.times > 0) text += ",times=" + std::to_string(fault.times);
  return text;
}

bool FaultApplies(const Fault& fault, Request request) {
  if (!fault.on.empty()) {
    bool listed = false;
    for (Request r : fault.on) listed = listed || r == request;
    if (!listed) return false;
  }
  const bool text_reply = request == Request::kSettingsRead || request == Request::kSensor ||
                          request == Request::kCounter || request == Request::kLog;
  const bool fields = request == Request::kSettingsRead || request == Request::kSensor ||
                      request == Request::kCounter;
  const bool status = request == Request::kFirmwareStart || request == Request::kProgramData;
  switch (fault.kind) {
    case FaultKind::kSilent:
    case FaultKind::kUnplug:
      return request != Request::kUnknown;
    case FaultKind::kLate:
    case FaultKind::kCut:
    case FaultKind::kSplit:
    case FaultKind::kSplitAt:
      return HasReply(request);
    case FaultKind::kSplitBoundary:
      return request == Request::kSettingsRead;
    case FaultKind::kStartStatus:
      return request == Request::kFirmwareStart;
    case FaultKind::kIgnoreWrites:
      return request == Request::kSettingsWrite;
    case FaultKind::kProgramStatus:
      return request == Request::kProgramData;
    case FaultKind::kEmptyLog:
    case FaultKind::kChunk:
    case FaultKind::kEndless:
      return request == Request::kLog;
    case FaultKind::kHeader:
    case FaultKind::kLength:
      return text_reply;
    case FaultKind::kRange:
    case FaultKind::kSurplus:
    case FaultKind::kMissing:
    case FaultKind::kSurplusItem:
    case FaultKind::kMissingItem:
      return fields;
    case FaultKind::kStatusSize:
      return status;
    case FaultKind::kVersion:
    case FaultKind::kNoExtension:
    case FaultKind::kClamp:
      return request == Request::kSettingsRead;
    case FaultKind::kHoldWrites:
    case FaultKind::kStall:
      return false;
  }
  return false;
}

}  // namespace emulator
