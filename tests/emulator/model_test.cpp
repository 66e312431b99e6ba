// The printer model: bytes in, bytes out, with and without faults.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/printer_model.h"

namespace {

using emulator::Clock;
using emulator::PrinterModel;
using Ms = std::chrono::milliseconds;

const std::string kEsc = "\x1b";
// The zero byte is appended as a char because a string built from a literal stops at the first
// zero inside it. The request is seven bytes long: ESC, R, 0, 0, ESC, Q and the zero.
const std::string kReadRequest = std::string("\x1bR00\x1bQ") + '\0';
const std::string kSensorRequest = std::string("\x1bMQ01") + '\0';
const std::string kCounterRequest = std::string("\x1bMQ02") + '\0';
// The six digits count what follows them, without the closing zero: here ";00", three bytes. Image
// commands count the same way, so nine image bytes are declared as 000013, four for ";01," and
// nine for the image.
const std::string kStartRequest = std::string("\x1b!000003;00") + '\0';
// The three digits count everything after them, the first comma included. 28 values take 62 bytes
// here, so with the six bytes in front the reply is 68 bytes long.
const std::string kSensorReply =
    "\x1bMR062,25,24,22,125,87,3,1,0,0,1,1,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,0";
// 30 bytes in all, 24 of them after the digits. The expected pieces of the cut, split and unplug
// cases are worked out from these 30.
const std::string kCounterReply = "\x1bMR024,12345,1000,2000,5,6,789";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The factory settings built from the item tables, apart from the model's
// fixed text: a new record with energy records 1 and 2 named.
std::string ExpectedFactory() {
  const std::string main_body =
      "00,0,1,0,1,0,0,0,0,0;01" + Repeat(",+000", 7) + ";02" + Repeat(",+000", 7) + ";03" +
      Repeat(",+000", 4) + ";04,+00,+00;05" + Repeat(",+000", 6) +
      ";06,1,1,00,00;07,000,000,000;08,000,00,+000;10" + Repeat(",0000", 10) +
      ",1200,1180,1160,1140,1120,1300,1280,1260,1240,1220"  // high, blocks 1 and 2
      ",0800,0780,0760,0740,0720,0900,0880,0860,0840,0820"  // low
      ",1000,0980,0960,0940,0920,1100,1080,1060,1040,1020"  // medium
      ";99" +
      Repeat(",+000", 16);
  const std::string extension_body = "00,0006,0000,0001,0002;01,000;03,0,0,0,0,0;10" +
                                     Repeat(",+0000", 10) + ";11" + Repeat(",+000", 17) + ";12,+00";
  // The declared lengths include the semicolon behind the digits: 492 bytes of body plus one give
  // 0493, and 200 plus one give 0201. ESC, the letter and the digits add six more, so the commands
  // are 499 and 207 bytes long, and the tests cut the reply at 499.
  return kEsc + "F0493;" + main_body + kEsc + "G0201;" + extension_body;
}

// The span only borrows the string's bytes. A temporary may be passed in the call that uses the
// span, but a span kept beyond that statement would dangle.
std::span<const std::uint8_t> Span(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes each transfer, then takes every reply piece that is ready.
std::vector<std::string> Ask(PrinterModel& model, const std::vector<std::string>& transfers,
                             Clock::time_point now) {
  // Everything is written before the first read, and all of it at the same `now`. A reply that is
  // due later stays in the model; a second call with no transfers and a later time fetches it.
  for (const std::string& transfer : transfers) model.Write(Span(transfer), now);
  std::vector<std::string> pieces;
  while (true) {
    // The longest log chunk is 6 + 999 = 1005 bytes, so it fits one read of 1024. Where a chunk
    // comes back in two pieces, the model split it, not the read.
    emulator::ReadResult read = model.Read(1024, now);
    if (read.kind == emulator::ReadResult::Kind::kNothing) break;
    // The marker keeps the disconnect in its place among the pieces, and reading goes on so that
    // anything delivered after it would show up too. The loop ends only when the model reports
    // nothing.
    if (read.kind == emulator::ReadResult::Kind::kVanish) {
      pieces.push_back("<vanish>");
      continue;
    }
    pieces.emplace_back(read.data.begin(), read.data.end());
  }
  return pieces;
}

// Changes the first occurrence only and leaves length digits alone, so callers that change the
// size must replace those as well. A missing pattern fails the test but returns the text as it
// was, which lets the remaining checks run.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives each test its own model with drift off, so that sensor readings can be compared exactly,
// and one fixed instant. Time passes only where a test adds to `now`.
class Model : public ::testing::Test {
 protected:
  Model() { model.SetDrift(false); }
  // Hides the free function of the same name inside the tests, which is why they write ::Ask for
  // another model or another time.
  std::vector<std::string> Ask(const std::vector<std::string>& transfers) {
    return ::Ask(model, transfers, now);
  }
  PrinterModel model;
  Clock::time_point now = Clock::now();
};

TEST_F(Model, FactorySettings) {
  EXPECT_EQ(emulator::kFactorySettings, ExpectedFactory());
  // Other tests cut the settings reply at byte 499 and rely on these two sizes.
  EXPECT_EQ(model.MainCommand().size(), 499u);
  EXPECT_EQ(model.ExtensionCommand().size(), 207u);
}

TEST_F(Model, Requests) {
  // The settings cases show that the closing zero is optional and that transfer borders mean
  // nothing to the parser: one request may be spread over three transfers, and two in one transfer
  // are answered in order.
  struct Case {
    const char* name;
    std::vector<std::string> transfers;
    std::vector<std::string> replies;
  } cases[] = {
      {"settings", {kReadRequest}, {ExpectedFactory()}},
      {"settings without the zero byte", {"\x1bR00\x1bQ"}, {ExpectedFactory()}},
      {"settings over three transfers",
       {"\x1bR0", "0\x1b", std::string("Q") + '\0'},
       {ExpectedFactory()}},
      {"sensor", {kSensorRequest}, {kSensorReply}},
      {"counter", {kCounterRequest}, {kCounterReply}},
      {"two requests in one transfer",
       {kCounterRequest + kSensorRequest},
       {kCounterReply, kSensorReply}},
      {"firmware start", {kStartRequest}, {"A"}},
      {"firmware start and more", {kStartRequest + kCounterRequest}, {"A", kCounterReply}},
      {"log request", {"\x1bLQ"}, {}},  // checked in its own test
      {"garbage", {"hello"}, {}},
      {"unknown escape", {"\x1bZ99"}, {}},
      {"counter reset", {"\x1bMC03"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case keeps unfinished bytes, such as those after an unknown escape,
    // from running into the next request.
    PrinterModel fresh;
    fresh.SetDrift(false);
    auto replies = ::Ask(fresh, c.transfers, now);
    // The chunk's text is not spelled out in the table, so only its header and digits are compared
    // and the empty list of that case is not used.
    if (std::string(c.name) == "log request") {
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(replies[0].substr(0, 6), "\x1bLR999");
      continue;
    }
    EXPECT_EQ(replies, c.replies);
  }
}

TEST_F(Model, SettingCommandsAreStored) {
  // The new values are as wide as the old ones, ten characters for ten, so the declared 0493 still
  // holds and the command stays well formed.
  const std::string main = Replace(ExpectedFactory().substr(0, 499), "04,+00,+00", "04,+05,-12");
  const std::string extension =
      Replace(ExpectedFactory().substr(499), "00,0006,0000,0001,0002", "00,0006,0000,0007,0008");
  // In one transfer; then each command split across transfers.
  EXPECT_TRUE(Ask({main + extension}).empty());
  EXPECT_EQ(Ask({kReadRequest}), std::vector<std::string>{main + extension});

  PrinterModel split;
  // The first cut leaves only ESC, F and the first length digit, the next ones fall inside the
  // bodies. The model has to carry a half-read length as well as a half-read body from one Write
  // to the next.
  EXPECT_TRUE(::Ask(split,
                    {main.substr(0, 3), main.substr(3, 300), main.substr(303),
                     extension.substr(0, 100), extension.substr(100)},
                    now)
                  .empty());
  EXPECT_EQ(split.MainCommand(), main);
  EXPECT_EQ(split.ExtensionCommand(), extension);
  EXPECT_EQ(split.MalformedCount(), 0);
}

// A printer that ignores setting commands takes the bytes, answers nothing
// (as always) and keeps its old values; at=2 ignores the second command only.
TEST_F(Model, IgnoredSettingCommandsKeepTheOldValues) {
  const std::string main = Replace(ExpectedFactory().substr(0, 499), "04,+00,+00", "04,+05,-12");
  const std::string extension =
      Replace(ExpectedFactory().substr(499), "00,0006,0000,0001,0002", "00,0006,0000,0007,0008");
  const struct {
    const char* fault;
    std::string main, extension;  // stored afterwards
  } cases[] = {
      {"ignore-writes", ExpectedFactory().substr(0, 499), ExpectedFactory().substr(499)},
      {"ignore-writes,at=2", main, ExpectedFactory().substr(499)},
      {"ignore-writes,on=write,times=1", ExpectedFactory().substr(0, 499), extension},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    PrinterModel fresh;
    fresh.AddFault(emulator::ParseFault(c.fault).value());
    EXPECT_FALSE(fresh.Write(Span(main + extension), now).vanish);
    EXPECT_EQ(fresh.MainCommand(), c.main);
    EXPECT_EQ(fresh.ExtensionCommand(), c.extension);
    EXPECT_EQ(fresh.MalformedCount(), 0);
    EXPECT_EQ(fresh.ReceivedCommands().size(), 2u);
    EXPECT_EQ(::Ask(fresh, {kReadRequest}, now), std::vector<std::string>{c.main + c.extension});
  }
}

TEST_F(Model, MalformedSettingCommandsAreIgnoredAndCounted) {
  const std::string main = ExpectedFactory().substr(0, 499);
  // The damaged commands are made from a changed text and not from the factory one, so the stored
  // main command tells whether the damaged one was taken.
  const std::string changed = Replace(main, "04,+00,+00", "04,+05,+05");
  const std::string extension = ExpectedFactory().substr(499);
  struct Case {
    const char* name;
    std::string bytes;
    int malformed;
  } cases[] = {
      {"declared longer, cut by the next command", Replace(changed, "F0493", "F0494") + extension,
       1},
      {"declared shorter", Replace(changed, "F0493", "F0492") + extension, 1},
      {"length not digits", Replace(changed, "F0493", "F04x3") + extension, 1},
      {"no separator", Replace(changed, "F0493;", "F0493,") + extension, 1},
      {"control byte in the body", Replace(changed, "04,+05", "04,\x01+05") + extension, 1},
      {"longer than declared", changed + "xy" + extension, 1},
      {"stray bytes between commands", changed + std::string(1, '\0') + "xy" + extension, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterModel fresh;
    fresh.Write(Span(c.bytes), now);
    EXPECT_EQ(fresh.MalformedCount(), c.malformed);
    // The extension command after it is still taken; the main one only when whole.
    EXPECT_EQ(fresh.ExtensionCommand(), extension);
    // The zero byte ends the main command, so it is already complete and stored when "xy" arrives,
    // and only the stray bytes count as malformed. Without the zero, as in "longer than declared",
    // the same two bytes spoil the command itself.
    const bool stored = std::string(c.name) == "stray bytes between commands";
    EXPECT_EQ(fresh.MainCommand(), stored ? changed : main);
  }
}

TEST_F(Model, CounterReset) {
  // The digits number the counters from 1: 06 clears the last value, 789, and 01 the first, 12345.
  // The reply shrinks with them, from 24 counted bytes to 18.
  EXPECT_TRUE(Ask({"\x1bMC06", "\x1bMC01"}).empty());
  EXPECT_EQ(Ask({kCounterRequest}), std::vector<std::string>{"\x1bMR018,0,1000,2000,5,6,0"});
  // There are six counters, so 07 and 00 name none. Like a valid reset they get no reply; the only
  // trace is the malformed count.
  EXPECT_TRUE(Ask({"\x1bMC07", "\x1bMC00"}).empty());
  EXPECT_EQ(model.MalformedCount(), 2);
  // The array counts from 0, so index 1 is the counter that a reset calls 02. It must have kept
  // its value through all four commands.
  EXPECT_EQ(model.Counters()[1], 1000);
}

TEST_F(Model, LogInChunksThenEmptyThenAgain) {
  std::string data;
  std::vector<std::size_t> sizes;
  // The limit of 20 requests ends the loop even if the empty chunk does not come; the size checks
  // below then fail.
  for (int i = 0; i < 20; ++i) {
    const auto replies = Ask({"\x1bLQ"});
    ASSERT_EQ(replies.size(), 1u);
    const std::string& chunk = replies[0];
    ASSERT_EQ(chunk.substr(0, 3), "\x1bLR");
    const std::size_t size = std::stoul(chunk.substr(3, 3));
    // The digits count the log data alone. The six extra bytes are ESC, L, R and the three digits.
    ASSERT_EQ(chunk.size(), size + 6);
    sizes.push_back(size);
    if (size == 0) break;
    data += chunk.substr(6);
  }
  EXPECT_EQ(data, model.LogText());
  EXPECT_GT(data.size(), 4000u);
  ASSERT_GE(sizes.size(), 3u);
  EXPECT_EQ(sizes.front(), 999u);
  EXPECT_EQ(sizes.back(), 0u);
  // The empty chunk marks the end of one pass, and the request after it begins a new pass at the
  // first byte.
  EXPECT_EQ(Ask({"\x1bLQ"})[0].substr(6), data.substr(0, 999));  // from the start again

  // Events go into the log; its memory keeps the newest whole lines.
  for (int i = 0; i < 2000; ++i) model.AppendLog("I 0999 LINE " + std::to_string(i));
  // 2000 lines of some 37 bytes each come to about 75,000 bytes, more than twice what the log
  // keeps, so old lines must have been dropped from the front.
  const std::string log = model.LogText();
  EXPECT_LE(log.size(), 32768u);
  // The 18 bytes are the 16 characters of the newest event and the CR LF that the log puts behind
  // it.
  EXPECT_EQ(log.substr(log.size() - 18), "I 0999 LINE 1999\r\n");
  EXPECT_EQ(log.find("POWER ON"), std::string::npos);
  // Date and time take 19 characters, so a log that starts with a whole line has its first
  // separating space at index 19. A line cut in the middle would shift it.
  EXPECT_EQ(log.substr(19, 1), " ");  // starts with a whole line: "YYYY/MM/DD hh:mm:ss "
}

TEST_F(Model, FirmwareUpdateSwitchesSlots) {
  const std::string image = "123456789";                           // CRC-32 0xCBF43926
  // The reply names the running slot. The image that follows goes into the other slot, and once it
  // is accepted that slot becomes the running one, so two updates in a row lead from A to B and
  // back to A.
  EXPECT_EQ(Ask({kStartRequest}), std::vector<std::string>{"A"});  // running A: wants B
  EXPECT_EQ(Ask({"\x1b!000013;01," + image}), std::vector<std::string>{std::string(1, '\0')});
  EXPECT_EQ(model.ActiveSlot(), 'B');
  EXPECT_EQ(model.Slot('B').size, 9u);
  EXPECT_EQ(model.Slot('B').crc32, 0xCBF43926u);
  model.SetStatusWidth(4);
  // With four-byte statuses the letter stays in the first byte and zeros fill the rest. The
  // explicit length is needed because the literal would otherwise end at its first zero.
  EXPECT_EQ(Ask({kStartRequest}), std::vector<std::string>{std::string("B\0\0\0", 4)});

  // A 1000-byte image over several transfers.
  const std::string big(1000, '\x1b');
  // The image consists of ESC bytes, the byte that opens every command. Only the declared length,
  // 4 + 1000, may end the image; a parser that looked for ESC would break it up.
  const std::string command = "\x1b!001004;01," + big;
  EXPECT_TRUE(Ask({command.substr(0, 500)}).empty());
  EXPECT_EQ(Ask({command.substr(500)}), std::vector<std::string>{std::string(4, '\0')});
  EXPECT_EQ(model.ActiveSlot(), 'A');
  EXPECT_EQ(model.Slot('A').size, 1000u);
}

TEST_F(Model, FirmwareStatusOnBadCommands) {
  struct Case {
    const char* name;
    bool start;
    std::string command;
    int status;
  } cases[] = {
      {"surplus byte", true, "\x1b!000008;01,abcdX", emulator::kFirmwareLengthMismatch},
      {"empty image", true, "\x1b!000004;01,", emulator::kFirmwareEmptyImage},
      {"no start before", false, "\x1b!000008;01,abcd", emulator::kFirmwareNotStarted},
      {"unknown kind", true, "\x1b!000003;02", emulator::kFirmwareUnknown},
  };
  // Whatever the reason for the refusal, slot A has to stay the running one. In "surplus byte" the
  // declared 8 covers ";01," and "abcd", so the X is one byte too many.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterModel fresh;
    if (c.start) ::Ask(fresh, {kStartRequest}, now);
    EXPECT_EQ(::Ask(fresh, {c.command}, now),
              std::vector<std::string>{std::string(1, static_cast<char>(c.status))});
    EXPECT_EQ(fresh.ActiveSlot(), 'A');
  }

  // Shorter than declared: judged after a pause without bytes.
  Ask({kStartRequest});
  // 000104 promises 100 image bytes and only four come, so there is no status yet. The next call
  // writes nothing and only reads at a time 600 ms later, which is enough for the model to give up
  // waiting and answer.
  EXPECT_TRUE(Ask({"\x1b!000104;01,abcd"}).empty());
  EXPECT_EQ(::Ask(model, {}, now + Ms(600)), std::vector<std::string>{"\x01"});
  EXPECT_EQ(model.ActiveSlot(), 'A');
}

TEST(ModelDrift, ReadingsDriftWithinRange) {
  PrinterModel model;
  const Clock::time_point start = Clock::now();
  // Sensors are numbered from 1 here, so number 3 is values[2] below.
  model.SetSensor(3, 30);
  bool moved = false;
  const auto rest = model.Sensors(start);
  EXPECT_EQ(model.Sensors(start + std::chrono::seconds(11)), rest);  // still at rest
  // The time is an argument, so an hour passes without waiting: steps of seven seconds give 515
  // samples. The pinned value and the switch must hold in every one of them, not just at the end.
  for (int second = 0; second < 3600; second += 7) {
    const auto values = model.Sensors(start + std::chrono::seconds(second));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(values[i] >= 0 && values[i] <= 99);
    for (std::size_t i = 3; i < 6; ++i) EXPECT_TRUE(values[i] >= 0 && values[i] <= 999);
    EXPECT_LE(std::abs(values[0] - 25), 3);
    EXPECT_EQ(values[2], 30);  // pinned
    EXPECT_EQ(values[6], 1);   // switches stay
    // One change in either of two drifting readings is enough. Without this check a model that
    // stands still would pass all the range checks.
    moved = moved || values[0] != rest[0] || values[3] != rest[3];
  }
  EXPECT_TRUE(moved);
}

TEST_F(Model, ContentFaults) {
  const std::string factory = ExpectedFactory();
  const std::string main = factory.substr(0, 499);
  const std::string extension = factory.substr(499);
  // Apart from "length", which makes the digits wrong on purpose, faults that change the size also
  // correct the digits, so that the reply has one error only. A third ",+00" in item 04 turns 0493
  // into 0497, dropping the 15 bytes of item 07 gives 0478, and "+1234" for "+000" gives 0494.
  struct Case {
    // The number after "range" picks the value, counted from 1. range=8 turns the eighth sensor
    // value from 0 into 2; range=4 turns the counter 5 into 100000000, eight digits more, so 024
    // becomes 032.
    const char* spec;
    std::string request;
    std::vector<std::string> replies;
  } cases[] = {
      {"header", kSensorRequest, {Replace(kSensorReply, "MR", "MX")}},
      {"header", "\x1bLQ", {}},  // "LQ" for "LR": checked below
      {"header", kReadRequest, {Replace(main, "F0493", "H0493") + extension}},
      {"length", kCounterRequest, {Replace(kCounterReply, "024", "025")}},
      {"length", kReadRequest, {Replace(main, "F0493", "F0494") + extension}},
      {"range", kSensorRequest, {Replace(Replace(kSensorReply, "062", "063"), ",25,", ",100,")}},
      {"range=8", kSensorRequest, {Replace(kSensorReply, "22,125,87,3,1,0", "22,125,87,3,1,2")}},
      {"range=4",
       kCounterRequest,
       {Replace(Replace(kCounterReply, "024", "032"), ",5,", ",100000000,")}},
      {"surplus", kCounterRequest, {Replace(kCounterReply, "024", "026") + ",0"}},
      {"missing", kSensorRequest, {Replace(kSensorReply, "062", "060").substr(0, 66)}},
      {"surplus",
       kReadRequest,
       {Replace(Replace(main, "04,+00,+00", "04,+00,+00,+00"), "0493", "0497") + extension}},
      {"missing",
       kReadRequest,
       {Replace(Replace(main, "04,+00,+00", "04,+00"), "0493", "0489") + extension}},
      {"surplus-item",
       kReadRequest,
       {Replace(Replace(main, ";10,", ";09,+000;10,"), "0493", "0501") + extension}},
      {"missing-item",
       kReadRequest,
       {Replace(Replace(main, "07,000,000,000;", ""), "0493", "0478") + extension}},
      {"version=5", kReadRequest, {main + Replace(extension, "00,0006", "00,0005")}},
      {"no-extension", kReadRequest, {main}},
      {"clamp",
       kReadRequest,
       {Replace(
            Replace(Replace(main, "04,+00,+00", "04,+45,-31"), "08,000,00,+000", "08,000,00,+1234"),
            "0493", "0494") +
        extension}},
      {"status-size", kStartRequest, {std::string("A\0", 2)}},
      {"header", kStartRequest, {"A"}},               // no header on a status
      {"version=5", kSensorRequest, {kSensorReply}},  // settings only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec + std::string(" ") + c.request.substr(1, 4));
    PrinterModel fresh;
    // Needed here because whole sensor replies are compared byte for byte.
    fresh.SetDrift(false);
    fresh.AddFault(emulator::ParseFault(c.spec).value());
    const auto replies = ::Ask(fresh, {c.request}, now);
    if (c.request == "\x1bLQ") {
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(replies[0].substr(0, 6), "\x1bLQ999");
      continue;
    }
    EXPECT_EQ(replies, c.replies);
  }

  // Wrong length digits on a log chunk of 999 bytes cannot go up.
  model.AddFault(emulator::ParseFault("length,on=log,times=1").value());
  // The length fault otherwise adds one, but 999 is the most that three digits can hold, so here
  // it subtracts one. times=1 is used up by this request and the next chunk is correct again.
  EXPECT_EQ(Ask({"\x1bLQ"})[0].substr(0, 6), "\x1bLR998");
  EXPECT_EQ(Ask({"\x1bLQ"})[0].substr(0, 6), "\x1bLR999");
}

TEST_F(Model, DeliveryFaults) {
  // Pieces are as equal as they can be, with the remainder going to the first ones: 30 bytes in
  // four pieces are 8, 8, 7 and 7. With unplug=5 the five bytes are still delivered before the
  // device vanishes.
  struct Case {
    const char* spec;
    std::vector<std::string> replies;
  } cases[] = {
      {"silent", {}},
      {"cut=10", {kCounterReply.substr(0, 10)}},
      {"cut=0", {}},
      {"split=3",
       {kCounterReply.substr(0, 10), kCounterReply.substr(10, 10), kCounterReply.substr(20)}},
      {"split=4",
       {kCounterReply.substr(0, 8), kCounterReply.substr(8, 8), kCounterReply.substr(16, 7),
        kCounterReply.substr(23)}},
      {"unplug=5", {kCounterReply.substr(0, 5), "<vanish>"}},
      {"unplug", {"<vanish>"}},
      {"silent,on=log", {kCounterReply}},
      {"silent,on=log+counter", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    PrinterModel fresh;
    fresh.AddFault(emulator::ParseFault(c.spec).value());
    EXPECT_EQ(::Ask(fresh, {kCounterRequest}, now), c.replies);
  }
}

TEST_F(Model, FaultsCountDownAndComeLate) {
  // The count goes down with each request the fault applies to, whatever its kind: one counter and
  // one sensor request use up both. The spent fault then leaves the list by itself.
  model.AddFault(emulator::ParseFault("silent,times=2").value());
  EXPECT_TRUE(Ask({kCounterRequest}).empty());
  EXPECT_TRUE(Ask({kSensorRequest}).empty());
  EXPECT_EQ(Ask({kCounterRequest}), std::vector<std::string>{kCounterReply});
  EXPECT_TRUE(model.Faults().empty());

  model.AddFault(emulator::ParseFault("late=100").value());
  EXPECT_TRUE(Ask({kCounterRequest}).empty());
  // The reply is held back, not lost: at 99 ms it is still pending, and at exactly 100 ms it is
  // due.
  EXPECT_TRUE(::Ask(model, {}, now + Ms(99)).empty());
  EXPECT_EQ(::Ask(model, {}, now + Ms(100)), std::vector<std::string>{kCounterReply});

  // A silent log request does not move the log on.
  model.ClearFaults();
  model.AddFault(emulator::ParseFault("silent,on=log,times=1").value());
  EXPECT_TRUE(Ask({"\x1bLQ"}).empty());
  EXPECT_EQ(Ask({"\x1bLQ"})[0].substr(6), model.LogText().substr(0, 999));

  // Unplug on a command without reply: the write fails and nothing changes.
  model.AddFault(emulator::ParseFault("unplug,on=reset").value());
  EXPECT_TRUE(model.Write(Span("\x1bMC06"), now).vanish);
  EXPECT_EQ(model.Counters()[5], 789);
}

// hold-writes lets its allowance through, then nothing, whatever the
// requests; the smallest allowance rules, and clearing it lets all through.
TEST_F(Model, HoldWritesAllowance) {
  model.AddFault(emulator::ParseFault("hold-writes=10").value());
  model.AddFault(emulator::ParseFault("hold-writes=4").value());
  // Accepts does more than answer, it also spends the allowance. Three bytes leave 7 of the 10 and
  // 1 of the 4, so the next call gets one byte and leaves 6 and 0.
  EXPECT_EQ(model.Accepts(Span("abc")), 3u);
  EXPECT_EQ(model.Accepts(Span("defghij")), 1u);
  EXPECT_EQ(model.Accepts(Span("defghij")), 0u);
  EXPECT_EQ(model.Accepts({}), 0u);
  // Ask calls Write without asking Accepts first, so it spends no allowance, and the two faults
  // still read 6 and 0 afterwards.
  Ask({"\x1bMC01", kCounterRequest});  // no request takes the fault away
  ASSERT_EQ(model.Faults().size(), 2u);
  EXPECT_EQ(emulator::FormatFault(model.Faults()[0]), "hold-writes=6");
  EXPECT_EQ(emulator::FormatFault(model.Faults()[1]), "hold-writes=0");
  model.ClearFaults();
  EXPECT_EQ(model.Accepts(Span(std::string(70000, 'x'))), 70000u);
}

// stall takes the head of a program data command, across transfers, and
// nothing more of it; other commands pass.
TEST_F(Model, StallStopsAnImagePartWay) {
  model.AddFault(emulator::ParseFault("stall=100").value());
  // The command is 1012 bytes long: two for ESC and the exclamation mark, six digits, four for
  // ";01," and 1000 of image.
  const std::string image = "\x1b!001004;01," + std::string(1000, 'i');
  EXPECT_EQ(model.Accepts(Span(kCounterRequest)), kCounterRequest.size());
  EXPECT_EQ(model.Accepts(Span(kStartRequest)), kStartRequest.size());
  EXPECT_EQ(Ask({kStartRequest}), std::vector<std::string>{"A"});
  EXPECT_EQ(model.Accepts(Span(image.substr(0, 60))), 60u);
  model.Write(Span(image.substr(0, 60)), now);
  // 60 of the 100 bytes are gone with the first transfer, so 40 are left although 952 are offered.
  // The count belongs to the command, not to the single transfer.
  EXPECT_EQ(model.Accepts(Span(image.substr(60))), 40u);
  model.Write(Span(image.substr(60, 40)), now);
  EXPECT_EQ(model.Accepts(Span(image.substr(100))), 0u);
  model.ClearFaults();
  // 1012 - 100 = 912 bytes remain. The model still holds the first 100, so the rest completes the
  // same image and no new start request is needed.
  EXPECT_EQ(model.Accepts(Span(image.substr(100))), 912u);
  EXPECT_EQ(Ask({image.substr(100)}), std::vector<std::string>{std::string(1, '\0')});
  EXPECT_EQ(model.Slot('B').size, 1000u);
}

TEST_F(Model, FirmwareStatusFaults) {
  const std::string image = "\x1b!000008;01,abcd";
  struct Case {
    // A start status that is not a slot letter means that no start was taken, so the image is then
    // answered with 3. 66 is the code of the letter B and counts as a start. A program status
    // other than 0 leaves slot A running, and in one byte -1 is sent as 0xff.
    const char* spec;
    std::vector<std::string> replies;  // to the start request, then to the image
    char active;                       // the running slot afterwards
  } cases[] = {
      {"start-status", {std::string(1, '\0'), "\x03"}, 'A'},  // refused: no start taken
      {"start-status=-1", {"\xff", "\x03"}, 'A'},
      {"start-status=66", {"B", std::string(1, '\0')}, 'B'},  // the B image went into B
      {"program-status", {"A", "\x01"}, 'A'},
      {"program-status=7", {"A", "\x07"}, 'A'},
      {"program-status=0", {"A", std::string(1, '\0')}, 'B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    PrinterModel fresh;
    fresh.AddFault(emulator::ParseFault(c.spec).value());
    EXPECT_EQ(::Ask(fresh, {kStartRequest}, now), std::vector<std::string>{c.replies[0]});
    EXPECT_EQ(::Ask(fresh, {image}, now), std::vector<std::string>{c.replies[1]});
    EXPECT_EQ(fresh.ActiveSlot(), c.active);
  }
  // A refused start with four-byte status replies.
  model.SetStatusWidth(4);
  model.AddFault(emulator::ParseFault("start-status=-2,times=1").value());
  // Wider statuses go out with the low byte first, so -2 becomes fe ff ff ff.
  EXPECT_EQ(Ask({kStartRequest}), std::vector<std::string>{"\xfe\xff\xff\xff"});
  EXPECT_EQ(Ask({kStartRequest}), std::vector<std::string>{std::string("A\0\0\0", 4)});
}

// Each log request in turn, as data sizes; -1 for a chunk in more than one
// piece, -2 for one whose header is not "LR".
std::vector<int> LogSizes(PrinterModel& model, int requests, Clock::time_point now) {
  std::vector<int> sizes;
  for (int i = 0; i < requests; ++i) {
    const auto pieces = Ask(model, {"\x1bLQ"}, now);
    // A request without any reply has zero pieces and gives -1 as well; the case
    // "silent,on=log,at=2,times=1" counts on that.
    if (pieces.size() != 1) {
      sizes.push_back(-1);
    } else if (pieces[0].substr(0, 3) != "\x1bLR") {
      sizes.push_back(-2);
    } else {
      sizes.push_back(static_cast<int>(pieces[0].size()) - 6);
    }
  }
  return sizes;
}

TEST_F(Model, LogFaults) {
  const auto log_size = static_cast<int>(model.LogText().size());
  const int rest = log_size % 999;
  const int full = log_size / 999;
  // The longest case makes four requests and expects full chunks around the faulty one, so the log
  // must fill at least four.
  ASSERT_GE(full, 4);
  std::vector<int> regular(static_cast<std::size_t>(full), 999);
  regular.push_back(rest);
  regular.push_back(0);
  struct Case {
    const char* spec;
    // "at" counts the requests the fault applies to, from 1, so at=3 leaves two regular chunks in
    // front. A chunk of -2 or -1 must not disturb the one after it.
    std::vector<int> sizes;  // first, second, ... request
  } cases[] = {
      {"empty-log", {0, 0}},
      {"empty-log,times=1", {0, 999}},
      {"chunk=1", {1, 1, 1}},
      {"chunk=250,times=2", {250, 250, 999}},
      {"header,on=log,at=3,times=1", {999, 999, -2, 999}},
      {"split=2,on=log,at=2,times=1", {999, -1, 999}},
      {"split-at=6,on=log,times=1", {-1, 999}},  // the header alone, then the data
      {"silent,on=log,at=2,times=1", {999, -1, 999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    PrinterModel fresh;
    fresh.AddFault(emulator::ParseFault(c.spec).value());
    EXPECT_EQ(LogSizes(fresh, static_cast<int>(c.sizes.size()), now), c.sizes);
  }
  {
    SCOPED_TRACE("no fault");
    PrinterModel fresh;
    EXPECT_EQ(LogSizes(fresh, static_cast<int>(regular.size()), now), regular);
  }
  // endless: past the end of the log it starts again, never with the empty chunk.
  PrinterModel endless;
  endless.AddFault(emulator::ParseFault("endless").value());
  std::vector<int> twice = regular;
  twice.pop_back();
  // Both passes go in without their closing 0, so the short last chunk is followed directly by a
  // full one from the start of the log.
  twice.insert(twice.end(), regular.begin(), regular.end() - 1);
  EXPECT_EQ(LogSizes(endless, static_cast<int>(twice.size()), now), twice);
}

TEST_F(Model, SplitAtAChosenByte) {
  const std::string whole = ExpectedFactory();
  struct Case {
    const char* spec;
    // The pieces add up to 499 + 207 = 706 bytes, and a split at 499 falls exactly between the two
    // commands.
    std::vector<std::size_t> pieces;
  } cases[] = {
      {"split-at=1", {1, 705}},       {"split-at=499", {499, 207}},
      {"split-at=705", {705, 1}},     {"split-at=706", {706}},  // at the end: nothing to split
      {"split-boundary", {499, 207}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    PrinterModel fresh;
    fresh.AddFault(emulator::ParseFault(c.spec).value());
    const auto replies = ::Ask(fresh, {kReadRequest}, now);
    std::vector<std::size_t> sizes;
    std::string joined;
    for (const std::string& piece : replies) {
      sizes.push_back(piece.size());
      joined += piece;
    }
    EXPECT_EQ(sizes, c.pieces);
    EXPECT_EQ(joined, whole);
  }
  // The boundary follows the main command that is answered.
  model.AddFault(emulator::ParseFault("split-boundary").value());
  model.AddFault(emulator::ParseFault("surplus").value());
  const auto replies = Ask({kReadRequest});
  ASSERT_EQ(replies.size(), 2u);
  // The surplus fault puts ",+00" into the main command, so the border moves from 499 to 503. A
  // fixed split position would now cut inside the command.
  EXPECT_EQ(replies[0].size(), 503u);
  EXPECT_EQ(replies[1].substr(0, 6), "\x1bG0201");
  // A boundary only settings replies have.
  model.ClearFaults();
  model.AddFault(emulator::ParseFault("split-boundary").value());
  EXPECT_EQ(Ask({kCounterRequest}), std::vector<std::string>{kCounterReply});
}

// The list of received commands holds each request byte for byte, with the
// zero bytes that ended it, also when they came in a transfer of their own.
TEST_F(Model, ReceivedCommandsKeepTheirTerminatingZeros) {
  // The zero in a transfer of its own belongs to the sensor request before it, which is then
  // listed with six bytes and not five. The last two commands come without a zero and keep their
  // bare sizes.
  Ask({kReadRequest, "\x1bMQ01", std::string(1, '\0'), kStartRequest, "\x1bLQ", "\x1bMC02"});
  std::vector<std::pair<std::string, std::size_t>> seen;
  for (const emulator::Received& r : model.ReceivedCommands()) seen.emplace_back(r.head, r.size);
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {kReadRequest, 7}, {kSensorRequest, 6}, {kStartRequest, 12}, {"\x1bLQ", 3}, {"\x1bMC02", 5}};
  EXPECT_EQ(seen, expected);
}

TEST(Faults, ParseAndFormat) {
  struct Case {
    const char* spec;
    const char* formatted;  // nullptr: refused
  } cases[] = {
      {"silent", "silent"},
      {"silent,times=3", "silent,times=3"},
      {"late=2500,on=settings", "late=2500,on=settings"},
      {"late", "late=2500"},
      {"split", "split=2"},
      {"unplug=100,on=log+sensor,times=1", "unplug=100,on=log+sensor,times=1"},
      {"version=7", "version=7"},
      {"status-size,on=start+program", "status-size,on=start+program"},
      {"hold-writes", "hold-writes=0"},
      {"hold-writes=64", "hold-writes=64"},
      {"ignore-writes", "ignore-writes"},
      {"ignore-writes,at=2", "ignore-writes,at=2"},
      {"ignore-writes=1", nullptr},
      {"", nullptr},
      {"loud", nullptr},
      {"silent=3", nullptr},
      {"late=abc", nullptr},
      {"late=-5", nullptr},
      {"split=1", nullptr},
      {"cut=5,times=0", nullptr},
      {"cut=5,on=printer", nullptr},
      {"cut=5,on=", nullptr},
      {"cut=5,often=2", nullptr},
      {"hold-writes,on=write", nullptr},
      {"hold-writes=3,times=1", nullptr},
      {"hold-writes,at=2", nullptr},
      {"header,on=log,at=3,times=1", "header,on=log,at=3,times=1"},
      {"split-at=499,on=settings", "split-at=499,on=settings"},
      {"split-boundary", "split-boundary"},
      {"start-status=-1", "start-status=-1"},
      {"start-status", "start-status=0"},
      {"program-status", "program-status=1"},
      {"chunk", "chunk=100"},
      {"stall", "stall=4096"},
      {"empty-log", "empty-log"},
      {"endless,times=2", "endless,times=2"},
      {"split-at=0", nullptr},
      {"chunk=0", nullptr},
      {"chunk=1000", nullptr},
      {"late=-1", nullptr},
      {"silent,at=0", nullptr},
      {"empty-log=1", nullptr},
      {"stall,on=program", nullptr},
      {"stall=10,times=1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const auto fault = emulator::ParseFault(c.spec);
    if (c.formatted == nullptr) {
      ASSERT_FALSE(fault);
      EXPECT_EQ(fault.error().code, platform::Errc::kInvalidInput);
      EXPECT_FALSE(fault.error().detail.empty());
      continue;
    }
    ASSERT_TRUE(fault) << fault.error().detail;
    EXPECT_EQ(emulator::FormatFault(fault.value()), c.formatted);
  }
}

}  // namespace

namespace {

// Several transports and a control thread at once: every request is
// answered once, whole (run under TSan by the tsan preset).
TEST(ModelThreads, ConcurrentRequestsAndControl) {
  PrinterModel model;
  model.SetDrift(false);
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> answered{0};
  std::atomic<int> whole{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        model.Write(Span(kCounterRequest));
        // Replies are not tied to the thread that asked, so a thread may pick up another one's.
        // The totals still work out, since each thread takes exactly one reply for each request it
        // wrote.
        while (true) {
          auto read = model.Read(1024);
          // Nothing ready just means trying again at once. A lost reply would therefore show up as
          // a test that does not end, not as a low count.
          if (read.kind != emulator::ReadResult::Kind::kData) continue;
          ++answered;
          // Adds 1 when the piece starts like a reply and is at least as long as its six-byte
          // head, so two replies torn apart or mixed would lower the sum.
          whole += read.data.size() >= 6 && read.data[0] == 0x1b && read.data[1] == 'M';
          break;
        }
      }
    });
  }
  std::thread control([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Sensor numbers run from 1 to 28, one for each value in the sensor reply, and `i % 28`
      // keeps them there over all rounds.
      model.SetSensor(1 + i % 28, i);
      // A delay of zero that applies once changes no reply, yet makes the request threads and this
      // one work on the fault list at the same time.
      model.AddFault(emulator::ParseFault("late=0,times=1").value());
      (void)model.Counters();
      (void)model.Faults();
    }
  });
  // All threads must have ended before the totals are compared, and before the model and the
  // counters they refer to go out of scope.
  for (auto& thread : threads) thread.join();
  control.join();
  EXPECT_EQ(answered.load(), kThreads * kRounds);
  EXPECT_EQ(whole.load(), kThreads * kRounds);
}

}  // namespace
