// The service functions without windows: the sensor readings, the counters
// and their reset, the firmware update and the printer log. Each opens
// `link` for the print queue, talks to the printer, closes the link and
// returns what the window shows (the readings as values and as the boxes'
// texts, messages in order, the file written). They may run on a worker
// thread; while another workflow holds the link they are refused at the
// open with its message.
//
// The maintenance reply (sensors, counters) is 0x1B "MR", three length
// digits N and N bytes: "," and the fields separated by ",". It is used
// only when exactly N + 6 bytes arrived and it holds exactly the expected
// number of fields, each within its range.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "link/messages.h"
#include "link/readings.h"
#include "link/workflows.h"

namespace printer_link {

inline constexpr unsigned char kSensorRequest[6] = {0x1B, 'M', 'Q', '0', '1', 0x00};
inline constexpr unsigned char kCounterRequest[6] = {0x1B, 'M', 'Q', '0', '2', 0x00};
inline constexpr unsigned char kLogRequest[3] = {0x1B, 'L', 'Q'};
inline constexpr unsigned char kStartRequest[12] = {0x1B, '!', '0', '0', '0', '0',
                                                    '0',  '3', ';', '0', '0', 0x00};

struct MaintenanceOutcome {
  bool opened = false;
  // The reply was whole and every field valid: `readings` holds them all.
  bool ok = false;
  Fault fault = Fault::kNone;
  // The reset command went out whole: the printer took it (it never
  // answers one). With `ok` false the counters after it are not known.
  bool reset_sent = false;
  // The fields read before the first bad one (the window shows them), or
  // all of them.
  std::vector<Reading> readings;
  std::vector<Message> messages;
};

// One poll of the sensor check: the 28 fields (temperatures, voltages in
// tenths, on/off states). A failure ends the polling.
MaintenanceOutcome ReadSensors(Link& link, std::string_view printerName);

// Reads the six counters (travel distances in tenths, counts).
MaintenanceOutcome ReadCounters(Link& link, std::string_view printerName);

// The sensors and then the counters in one hold of the link, so that no
// other program can take the printer between the two. The counters are
// asked only after the sensors were read whole; `counters.opened` tells.
struct ReadingsOutcome {
  MaintenanceOutcome sensors;
  MaintenanceOutcome counters;
};
ReadingsOutcome ReadSensorsAndCounters(Link& link, std::string_view printerName);

struct CounterResetOutcome {
  // The counters after the reset; when the read before it failed, that
  // read (and nothing was reset).
  MaintenanceOutcome counters;
  std::string before;  // the counter as read just before the reset
  // The reset went out but its record could not be written: why.
  std::optional<std::string> not_recorded;
};

// Resets counter `counter` (1 to 6, the order of the reply), all while
// holding the link: reads the counters (a failure ends it with nothing
// reset), sends the reset, reads them again. After a reset that the printer
// did not carry out (the counter does not read 0) an error follows the
// readings. A reset that went out but whose read failed is reported as
// done, with a warning that the counters could not be read back in place of
// the read's failure (`fault` still tells why). Every reset that went out
// is appended to the audit file in `auditFolder` (counter_audit.h) with the
// value read before it. The access code is the caller's to ask, before this
// runs.
CounterResetOutcome ResetCounter(Link& link, std::string_view printerName, int counter,
                                 const std::filesystem::path& auditFolder);

// Firmware images of a folder.
inline constexpr char kFlashA[] = "PLM730K_FlashA.bin";
inline constexpr char kFlashB[] = "PLM730K_FlashB.bin";
// The most image bytes one program data command can announce: its six
// length digits count the image and the 4 bytes ";01,".
inline constexpr std::size_t kMaxImageSize = 999995;

// The two images of the folder the operator named, as they are now.
struct FirmwareImages {
  std::filesystem::path folder;  // blanks around it dropped
  std::filesystem::path a;       // kFlashA in it
  std::filesystem::path b;       // kFlashB in it
  std::uintmax_t a_size = 0;
  std::uintmax_t b_size = 0;
};
// The images of `folder` (blanks around it ignored); a size that cannot be
// read is 0.
FirmwareImages FirmwareImagesOf(std::string_view folder);

// The printer's settings read before and after an update.
struct SettingsCheck {
  protocol::CSettingData before;
  protocol::CSettingData after;
  bool changed = false;  // the setting commands they stand for differ
  // The settings that differ (SettingRows): `first` before, `second` after.
  std::vector<protocol::SettingDiff> rows;
};

struct FirmwareOutcome {
  bool opened = false;
  bool updated = false;        // the printer accepted the image (status 0)
  bool declined = false;       // `confirm` said no: nothing was sent
  Fault fault = Fault::kNone;  // kRefused also for folder checks and a declined image
  std::optional<std::filesystem::path> image;  // the image the printer asked for
  std::vector<Message> messages;               // the update's
  // UpdateFirmwareKeepingSettings: both reads of the settings brought
  // settings.
  std::optional<SettingsCheck> settings;
  // The send of the settings from before the update, when `send_back` said
  // yes (its messages are its own).
  std::optional<SendOutcome> sent_back;
};

struct FirmwareHooks {
  // Asked after the folder checks and before any traffic with the printer.
  // The printer picks one of the two images only with its answer to the
  // start request, so a question names both; after a yes the image picked
  // goes out without a second question. false ends the update with nothing
  // sent.
  std::function<bool(const FirmwareImages& images)> confirm = [](const FirmwareImages&) {
    return true;
  };
  // Bytes of the program data command written so far, of `total`.
  std::function<void(std::size_t sent, std::size_t total)> progress = [](std::size_t, std::size_t) {
  };
  // UpdateFirmwareKeepingSettings, after an update that changed the
  // settings (`update.settings->changed`), the link closed: true sends the
  // settings from before the update back. `update` holds the update's
  // messages, not yet shown.
  std::function<bool(const FirmwareOutcome& update)> send_back = [](const FirmwareOutcome&) {
    return false;
  };
  // Bytes per write of the program data command.
  std::size_t chunk = 64 * 1024;
};

// The checks of the folder the operator named, in order, before the printer
// is contacted: a blank folder, a missing image, an empty one, one beyond
// kMaxImageSize. Nothing when both images can be sent.
std::optional<Message> CheckFirmwareFolder(std::string_view folder);

// The firmware update from the folder the operator named (`folder`, blanks
// around it ignored): the folder and image checks and `hooks.confirm`
// before the printer is contacted, the start request, the chosen image
// read once and sent whole in one program data command (a write that does
// not take every byte ends the update without waiting for a status), its
// status.
FirmwareOutcome UpdateFirmware(Link& link, std::string_view printerName, std::string_view folder,
                               const FirmwareHooks& hooks = {});

// The firmware update that keeps the printer's settings: the folder checks
// and `hooks.confirm`, then the settings read (Recv_Proc from `current`,
// its messages dropped), the update, and after an accepted image the
// settings read again. When the two differ, `hooks.send_back` is asked;
// after a yes the settings from before go back (Send, read back to check).
// A read that brings no settings skips the check.
FirmwareOutcome UpdateFirmwareKeepingSettings(Link& link, const protocol::CSettingData& current,
                                              const energy::CPrintEnergyTable& table,
                                              std::string_view folder,
                                              const FirmwareHooks& hooks = {});

// Results of the log retrieval besides 1 (done) and OpenUSB's results.
inline constexpr std::int32_t kLogRequestFailed = -2;
inline constexpr std::int32_t kLogNoAnswer = -3;
inline constexpr std::int32_t kLogBadChunk = -4;
inline constexpr std::int32_t kLogFileFailed = -5;  // the log file could not be written
inline constexpr std::int32_t kLogTooLong = -6;     // the printer did not end its log in bounds
inline constexpr std::int32_t kLogCancelled = -7;   // `cancelled` said so (no message)

// A log beyond these bounds is taken for a printer that never ends it. The
// bounds are checked between chunks, so a retrieval stops at `deadline`
// plus the exchange of one chunk.
struct LogOptions {
  std::size_t max_chunks = 100000;
  std::size_t max_bytes = 64 * 1024 * 1024;
  // Wall time from the first request: a whole log takes a few seconds.
  std::chrono::milliseconds deadline = std::chrono::seconds(15);
  // Asked between chunks (on the retrieval's thread): true ends it.
  std::function<bool()> cancelled = [] { return false; };
  // The local time the file is named after (tests fix it).
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
};

struct LogOutcome {
  // Opened: 1 or one of kLog... Not opened: OpenUSB's result (whose
  // transport codes may share the numbers of kLog...; `opened` tells them
  // apart).
  std::int32_t result = 0;
  bool opened = false;
  Fault fault = Fault::kNone;
  // The log file "YYYYMMDDhhmmssfff.log", only when the log ended whole: a
  // retrieval that fails or is cancelled leaves no file behind.
  std::optional<std::filesystem::path> file;
  std::size_t bytes = 0;  // log data received
  std::vector<Message> messages;
};

// Copies the printer's log, chunk by chunk until the empty chunk, into a
// new file in `folder` (the desktop). The name is taken from the local time
// in milliseconds when the retrieval starts; when it exists, the next
// millisecond's name is taken. The data go into "<name>.part", locked while
// it is written and renamed once the log is whole; a retrieval that ends
// otherwise removes it. A killed one cannot: each retrieval first removes
// the part files of that name pattern in `folder` that belong to the
// running user and that no retrieval holds locked.
LogOutcome GetLog(Link& link, std::string_view printerName, const std::filesystem::path& folder,
                  const LogOptions& options = {});
// "YYYYMMDDhhmmssfff.log" of a local time.
std::string LogFileName(std::chrono::system_clock::time_point time);

}  // namespace printer_link
