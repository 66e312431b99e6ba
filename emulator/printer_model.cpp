#include "emulator/printer_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <utility>

namespace emulator {

// Main command (499 bytes) then extension command (207 bytes). The energies
// of item 10 are print block 1 then 2 of the high, low and medium sets.
const std::string_view kFactorySettings =
    "\x1b"
    "F0493;"
    "00,0,1,0,1,0,0,0,0,0;"
    "01,+000,+000,+000,+000,+000,+000,+000;"
    "02,+000,+000,+000,+000,+000,+000,+000;"
    "03,+000,+000,+000,+000;"
    "04,+00,+00;"
    "05,+000,+000,+000,+000,+000,+000;"
    "06,1,1,00,00;"
    "07,000,000,000;"
    "08,000,00,+000;"
    "10,0000,0000,0000,0000,0000,0000,0000,0000,0000,0000,"
    "1200,1180,1160,1140,1120,1300,1280,1260,1240,1220,"
    "0800,0780,0760,0740,0720,0900,0880,0860,0840,0820,"
    "1000,0980,0960,0940,0920,1100,1080,1060,1040,1020;"
    "99,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000"
    "\x1b"
    "G0201;"
    "00,0006,0000,0001,0002;"
    "01,000;"
    "03,0,0,0,0,0;"
    "10,+0000,+0000,+0000,+0000,+0000,+0000,+0000,+0000,+0000,+0000;"
    "11,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000,+000;"
    "12,+00";

namespace {

constexpr char kEsc = '\x1b';
// Where kFactorySettings is cut in two: escape, letter and four digits are 6 bytes, and "F0493"
// declares 493 more. A change to the main text must change both the digits and this number.
constexpr std::size_t kFactoryMainSize = 499;
// Record drops the oldest command beyond this number.
constexpr std::size_t kMaxReceived = 256;
constexpr std::size_t kHeadSize = 64;  // bytes of each received command kept
// The most that three length digits can announce.
constexpr std::size_t kLogChunk = 999;
constexpr std::size_t kLogCapacity = 32768;
// A program data command that stops short is judged after this pause.
constexpr auto kInterByteTimeout = std::chrono::milliseconds(500);

// Sensor readings of a printer at rest (temperatures in degrees, voltages in
// tenths of a volt, then the on/off states).
constexpr std::array<long long, kSensorFields> kSensorRest = {
    25, 24, 22, 125, 87, 3, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
constexpr std::array<long long, kCounters> kCounterStart = {12345, 1000, 2000, 5, 6, 789};

// Slow drift of the six analogue readings: amplitude, period in seconds and
// the highest plausible value. The first reading moves only after about
// 12 s, so a short test sees the readings at rest.
struct Drift {
  double amplitude;
  double period;
  long long max;
};
// The fourth row sets the 12 s named above: 4 * sin(2 * pi * 12 / 600) is about 0.5, where
// rounding first gives 1.
constexpr Drift kDrift[6] = {{3, 900, 99},  {3, 1200, 99}, {1, 2400, 99},
                             {4, 600, 999}, {3, 720, 999}, {1, 300, 999}};

// The width is a minimum, not a limit: Digits(42, 4) gives "0042", but Digits(12345, 4) gives five
// digits, so callers have to keep lengths within their field.
std::string Digits(long long value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
  return buffer;
}

// The common CRC-32, as in zlib: reflected polynomial, start value of all ones, result inverted.
// "123456789" gives CBF43926.
std::uint32_t Crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : data) {
    crc ^= static_cast<unsigned char>(c);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// True for empty text. ParseOne depends on that: a command that has not yet brought its first
// length digit is incomplete, not malformed.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Does not check its input; callers test with AllDigits first. They pass at most six digits, so
// nothing overflows.
long long ToNumber(std::string_view digits) {
  long long value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Checks the frame of a setting command: escape, letter, four length digits
// that count the bytes after them, ";", then printable text.
bool SettingFrameOk(std::string_view command, char letter) {
  // Seven bytes are the shortest frame, and this test comes first because the lines below index
  // into it.
  if (command.size() < 7 || command[0] != kEsc || command[1] != letter) return false;
  if (!AllDigits(command.substr(2, 4))) return false;
  // The count leaves out the escape, the letter and the digits themselves but includes the ";":
  // for the factory main command 499 - 6 = 493.
  if (static_cast<std::size_t>(ToNumber(command.substr(2, 4))) != command.size() - 6) return false;
  if (command[6] != ';') return false;
  return std::all_of(command.begin() + 7, command.end(),
                     [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Length digits that do not match: one more, or one less where one more
// would need another digit.
long long WrongLength(long long length, long long max) {
  // With a maximum of 999, 57 becomes 58 and 999 becomes 998.
  return length < max ? length + 1 : length - 1;
}

using Items = std::vector<std::vector<std::string>>;

// Skips the 7 bytes of the frame and splits at ";" and then ",": "00,0,1;04,+00" gives
// {"00","0","1"} and {"04","+00"}. Empty parts are kept, so JoinBody can put the same text
// together again. An empty body gives one item with one empty field.
Items SplitBody(std::string_view command) {
  Items items;
  std::string_view body = command.size() > 7 ? command.substr(7) : std::string_view();
  while (true) {
    const std::size_t semi = body.find(';');
    std::string_view item = body.substr(0, semi);
    std::vector<std::string> fields;
    while (true) {
      const std::size_t comma = item.find(',');
      fields.emplace_back(item.substr(0, comma));
      if (comma == std::string_view::npos) break;
      item.remove_prefix(comma + 1);
    }
    items.push_back(std::move(fields));
    if (semi == std::string_view::npos) break;
    body.remove_prefix(semi + 1);
  }
  return items;
}

// The reverse of SplitBody. The length is counted afresh, so items can be added, dropped or
// changed and the frame still fits unless wrong_length asks otherwise.
std::string JoinBody(char letter, const Items& items, bool wrong_length) {
  std::string body;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) body += ';';
    for (std::size_t f = 0; f < items[i].size(); ++f) {
      if (f > 0) body += ',';
      body += items[i][f];
    }
  }
  std::string command(1, kEsc);
  command += letter;
  // The one more is the ";" between the digits and the body.
  const auto length = static_cast<long long>(body.size()) + 1;
  command += Digits(wrong_length ? WrongLength(length, 9999) : length, 4);
  command += ';';
  command += body;
  return command;
}

// Null when no item has the number, which callers must expect: the host may have written settings
// without it. The pointer holds only until items are added to or removed from the list.
std::vector<std::string>* FindItem(Items& items, std::string_view number) {
  for (auto& item : items) {
    if (!item.empty() && item[0] == number) return &item;
  }
  return nullptr;
}

// The first fault of the kind counts. The value is left untouched when there is none, so callers
// put their default in it beforehand, as LogChunk does with the chunk size.
bool Has(const std::vector<Fault>& faults, FaultKind kind, int* value = nullptr) {
  for (const Fault& fault : faults) {
    if (fault.kind == kind) {
      if (value != nullptr) *value = fault.value;
      return true;
    }
  }
  return false;
}

// Realistic internal log: some days of power cycles, jobs, warnings and
// errors, the same text for every new printer.
std::string FactoryLog() {
  std::string log;
  std::uint32_t seed = 730;
  auto next = [&seed](std::uint32_t range) {
    // A linear congruential step; unsigned arithmetic wraps by definition, so the sequence is the
    // same everywhere. The upper half is used because the low bits of such a generator repeat
    // quickly.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  unsigned job = 1;
  char line[160];
  char text[96];
  for (int day = 1; day <= 9; ++day) {
    // Minutes since midnight: 475 to 484, so the day starts between 07:55 and 08:04.
    unsigned minute = 7 * 60 + 55 + next(10);
    std::snprintf(line, sizeof line, "2026/11/%02d %02u:%02u:%02u I 0001 POWER ON FW=A 2.14\r\n",
                  day, minute / 60, minute % 60, next(60));
    log += line;
    const std::uint32_t count = 8 + next(6);
    for (std::uint32_t i = 0; i < count; ++i) {
      minute += 3 + next(40);
      // Drawn in statements of their own, because the order in which function arguments are
      // evaluated is not fixed and would change the log between compilers.
      const std::uint32_t a = next(20);
      const std::uint32_t b = 10 + next(990);
      switch (next(10)) {
        case 0:
          std::snprintf(text, sizeof text, "I 0110 HEAD1 TEMP %02uC HEAD2 TEMP %02uC ENV %02uC",
                        20 + a, 21 + a / 2, 20 + a / 4);
          break;
        case 1:
          std::snprintf(text, sizeof text, "I 0200 JOB START ID=%04u LABELS=%u MODE=CONT", job, b);
          break;
        case 2:
          // The number moves on only with an end line, so a job's start and end carry the same ID.
          std::snprintf(text, sizeof text, "I 0201 JOB END ID=%04u PRINTED=%u", job++, b);
          break;
        case 3:
          std::snprintf(text, sizeof text, "W 0312 RIBBON NEAR END BLOCK=%u REMAIN=%um", 1 + a % 2,
                        a + 5);
          break;
        case 4:
          std::snprintf(text, sizeof text, "E 0401 LABEL GAP NOT FOUND SENSOR=REFL LEVEL=%u.%uV",
                        a % 4, b % 10);
          break;
        case 5:
          std::snprintf(text, sizeof text, "I 0150 RIBBON SAVE BLOCK=%u SAVED=%umm", 1 + a % 2, b);
          break;
        case 6:
          std::snprintf(text, sizeof text, "W 0320 HEAD%u TEMP HIGH %02uC", 1 + a % 2, 60 + a);
          break;
        case 7:
          std::snprintf(text, sizeof text, "I 0230 CUT COUNT=%u", b * 7);
          break;
        case 8:
          std::snprintf(text, sizeof text, "E 0410 HEAD OPEN BLOCK=%u", 1 + a % 2);
          break;
        default:
          std::snprintf(text, sizeof text, "I 0240 FEED %umm", b);
          break;
      }
      std::snprintf(line, sizeof line, "2026/11/%02d %02u:%02u:%02u %s\r\n", day,
                    (minute / 60) % 24, minute % 60, next(60), text);
      log += line;
    }
    minute += 30 + next(60);
    std::snprintf(line, sizeof line, "2026/11/%02d %02u:%02u:%02u I 0002 POWER OFF\r\n", day,
                  (minute / 60) % 24, minute % 60, next(60));
    log += line;
  }
  return log;
}

}  // namespace

// Starts with the factory settings cut into their two commands, an image size and checksum for
// slot A, and the ready-made log. start_ is the zero point of the sensor drift.
PrinterModel::PrinterModel()
    : start_(Clock::now()),
      main_(kFactorySettings.substr(0, kFactoryMainSize)),
      extension_(kFactorySettings.substr(kFactoryMainSize)),
      sensor_base_(kSensorRest),
      counters_(kCounterStart),
      slot_a_{262144, 0x5A17C0DEu},
      log_(FactoryLog()) {}

// A transfer may hold several commands or only part of one; what does not yet make a whole command
// stays in input_ for the next call.
WriteResult PrinterModel::Write(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Must come before the new bytes are added and last_write_ moves on; otherwise an abandoned
  // program data command would take the next command as its own data.
  JudgeStaleProgramData(now);
  input_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  last_write_ = now;
  WriteResult result;
  // Each kDone has removed at least one byte, so the loop ends.
  while (!input_.empty() && !result.vanish) {
    if (ParseOne(input_.size(), now, result) == Parse::kNeedMore) break;
  }
  // What was sent behind the command that unplugged the printer is lost with it.
  if (result.vanish) input_.clear();
  return result;
}

PrinterModel::Parse PrinterModel::ParseOne(std::size_t transfer_end, Clock::time_point now,
                                           WriteResult& result) {
  // A view into input_, so whatever reads it has to do so before input_ is erased.
  const std::string_view in = input_;
  // Searched from 1, as position 0 holds the command's own escape. When there is none, npos is
  // greater than any declared length.
  const std::size_t next_esc = in.find(kEsc, 1);
  const std::size_t to_next = next_esc == std::string_view::npos ? in.size() : next_esc;
  // Drops n bytes and sends no answer, so the host runs into its time-out. n mostly reaches to the
  // next escape, so that the command behind a bad one is still read.
  auto skip_malformed = [&](Request request, std::size_t n) {
    Malformed(request, in.substr(0, n));
    input_.erase(0, n);
    return Parse::kDone;
  };

  // Zero bytes between commands (the terminators) go with the command
  // before them into the list of received commands; any other stray byte is
  // counted.
  if (in[0] != kEsc) {
    const std::size_t n = in.find(kEsc) == std::string_view::npos ? in.size() : in.find(kEsc);
    const std::string_view stray = in.substr(0, n);
    if (std::any_of(stray.begin(), stray.end(), [](char c) { return c != 0; })) {
      Malformed(Request::kUnknown, stray);
    } else if (!received_.empty()) {
      Received& last = received_.back();
      last.size += n;
      // Fills the kept head up to its 64 bytes: with 60 already there and 10 zeros arriving, 4 are
      // added, while size grows by 10. The inner min keeps the subtraction from wrapping.
      last.head.append(std::min(n, kHeadSize - std::min(kHeadSize, last.head.size())), '\0');
    }
    input_.erase(0, n);
    return Parse::kDone;
  }
  // An escape alone tells nothing yet; its letter may come with the next transfer.
  if (in.size() < 2) return Parse::kNeedMore;

  // Fixed requests: taken when whole, waited for while a prefix.
  struct Fixed {
    std::string_view text;
    Request request;
  };
  // No text here is the start of another, so their order does not matter. The settings request has
  // an escape inside, which is why the table is tried before anything is cut at next_esc.
  static constexpr Fixed kFixed[] = {
      {"\x1bR00\x1bQ", Request::kSettingsRead}, {"\x1bMQ01", Request::kSensor},
      {"\x1bMQ02", Request::kCounter},          {"\x1bMC01", Request::kCounterReset},
      {"\x1bMC02", Request::kCounterReset},     {"\x1bMC03", Request::kCounterReset},
      {"\x1bMC04", Request::kCounterReset},     {"\x1bMC05", Request::kCounterReset},
      {"\x1bMC06", Request::kCounterReset},     {"\x1bLQ", Request::kLog},
  };
  const char letter = in[1];
  if (letter == 'R' || letter == 'M' || letter == 'L') {
    bool prefix = false;
    for (const Fixed& fixed : kFixed) {
      if (in.substr(0, fixed.text.size()) == fixed.text) {
        Dispatch(fixed.request, fixed.text, now, result);
        input_.erase(0, fixed.text.size());
        return Parse::kDone;
      }
      // "MC" after the escape may still become a counter reset and waits; "MX" fits no text and is
      // dropped at once.
      prefix = prefix || (in.size() < fixed.text.size() && fixed.text.substr(0, in.size()) == in);
    }
    if (prefix) return Parse::kNeedMore;
    return skip_malformed(letter == 'R'   ? Request::kSettingsRead
                          : letter == 'L' ? Request::kLog
                                          : Request::kUnknown,
                          to_next);
  }

  if (letter == 'F' || letter == 'G') {
    // Takes as many of the four digits as have arrived, so a wrong character is noticed without
    // waiting for the rest.
    const std::string_view digits = in.substr(2, std::min<std::size_t>(4, in.size() - 2));
    if (!AllDigits(digits)) return skip_malformed(Request::kSettingsWrite, to_next);
    if (digits.size() < 4) return Parse::kNeedMore;
    const std::size_t total = 6 + static_cast<std::size_t>(ToNumber(digits));
    // The body holds no escape: one before the declared end cuts the command short.
    if (next_esc < total) return skip_malformed(Request::kSettingsWrite, next_esc);
    if (in.size() < total) return Parse::kNeedMore;
    // Only a new command or a terminating zero may follow. Dropping just the declared bytes would
    // leave the tail to be counted a second time as a stray.
    if (in.size() > total && in[total] != kEsc && in[total] != 0) {
      return skip_malformed(Request::kSettingsWrite, to_next);  // longer than declared
    }
    const std::string_view command = in.substr(0, total);
    // The digits match by now; what can still fail is the ";" or a byte that is not printable.
    if (!SettingFrameOk(command, letter)) return skip_malformed(Request::kSettingsWrite, total);
    Dispatch(Request::kSettingsWrite, command, now, result);
    input_.erase(0, total);
    return Parse::kDone;
  }

  if (letter == '!') {
    const std::string_view digits = in.substr(2, std::min<std::size_t>(6, in.size() - 2));
    if (!AllDigits(digits)) return skip_malformed(Request::kProgramData, to_next);
    if (digits.size() < 6) return Parse::kNeedMore;
    // Unlike in a setting command, the next escape is no end mark here: an image may contain that
    // byte, so only the declared length counts.
    const std::size_t total = 8 + static_cast<std::size_t>(ToNumber(digits));
    if (in.size() < total) return Parse::kNeedMore;  // judged stale after a pause
    const std::string_view command = in.substr(0, total);
    const std::string_view body = command.substr(8);
    const std::string_view rest = in.substr(total, transfer_end - total);
    // Zeros behind the command are terminators and do not count as surplus.
    const bool surplus = std::any_of(rest.begin(), rest.end(), [](char c) { return c != 0; });
    if (body == ";00") {
      Dispatch(Request::kFirmwareStart, command, now, result);
    } else if (body.substr(0, 4) == ";01,") {
      // The length digits must count exactly the bytes this transfer brought.
      if (surplus) {
        // Passes on everything that came, so that Dispatch finds the mismatch itself: with 10
        // declared and 20 bytes behind the digits, 10 is not 20. The whole buffer goes, as the
        // true end of the image is unknown.
        Dispatch(Request::kProgramData, in.substr(0, transfer_end), now, result);
        input_.clear();
        return Parse::kDone;
      }
      Dispatch(Request::kProgramData, command, now, result);
    } else {
      Dispatch(Request::kUnknown, command, now, result);
      input_.clear();
      return Parse::kDone;
    }
    input_.erase(0, total);
    return Parse::kDone;
  }

  return skip_malformed(Request::kUnknown, to_next);
}

// Answers a program data command that stopped short: its size does not fit its digits, so Dispatch
// reports a length mismatch. Write and Read both call this first, so a host that only waits for
// its status gets it without a timer.
void PrinterModel::JudgeStaleProgramData(Clock::time_point now) {
  if (input_.size() < 2 || input_[0] != kEsc || input_[1] != '!') return;
  if (now - last_write_ < kInterByteTimeout) return;
  // Nothing is lost by ignoring it: vanish is set only for requests without a reply, and program
  // data has one.
  WriteResult ignored;
  Dispatch(Request::kProgramData, input_, now, ignored);
  input_.clear();
}

void PrinterModel::Dispatch(Request request, std::string_view command, Clock::time_point now,
                            WriteResult& result) {
  const std::vector<Fault> faults = TakeFaults(request);
  if (Has(faults, FaultKind::kSilent)) {
    Record(request, true, command);
    return;
  }
  const bool has_reply = request != Request::kSettingsWrite && request != Request::kCounterReset;
  if (!has_reply && Has(faults, FaultKind::kUnplug)) {
    Record(request, true, command);
    result.vanish = true;
    return;
  }

  switch (request) {
    case Request::kSettingsRead: {
      Record(request, true, command);
      std::size_t main_size = 0;
      Bytes reply = SettingsReply(faults, main_size);
      Answer(request, faults, std::move(reply), now, main_size);
      return;
    }
    case Request::kSettingsWrite:
      Record(request, true, command);
      if (Has(faults, FaultKind::kIgnoreWrites)) return;  // taken, and forgotten
      (command[1] == 'F' ? main_ : extension_) = std::string(command);
      LogEvent(now, std::string("I 0500 SETTINGS RECEIVED ") + command[1] + " " +
                        std::to_string(command.size()) + " BYTES");
      return;
    case Request::kSensor:
    case Request::kCounter:
      Record(request, true, command);
      Answer(request, faults, MaintenanceReply(request, faults, now), now);
      return;
    case Request::kCounterReset: {
      Record(request, true, command);
      const int counter = command[4] - '0';
      counters_[static_cast<std::size_t>(counter - 1)] = 0;
      LogEvent(now, "I 0510 COUNTER RESET " + std::to_string(counter));
      return;
    }
    case Request::kLog:
      Record(request, true, command);
      Answer(request, faults, LogChunk(faults), now);
      return;
    case Request::kFirmwareStart: {
      Record(request, true, command);
      int status = active_slot_ == 'A' ? 65 : 66;
      Has(faults, FaultKind::kStartStatus, &status);
      // A printer that refuses the start takes no program data after it.
      start_armed_ = status == 65 || status == 66;
      Answer(request, faults, StatusReply(status, faults), now);
      return;
    }
    case Request::kProgramData: {
      int status = kFirmwareAccepted;
      std::size_t declared = 0;
      if (command.size() >= 8 && AllDigits(command.substr(2, 6))) {
        declared = static_cast<std::size_t>(ToNumber(command.substr(2, 6)));
      }
      if (command.size() < 8 || declared != command.size() - 8) {
        status = kFirmwareLengthMismatch;
      } else if (command.size() <= 12) {
        status = kFirmwareEmptyImage;
      } else if (!start_armed_) {
        status = kFirmwareNotStarted;
      }
      const bool good = status == kFirmwareAccepted;
      int answer = status;
      Has(faults, FaultKind::kProgramStatus, &answer);
      Record(request, good, command);
      if (good && answer == kFirmwareAccepted) {
        const std::string_view image = command.substr(12);
        const char target = active_slot_ == 'A' ? 'B' : 'A';
        (target == 'A' ? slot_a_ : slot_b_) =
            FirmwareSlot{static_cast<std::uint32_t>(image.size()), Crc32(image)};
        active_slot_ = target;
        start_armed_ = false;
        LogEvent(now, std::string("I 0520 FIRMWARE UPDATED SLOT=") + target +
                          " SIZE=" + std::to_string(image.size()));
      } else if (!good) {
        ++malformed_;
      }
      Answer(request, faults, StatusReply(answer, faults), now);
      return;
    }
    case Request::kUnknown:
      Malformed(request, command);
      Answer(request, faults, StatusReply(kFirmwareUnknown, faults), now);
      return;
  }
}

// Collects the faults for one request and counts them down. With at=3,times=1 the first request
// lowers at to 2 and the second to 1, both passing; the third gets the fault, which is then
// erased.
std::vector<Fault> PrinterModel::TakeFaults(Request request) {
  std::vector<Fault> taken;
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (!FaultApplies(*it, request)) {
      ++it;
      continue;
    }
    if (it->at > 1) {  // not yet: this request passes
      --it->at;
      ++it;
      continue;
    }
    it->at = 0;
    // Copied before the entry may be erased.
    taken.push_back(*it);
    // times 0 means for good and is never counted down.
    if (it->times > 0 && --it->times == 0) {
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void PrinterModel::Answer(Request /*request*/, const std::vector<Fault>& faults, Bytes reply,
                          Clock::time_point now, std::size_t boundary) {
  Clock::time_point ready = now;
  int value = 0;
  if (Has(faults, FaultKind::kLate, &value)) ready += std::chrono::milliseconds(value);
  // cut and unplug shorten the reply first, so the splits below divide only what is left.
  if (Has(faults, FaultKind::kCut, &value)) {
    reply.resize(std::min(reply.size(), static_cast<std::size_t>(value)));
  }
  // -1 stands for no unplug, since 0 is a valid value: vanish before the first byte.
  int vanish_after = -1;
  if (Has(faults, FaultKind::kUnplug, &vanish_after)) {
    reply.resize(std::min(reply.size(), static_cast<std::size_t>(vanish_after)));
  }
  std::vector<std::size_t> sizes;
  if (Has(faults, FaultKind::kSplit, &value)) {
    // Equal pieces, the first ones one byte longer when it does not divide.
    const std::size_t pieces = std::min(static_cast<std::size_t>(value), reply.size());
    for (std::size_t i = 0; i < pieces; ++i) {
      // 10 bytes in 3 pieces become 4, 3 and 3.
      sizes.push_back(reply.size() / pieces + (i < reply.size() % pieces ? 1 : 0));
    }
  } else {
    std::size_t at = 0;
    if (Has(faults, FaultKind::kSplitAt, &value)) {
      at = static_cast<std::size_t>(value);
    } else if (Has(faults, FaultKind::kSplitBoundary)) {
      at = boundary;
    }
    // A split point at 0 or beyond the end leaves the reply in one piece.
    if (at > 0 && at < reply.size()) sizes = {at, reply.size() - at};
  }
  if (sizes.empty() && !reply.empty()) sizes = {reply.size()};
  std::size_t offset = 0;
  for (std::size_t size : sizes) {
    replies_.push_back(Piece{Bytes(reply.begin() + static_cast<std::ptrdiff_t>(offset),
                                   reply.begin() + static_cast<std::ptrdiff_t>(offset + size)),
                             ready, false});
    offset += size;
  }
  // Queued behind the data, so the host first gets the bytes before the break.
  if (vanish_after >= 0) replies_.push_back(Piece{{}, ready, true});
}

// Works on split copies, so a fault never changes the stored settings. The lengths are counted
// again after the changes, so the host sees the intended fault and not a broken frame as well.
Bytes PrinterModel::SettingsReply(const std::vector<Fault>& faults, std::size_t& main_size) const {
  Items main = SplitBody(main_);
  Items extension = SplitBody(extension_);
  if (Has(faults, FaultKind::kClamp) || Has(faults, FaultKind::kRange)) {
    if (auto* item = FindItem(main, "04"); item != nullptr && item->size() >= 3) {
      (*item)[1] = "+45";
      (*item)[2] = "-31";
    }
    // Sizes are tested before fields are changed, because the host may have written shorter items.
    // The speed is in hundredths: +1234 is 12.34.
    if (auto* item = FindItem(main, "08"); item != nullptr && item->size() >= 4) {
      (*item)[3] = "+1234";
    }
  }
  if (auto* item = FindItem(main, "04"); item != nullptr) {
    if (Has(faults, FaultKind::kSurplus)) item->push_back("+00");
    // The first field is the item's number and stays.
    if (Has(faults, FaultKind::kMissing) && item->size() > 1) item->pop_back();
  }
  if (Has(faults, FaultKind::kSurplusItem)) {
    // Placed before item 10 to keep the numbers ascending; without an item 10 it goes to the end.
    auto at = std::find_if(main.begin(), main.end(),
                           [](const auto& item) { return !item.empty() && item[0] == "10"; });
    main.insert(at, std::vector<std::string>{"09", "+000"});
  }
  if (Has(faults, FaultKind::kMissingItem)) {
    std::erase_if(main, [](const auto& item) { return !item.empty() && item[0] == "07"; });
  }
  int version = 0;
  if (Has(faults, FaultKind::kVersion, &version)) {
    if (auto* item = FindItem(extension, "00"); item != nullptr && item->size() >= 2) {
      (*item)[1] = Digits(version, 4);
    }
  }
  std::string text =
      JoinBody(Has(faults, FaultKind::kHeader) ? 'H' : 'F', main, Has(faults, FaultKind::kLength));
  // Measured before the extension is added, so it is also the position of the second escape.
  main_size = text.size();
  // The header and length faults touch only the main command.
  if (!Has(faults, FaultKind::kNoExtension)) text += JoinBody('G', extension, false);
  return Bytes(text.begin(), text.end());
}

// Each value brings its own comma, and the commas count in the length: the counters at the start
// give "MR024,12345,1000,2000,5,6,789" after the escape.
Bytes PrinterModel::MaintenanceReply(Request request, const std::vector<Fault>& faults,
                                     Clock::time_point now) const {
  std::vector<std::string> fields;
  if (request == Request::kSensor) {
    for (long long value : SensorsLocked(now)) fields.push_back(std::to_string(value));
  } else {
    for (long long value : counters_) fields.push_back(std::to_string(value));
  }
  int field = 0;
  // A field number the reply does not have changes nothing.
  if (Has(faults, FaultKind::kRange, &field) && field >= 1 &&
      static_cast<std::size_t>(field) <= fields.size()) {
    // Temperatures have two digits, voltages three and the states are 0 or 1, so each value lies
    // just past its field.
    const char* beyond = request == Request::kSensor ? (field <= 3   ? "100"
                                                        : field <= 6 ? "1000"
                                                                     : "2")
                                                     : (field <= 3 ? "100000" : "100000000");
    fields[static_cast<std::size_t>(field - 1)] = beyond;
  }
  if (Has(faults, FaultKind::kSurplus) || Has(faults, FaultKind::kSurplusItem)) {
    fields.push_back("0");
  }
  if (Has(faults, FaultKind::kMissing) || Has(faults, FaultKind::kMissingItem)) fields.pop_back();
  std::string body;
  for (const std::string& text : fields) body += "," + text;
  std::string reply = "\x1b";
  reply += Has(faults, FaultKind::kHeader) ? "MX" : "MR";
  const auto length = static_cast<long long>(body.size());
  reply += Digits(Has(faults, FaultKind::kLength) ? WrongLength(length, 999) : length, 3);
  reply += body;
  return Bytes(reply.begin(), reply.end());
}

// Each call hands out the next part and moves log_position_. A log of 2500 bytes gives chunks of
// 999, 999 and 502 and then the empty one that ends the retrieval.
Bytes PrinterModel::LogChunk(const std::vector<Fault>& faults) {
  int limit = static_cast<int>(kLogChunk);
  Has(faults, FaultKind::kChunk, &limit);
  const bool empty = Has(faults, FaultKind::kEmptyLog);
  // Goes back to the start before the size is worked out, so the end of the log does not produce
  // an empty chunk.
  if (Has(faults, FaultKind::kEndless) && log_position_ >= log_.size()) log_position_ = 0;
  // log_position_ never passes the end of the log, as LogEvent resets it when it shortens the
  // text, so the subtraction does not wrap.
  const std::size_t size =
      empty ? 0 : std::min(static_cast<std::size_t>(limit), log_.size() - log_position_);
  std::string reply = "\x1b";
  reply += Has(faults, FaultKind::kHeader) ? "LQ" : "LR";
  const auto length = static_cast<long long>(size);
  reply += Digits(Has(faults, FaultKind::kLength) ? WrongLength(length, 999) : length, 3);
  reply.append(log_, log_position_, size);
  // After the empty chunk the next retrieval starts from the beginning
  // (a printer that claims an empty log keeps its place).
  if (!empty) log_position_ = size == 0 ? 0 : log_position_ + size;
  return Bytes(reply.begin(), reply.end());
}

Bytes PrinterModel::StatusReply(int status, const std::vector<Fault>& faults) const {
  const auto value = static_cast<std::uint32_t>(status);
  // The size fault comes before the configured width and overrides it.
  if (Has(faults, FaultKind::kStatusSize)) return Bytes{static_cast<std::uint8_t>(value), 0};
  if (status_width_ == 4) {
    // Lowest byte first: 65 becomes 65, 0, 0, 0. The one-byte form below keeps only the low byte,
    // so 300 would arrive as 44.
    return Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  }
  return Bytes{static_cast<std::uint8_t>(value)};
}

// Looks at the faults without taking them, as at= and times= count requests and not transfers.
// Without a holding fault the whole transfer is accepted.
std::size_t PrinterModel::Accepts(std::span<const std::uint8_t> offered) {
  std::lock_guard lock(mutex_);
  std::size_t taken = offered.size();
  // The program data command under way: what is already in, then the head of
  // this transfer, enough to tell it from the start request.
  std::string head = input_.size() >= 2 && input_[0] == kEsc && input_[1] == '!' ? input_ : "";
  // stall counts from the start of the command, so the bytes that came with earlier transfers are
  // part of its limit.
  const std::size_t before = head.size();
  head.append(reinterpret_cast<const char*>(offered.data()),
              std::min<std::size_t>(offered.size(), 12));
  const bool program_data =
      head.size() >= 12 && head[0] == kEsc && head[1] == '!' && head.compare(8, 4, ";01,") == 0;
  for (const Fault& fault : faults_) {
    const auto value = static_cast<std::size_t>(fault.value);
    // With several such faults the smallest limit holds.
    if (fault.kind == FaultKind::kHoldWrites) taken = std::min(taken, value);
    if (fault.kind == FaultKind::kStall && program_data) {
      // With a limit of 4096 and 4000 bytes already in, 96 more are taken; with 5000 in, none.
      taken = std::min(taken, value > before ? value - before : 0);
    }
  }
  // A second loop, because taken is final only after all faults were seen. It is at most each
  // hold-writes value, so none goes below 0.
  for (Fault& fault : faults_) {
    if (fault.kind == FaultKind::kHoldWrites) fault.value -= static_cast<int>(taken);
  }
  return taken;
}

ReadResult PrinterModel::Read(std::size_t max_bytes, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  JudgeStaleProgramData(now);
  ReadResult result;
  // Only the front is looked at, so a late reply also holds back the replies behind it and the
  // order is kept.
  if (replies_.empty() || replies_.front().ready > now) return result;
  Piece& piece = replies_.front();
  if (piece.vanish) {
    replies_.pop_front();
    result.kind = ReadResult::Kind::kVanish;
    return result;
  }
  result.kind = ReadResult::Kind::kData;
  // A transfer smaller than the piece takes its start; the rest waits for the next one.
  const std::size_t size = std::min(max_bytes, piece.data.size());
  result.data.assign(piece.data.begin(), piece.data.begin() + static_cast<std::ptrdiff_t>(size));
  piece.data.erase(piece.data.begin(), piece.data.begin() + static_cast<std::ptrdiff_t>(size));
  // A piece leaves the queue only when it is used up, so one read never joins two pieces; split
  // replies depend on that.
  if (piece.data.empty()) replies_.pop_front();
  return result;
}

// Also drops a queued vanish. Input not yet parsed and the place in the log stay.
void PrinterModel::ClearReplies() {
  std::lock_guard lock(mutex_);
  replies_.clear();
}

// Counts replies that are not due yet as well.
bool PrinterModel::HasReplies() const {
  std::lock_guard lock(mutex_);
  return !replies_.empty();
}

// Goes to the end of the list. When two faults of one kind match a request, the earlier gives the
// value, yet both are counted down.
void PrinterModel::AddFault(const Fault& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

// Replies already queued keep the shape and delay the faults gave them.
void PrinterModel::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// A copy that shows the counts as they stand now, not as they were given.
std::vector<Fault> PrinterModel::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void PrinterModel::SetStatusWidth(int bytes) {
  std::lock_guard lock(mutex_);
  // Any value but 4 becomes 1, so StatusReply has only two widths to handle.
  status_width_ = bytes == 4 ? 4 : 1;
}

int PrinterModel::StatusWidth() const {
  std::lock_guard lock(mutex_);
  return status_width_;
}

std::string PrinterModel::MainCommand() const {
  std::lock_guard lock(mutex_);
  return main_;
}

std::string PrinterModel::ExtensionCommand() const {
  std::lock_guard lock(mutex_);
  return extension_;
}

// Both frames are checked before either is stored, so a bad extension does not leave a new main
// command beside the old one. The items inside are not checked.
platform::Result<void> PrinterModel::SetSettings(std::string_view main,
                                                 std::string_view extension) {
  if (!SettingFrameOk(main, 'F')) {
    return platform::Error{platform::Errc::kInvalidInput, "main setting command: bad frame"};
  }
  if (!SettingFrameOk(extension, 'G')) {
    return platform::Error{platform::Errc::kInvalidInput, "extension setting command: bad frame"};
  }
  std::lock_guard lock(mutex_);
  main_ = main;
  extension_ = extension;
  return {};
}

// Fields count from 1, and numbers outside the range are ignored. Pinning keeps the drift away
// from the value, which is reported exactly as set.
void PrinterModel::SetSensor(int field, long long value) {
  if (field < 1 || field > kSensorFields) return;
  std::lock_guard lock(mutex_);
  sensor_base_[static_cast<std::size_t>(field - 1)] = value;
  sensor_pinned_[static_cast<std::size_t>(field - 1)] = true;
}

// The value set before stays as the base, so the drift moves around it and does not go back to the
// reading at rest.
void PrinterModel::UnpinSensor(int field) {
  if (field < 1 || field > kSensorFields) return;
  std::lock_guard lock(mutex_);
  sensor_pinned_[static_cast<std::size_t>(field - 1)] = false;
}

// start_ is not moved, so drift switched on again continues at the present point of its wave and a
// reading may jump.
void PrinterModel::SetDrift(bool enabled) {
  std::lock_guard lock(mutex_);
  drift_ = enabled;
}

std::array<long long, kSensorFields> PrinterModel::Sensors(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  return SensorsLocked(now);
}

// Calculates from the time alone and stores nothing: the same moment gives the same values,
// however often they are read.
std::array<long long, kSensorFields> PrinterModel::SensorsLocked(Clock::time_point now) const {
  std::array<long long, kSensorFields> values = sensor_base_;
  if (!drift_) return values;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  for (std::size_t i = 0; i < 6; ++i) {
    if (sensor_pinned_[i]) continue;
    const Drift& drift = kDrift[i];
    const double offset =
        drift.amplitude * std::sin(2.0 * std::numbers::pi * seconds / drift.period);
    // The first reading rests at 25 with amplitude 3 and period 900 s: 28 after 225 s, 22 after
    // 675 s. The clamp keeps it from turning negative or needing one more digit.
    values[i] = std::clamp(values[i] + std::lround(offset), 0LL, drift.max);
  }
  return values;
}

void PrinterModel::SetCounter(int counter, long long value) {
  // Counters count from 1 here as in the reset command; other numbers are ignored.
  if (counter < 1 || counter > kCounters) return;
  std::lock_guard lock(mutex_);
  counters_[static_cast<std::size_t>(counter - 1)] = value;
}

std::array<long long, kCounters> PrinterModel::Counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

char PrinterModel::ActiveSlot() const {
  std::lock_guard lock(mutex_);
  return active_slot_;
}

FirmwareSlot PrinterModel::Slot(char slot) const {
  std::lock_guard lock(mutex_);
  // Any letter but 'A' gives slot B.
  return slot == 'A' ? slot_a_ : slot_b_;
}

void PrinterModel::SetFirmware(char active, FirmwareSlot a, FirmwareSlot b) {
  std::lock_guard lock(mutex_);
  // Any letter but 'B' becomes 'A', so the active slot is one of the two.
  active_slot_ = active == 'B' ? 'B' : 'A';
  slot_a_ = a;
  slot_b_ = b;
}

std::string PrinterModel::LogText() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void PrinterModel::AppendLog(std::string_view line) {
  std::lock_guard lock(mutex_);
  // LogEvent does not lock, since Dispatch calls it with the mutex already held; this is the way
  // in for other callers.
  LogEvent(Clock::now(), line);
}

// Stamps the line with the wall clock in local time, in the same form as the lines of FactoryLog.
void PrinterModel::LogEvent(Clock::time_point /*now*/, std::string_view text) {
  const std::time_t wall = std::time(nullptr);
  std::tm local{};
  localtime_r(&wall, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  log_ += stamp;
  log_ += text;
  log_ += "\r\n";
  // A ring of whole lines, as a printer's log memory is.
  if (log_.size() > kLogCapacity) {
    // Finds the first line end at or after the surplus: with 32800 bytes the search starts at 32,
    // and everything up to and including that line end goes.
    const std::size_t cut = log_.find('\n', log_.size() - kLogCapacity);
    log_.erase(0, cut == std::string::npos ? log_.size() : cut + 1);
    // The old position would point into other text or past the end, so a retrieval under way
    // starts again.
    log_position_ = 0;
  }
}

int PrinterModel::MalformedCount() const {
  std::lock_guard lock(mutex_);
  return malformed_;
}

std::vector<Received> PrinterModel::ReceivedCommands() const {
  std::lock_guard lock(mutex_);
  return {received_.begin(), received_.end()};
}

void PrinterModel::Record(Request request, bool well_formed, std::string_view command) {
  received_.push_back(
      Received{request, well_formed, std::string(command.substr(0, kHeadSize)), command.size()});
  if (received_.size() > kMaxReceived) received_.pop_front();
}

// For bytes that ask for no action. Counting and listing go together here, and no reply is queued.
void PrinterModel::Malformed(Request request, std::string_view command) {
  ++malformed_;
  Record(request, false, command);
}

}  // namespace emulator
