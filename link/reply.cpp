#include "link/reply.h"

#include <algorithm>

#include "platform/debug.h"

namespace printer_link {
namespace {

constexpr char kEsc = '\x1b';
constexpr int kReadsUntilFirstByte = 5;

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Stops at the first character that is no digit: "012" gives 12, "1x3" gives 1, "x12" gives 0.
std::size_t Leading(std::string_view digits) {
  std::size_t value = 0;
  for (char c : digits) {
    if (!Digit(c)) break;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// The frame of a reply to another request that `bytes` start with: the
// printer's settings, a maintenance reply, a log chunk, a status (a read of
// 1 or 4 bytes that is no escape sequence). Null when they start no reply the
// printer sends (a malformed one: the workflow judges it).
Frame (*OtherReply(std::string_view bytes))(std::string_view) {
  if (bytes.empty()) return nullptr;
  if (bytes[0] != kEsc) {
    if (bytes.size() != 1 && bytes.size() != 4) return nullptr;
    return [](std::string_view) { return Frame::kWhole; };
  }
  if (bytes.size() >= 3 && (bytes[1] == 'F' || bytes[1] == 'G') && Digit(bytes[2])) {
    return SettingsFrame;
  }
  if (bytes.substr(0, 3) == "\x1bMR") return MaintenanceFrame;
  if (bytes.substr(0, 3) == "\x1bLR") return LogChunkFrame;
  return nullptr;
}

}  // namespace

Reply ReadReply(Link& link, std::size_t limit, const FrameRule& rule) {
  Reply reply;
  Frame frame = Frame::kIncomplete;
  bool ended = false;
  bool last_full = false;  // the last read filled what it asked for: more may wait
  int empty = 0;
  // A late reply to another request that came first, thrown away once whole.
  std::string other;
  Frame (*other_frame)(std::string_view) = nullptr;
  unsigned char buffer[1024];
  while (!ended && reply.bytes.size() < limit) {
    const auto want = static_cast<std::uint32_t>(
        std::min<std::size_t>(limit - reply.bytes.size(), sizeof buffer));
    std::fill(buffer, buffer + want, 0);
    const std::int32_t count = link.Recv(buffer, want, 3000);
    if (count < 1) {
      reply.broken = reply.broken || count < 0;
      if (reply.bytes.empty()) {
        platform::Debug("No Recv!!");
        if (++empty < kReadsUntilFirstByte) continue;
        reply.status = Reply::Status::kNothing;
      } else {
        // Silence after the reply began: it ends here.
        reply.status =
            frame == Frame::kWholeSoFar ? Reply::Status::kWhole : Reply::Status::kIncomplete;
        if (reply.status == Reply::Status::kIncomplete) {
          platform::Debug("reply ended after " + std::to_string(reply.bytes.size()) +
                          " bytes, before its frame");
        }
      }
      ended = true;
      last_full = false;
      break;
    }
    const auto got = std::min<std::uint32_t>(static_cast<std::uint32_t>(count), want);
    last_full = got == want;
    const std::string_view bytes(reinterpret_cast<const char*>(buffer), got);
    if (other_frame != nullptr) {
      other.append(bytes);
      if (other_frame(other) == Frame::kIncomplete) continue;
      other_frame = nullptr;
      continue;
    }
    if (reply.bytes.empty() && rule(bytes) == Frame::kForeign) {
      // The answer to a request given up on, come after all: never ours.
      if (auto other_rule = OtherReply(bytes)) {
        platform::Debug("discarded a late reply of " + std::to_string(got) +
                        " bytes to another request");
        link.Unsettle();
        if (other_rule(bytes) == Frame::kIncomplete) {
          other.assign(bytes);
          other_frame = other_rule;
        }
        // Counted as one of the reads until the first byte, so that a
        // printer that keeps sending others' replies cannot hold us.
        if (++empty < kReadsUntilFirstByte) continue;
        reply.status = Reply::Status::kNothing;
        ended = true;
        last_full = false;
        break;
      }
    }
    reply.bytes.append(bytes);
    frame = rule(reply.bytes);
    if (frame == Frame::kWhole) {
      reply.status = Reply::Status::kWhole;
      ended = true;
    } else if (frame == Frame::kForeign) {
      reply.status = Reply::Status::kForeign;
      ended = true;
    }
  }
  if (!ended) {  // the limit came first
    reply.status = frame == Frame::kWholeSoFar ? Reply::Status::kWhole : Reply::Status::kIncomplete;
  }
  // A reply that did not come may still come: the next request waits for it
  // first (not after a failed read: the device is gone). The rest of one
  // that stopped short is read off without waiting: a printer that stops
  // within a reply has stopped.
  if (!reply.broken && reply.status == Reply::Status::kNothing) {
    link.GiveUp();
  } else if (reply.status != Reply::Status::kWhole || last_full) {
    link.Unsettle();
  }
  return reply;
}

std::int32_t SendRequest(Link& link, const unsigned char* request, std::uint32_t size) {
  link.Settle();
  return link.Send(request, size);
}

Frame SettingsFrame(std::string_view bytes) {
  bool main = false;
  bool extension = false;
  std::size_t at = 0;
  while (true) {
    const bool any = main || extension;
    if (at == bytes.size()) {
      if (!any) return Frame::kIncomplete;
      return main && extension ? Frame::kWhole : Frame::kWholeSoFar;
    }
    const std::string_view rest = bytes.substr(at);
    // After a block, anything but the other block ends the reply; the
    // decoder judges what it is.
    if (rest[0] != kEsc) return any ? Frame::kWhole : Frame::kForeign;
    if (rest.size() < 2) return Frame::kIncomplete;
    const char letter = rest[1];
    if (letter != 'F' && letter != 'G') return any ? Frame::kWhole : Frame::kForeign;
    if ((letter == 'F' && main) || (letter == 'G' && extension)) return Frame::kWhole;
    // Checks the digits received so far, at most four, so a bad length is noticed before all of
    // them are in.
    const std::size_t digits = std::min<std::size_t>(rest.size(), 6);
    // Length digits that are no number cannot be counted: the decoder refuses them.
    if (!std::all_of(rest.begin() + 2, rest.begin() + static_cast<std::ptrdiff_t>(digits), Digit)) {
      return Frame::kWhole;
    }
    if (rest.size() < 6) return Frame::kIncomplete;
    // ESC, the letter and four digits make 6 bytes: ESC F 0003 needs 9 in all, and the next block
    // starts at offset 9.
    const std::size_t total = 6 + Leading(rest.substr(2, 4));
    if (rest.size() < total) {
      // The next block inside the declared length: this one is shorter
      // than declared, which the decoder refuses.
      const std::size_t next = rest.find(kEsc, 1);
      return next != std::string_view::npos ? Frame::kWhole : Frame::kIncomplete;
    }
    (letter == 'F' ? main : extension) = true;
    at += total;
  }
}

Frame CountedFrame(std::string_view header, std::string_view bytes) {
  const std::size_t known = std::min(bytes.size(), header.size());
  if (bytes.substr(0, known) != header.substr(0, known)) return Frame::kForeign;
  // Until header and digits are all in, the length cannot be read. With a 3-byte header and "005",
  // the reply is whole at 11 bytes.
  if (bytes.size() < header.size() + 3) return Frame::kIncomplete;
  const std::size_t length = Leading(bytes.substr(header.size(), 3));
  return bytes.size() >= header.size() + 3 + length ? Frame::kWhole : Frame::kIncomplete;
}

}  // namespace printer_link
