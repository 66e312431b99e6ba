// One reply of the printer, read whole or not at all.
//
// A printer sends a reply as it produces it, so one reply may come in
// several reads. ReadReply reads on until a frame rule finds the reply
// whole: up to five reads until the first byte, as every workflow reads,
// then on while reads bring bytes; a read that stays empty after the reply
// has begun ends it incomplete. A reply that is not whole, or that may have
// gone on, leaves the link unsettled, so the next request first throws away
// what is left of it (Link::Settle).
//
//   link.Settle();  // or SendRequest(), which does both
//   link.Send(request, size);
//   const Reply reply = ReadReply(link, 100, MaintenanceFrame);
//   if (reply.status == Reply::Status::kWhole) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/link.h"

namespace printer_link {

// What a frame rule makes of the bytes received so far.
enum class Frame {
  kIncomplete,  // a prefix of a reply: read on
  kWhole,       // the reply is whole
  kWholeSoFar,  // whole, but a further part may follow: one more read decides
  kForeign,     // no reply to this request (another header)
};
using FrameRule = std::function<Frame(std::string_view bytes)>;

struct Reply {
  enum class Status {
    kWhole,       // the rule found it whole
    kNothing,     // five reads brought nothing
    kIncomplete,  // it began and did not end (or outgrew the limit)
    kForeign,     // its start answers another request
  };
  Status status = Status::kNothing;
  std::string bytes;    // everything that arrived, zero bytes included
  bool broken = false;  // a read failed: the device is gone
};

// Reads one reply of at most `limit` bytes. Every read asks the link with
// the time-out 3000 ms.
Reply ReadReply(Link& link, std::size_t limit, const FrameRule& rule);

// Settles the link (Link::Settle), then writes the request; the count written.
std::int32_t SendRequest(Link& link, const unsigned char* request, std::uint32_t size);

// The settings reply: blocks of ESC, "F" or "G", four length digits that
// count the bytes after them, and those bytes. Whole once the main and the
// extension block are; with one of them only, whole when nothing follows
// (a printer without extension settings). Foreign when it does not start
// with such a block.
Frame SettingsFrame(std::string_view bytes);

// A reply of the header (ESC and two letters), three length digits N and N
// bytes (the maintenance reply "MR", a log chunk "LR"): whole once N + 6
// bytes are there. N is read from the digits' leading digits (none: 0).
Frame CountedFrame(std::string_view header, std::string_view bytes);
inline Frame MaintenanceFrame(std::string_view bytes) { return CountedFrame("\x1bMR", bytes); }
inline Frame LogChunkFrame(std::string_view bytes) { return CountedFrame("\x1bLR", bytes); }

}  // namespace printer_link
