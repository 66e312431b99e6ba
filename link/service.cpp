#include "link/service.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/binding.h"
#include "link/counter_audit.h"
#include "link/open_link.h"
#include "link/reply.h"
#include "link/selection.h"
#include "platform/debug.h"
#include "platform/language.h"
#include "platform/profile.h"
#include "platform/text.h"

#include <dirent.h>
#include <stdio.h>

namespace printer_link {
namespace {

// A write that did not go out whole: the link broke, or the printer did not
// take the bytes in time.
Fault WriteFault(std::int32_t written) {
  // Callers come here only when the count differs from the size asked for. With 6 bytes to send,
  // -1 gives kUnreachable, while 0 or 4 gives kNoAnswer.
  return written < 0 ? Fault::kUnreachable : Fault::kNoAnswer;
}

// The value of a decimal length field: its leading digits, none giving 0.
std::size_t LengthField(std::string_view digits) {
  // "012" gives 12 and "1x2" gives 1. Callers pass three characters at most, so the value stays
  // below 1000 and cannot overflow.
  std::size_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// One field: the characters up to a "," (consumed) or ten of them.
std::string_view TakeField(std::string_view reply, std::size_t& position) {
  // With "25,30" and position 0 this returns "25" and leaves position at 3; the next call returns
  // "30" and leaves it at 5, the end. The ten-character limit is also what keeps IntegerValue from
  // overflowing.
  const std::size_t start = position;
  while (position < reply.size() && position - start < 10) {
    if (reply[position] == ',') {
      ++position;
      return reply.substr(start, position - 1 - start);
    }
    ++position;
  }
  return reply.substr(start, position - start);
}

// The maintenance exchange on an open link: request, reply, fields.
void Maintenance(Link& link, const unsigned char* request, std::uint32_t request_size,
                 std::span<const ReadingRow> rows, MaintenanceOutcome& outcome) {
  const std::int32_t written = SendRequest(link, request, request_size);
  if (written != static_cast<std::int32_t>(request_size)) {
    outcome.fault = WriteFault(written);
    outcome.messages.push_back(ErrorMessage(kRequestFailedCode, platform::Tr(kRequestFailedText)));
    return;
  }
  // At most 100 bytes, as many reads as it takes to make them whole.
  const Reply got = ReadReply(link, 100, MaintenanceFrame);
  if (got.status == Reply::Status::kNothing) {
    outcome.fault = got.broken ? Fault::kUnreachable : Fault::kNoAnswer;
    outcome.messages.push_back(ErrorMessage(kReceiveFailedCode, platform::Tr(kReceiveFailedText)));
    return;
  }
  outcome.fault = Fault::kRefused;  // until the reply proves whole
  const std::string_view reply = got.bytes;
  const std::string request_text(reinterpret_cast<const char*>(request));
  const std::string reply_text(reply.substr(0, reply.find('\0')));
  auto log = [&] { ErrorDataSave(request_text.c_str(), reply_text.c_str()); };
  if (reply.substr(0, 3) != "\x1bMR") {
    log();
    outcome.messages.push_back(ErrorMessage(kReceiveFailedCode, platform::Tr(kReceiveFailedText)));
    return;
  }
  if (got.status != Reply::Status::kWhole || reply.size() != LengthField(reply.substr(3, 3)) + 6) {
    outcome.messages.push_back(ErrorMessage(kReceiveFailedCode, platform::Tr(kReceiveFailedText)));
    return;
  }
  // Exactly one set of fields: a missing one or a further set is no valid
  // reply, whatever its values.
  std::size_t position = 7;
  for (const ReadingRow& row : rows) {
    if (position >= reply.size()) break;
    std::optional<Reading> reading = DecodeReading(row, TakeField(reply, position));
    if (!reading) break;
    outcome.readings.push_back(std::move(*reading));
  }
  if (outcome.readings.size() != rows.size() || position < reply.size()) {
    log();
    outcome.messages.push_back(ErrorMessage(kBadFormatCode, platform::Tr(kBadFormatText)));
    return;
  }
  outcome.ok = true;
  outcome.fault = Fault::kNone;
}

}  // namespace

MaintenanceOutcome ReadSensors(Link& link, std::string_view printerName) {
  MaintenanceOutcome outcome;
  OpenLink opened(link, printerName, outcome);
  if (opened) Maintenance(link, kSensorRequest, sizeof kSensorRequest, kSensorRows, outcome);
  return outcome;
}

MaintenanceOutcome ReadCounters(Link& link, std::string_view printerName) {
  MaintenanceOutcome outcome;
  OpenLink opened(link, printerName, outcome);
  if (opened) Maintenance(link, kCounterRequest, sizeof kCounterRequest, kCounterRows, outcome);
  return outcome;
}

ReadingsOutcome ReadSensorsAndCounters(Link& link, std::string_view printerName) {
  ReadingsOutcome outcome;
  OpenLink opened(link, printerName, outcome.sensors);
  if (!opened) return outcome;
  Maintenance(link, kSensorRequest, sizeof kSensorRequest, kSensorRows, outcome.sensors);
  if (!outcome.sensors.ok) return outcome;
  outcome.counters.opened = true;
  Maintenance(link, kCounterRequest, sizeof kCounterRequest, kCounterRows, outcome.counters);
  return outcome;
}

CounterResetOutcome ResetCounter(Link& link, std::string_view printerName, int counter,
                                 const std::filesystem::path& auditFolder) {
  CounterResetOutcome result;
  MaintenanceOutcome& outcome = result.counters;
  if (counter < 1 || counter > kCounters) {
    outcome.fault = Fault::kRefused;
    outcome.messages.push_back(
        ErrorMessage("reset-request-failed", platform::Tr("リセット要求の送信に失敗しました。")));
    return result;
  }
  const auto index = static_cast<std::size_t>(counter - 1);
  {
    OpenLink opened(link, printerName, outcome);
    if (!opened) return result;
    // The value the record keeps, read while the link is held: nothing can
    // reset or count in between.
    Maintenance(link, kCounterRequest, sizeof kCounterRequest, kCounterRows, outcome);
    if (!outcome.ok) return result;
    result.before = outcome.readings[index].text;
    outcome = MaintenanceOutcome{};
    outcome.opened = true;
    const unsigned char command[5] = {0x1B, 'M', 'C', '0',
                                      static_cast<unsigned char>('0' + counter)};
    const std::int32_t written = link.Send(command, sizeof command);
    if (written != static_cast<std::int32_t>(sizeof command)) {
      outcome.fault = WriteFault(written);
      outcome.messages.push_back(
          ErrorMessage("reset-request-failed", platform::Tr("リセット要求の送信に失敗しました。")));
      return result;
    }
    outcome.reset_sent = true;
    Maintenance(link, kCounterRequest, sizeof kCounterRequest, kCounterRows, outcome);
  }
  if (!outcome.ok) {
    // The printer took the reset; only the counters after it are unknown.
    // A failure message here would invite a second reset.
    outcome.messages = {
        WarningMessage("reset-not-read-back", platform::Tr("警告"),
                       platform::Tr("カウンタをリセットしました。\n"
                                    "リセット後のカウンタの読み込みに失敗しました。"))};
  } else if (outcome.readings[index].value != 0) {
    outcome.fault = Fault::kRefused;
    outcome.messages.push_back(
        ErrorMessage("reset-not-done", platform::Tr("カウンタがリセットされていません。")));
  }

  CounterReset entry;
  entry.time = AuditTime(std::chrono::system_clock::now());
  entry.printer = std::string(printerName);
  entry.serial = PrinterSerial(printerName);
  entry.counter = counter;
  entry.before = result.before;
  if (outcome.ok) entry.after = outcome.readings[index].text;
  entry.read_back = outcome.ok;
  auto recorded = RecordCounterReset(auditFolder, entry);
  if (!recorded) result.not_recorded = recorded.error().detail;
  return result;
}

std::optional<Message> CheckFirmwareFolder(std::string_view folder) {
  const std::string_view trimmed = platform::TrimWhiteSpace(folder);
  if (trimmed.empty())
    return ErrorMessage("firmware-no-folder", platform::Tr("フォルダー名を入力して下さい。"));
  const std::filesystem::path images[2] = {std::filesystem::path(std::string(trimmed)) / kFlashA,
                                           std::filesystem::path(std::string(trimmed)) / kFlashB};
  std::error_code ec;
  for (const auto& image : images) {
    if (!std::filesystem::is_regular_file(image, ec))
      return ErrorMessage("firmware-no-file", platform::Tr("ファイルが存在しません。"));
  }
  for (const auto& image : images) {
    if (std::filesystem::file_size(image, ec) == 0 || ec)
      return ErrorMessage("firmware-empty-file", platform::Tr("ファイルサイズが０です。"));
  }
  for (const auto& image : images) {
    if (std::filesystem::file_size(image, ec) > kMaxImageSize) {
      return ErrorMessage("firmware-file-too-large",
                          platform::Tr("ファイルサイズが大きすぎます。"));
    }
  }
  return std::nullopt;
}

FirmwareImages FirmwareImagesOf(std::string_view folder) {
  FirmwareImages images;
  images.folder = std::string(platform::TrimWhiteSpace(folder));
  images.a = images.folder / kFlashA;
  images.b = images.folder / kFlashB;
  std::error_code ec;
  images.a_size = std::filesystem::file_size(images.a, ec);
  if (ec) images.a_size = 0;
  images.b_size = std::filesystem::file_size(images.b, ec);
  if (ec) images.b_size = 0;
  return images;
}

namespace {

// The folder checks and the question, before any traffic: the images, or
// nothing with `outcome` saying why.
std::optional<FirmwareImages> Prepare(std::string_view folder, const FirmwareHooks& hooks,
                                      FirmwareOutcome& outcome) {
  if (auto refused = CheckFirmwareFolder(folder)) {
    outcome.messages.push_back(*refused);
    return std::nullopt;
  }
  FirmwareImages found = FirmwareImagesOf(folder);
  // Before any traffic: a start request that no image follows leaves the
  // printer waiting for one.
  if (!hooks.confirm(found)) {
    outcome.declined = true;
    return std::nullopt;
  }
  return found;
}

// The start request and the image the printer asks for, on a link of its
// own.
void Flash(Link& link, std::string_view printerName, const FirmwareImages& found,
           const FirmwareHooks& hooks, FirmwareOutcome& outcome) {
  const std::filesystem::path images[2] = {found.a, found.b};
  OpenLink opened(link, printerName, outcome);
  if (!opened) return;
  std::int32_t status = kNoStatus;
  if (UsbCommand(link, kStartRequest, sizeof kStartRequest, &status) == 0) {
    outcome.fault = Fault::kNoAnswer;
    outcome.messages.push_back(ErrorMessage(
        "firmware-start-failed", platform::Tr("開始要求コマンドの送受信に失敗しました。")));
    return;
  }
  if (status != 'A' && status != 'B') {
    outcome.messages.push_back(
        ErrorMessage("firmware-start-ng", platform::Tr("開始要求の結果がNGです。")));
    return;
  }
  // The printer asks for the image of the slot it does not run from.
  outcome.image = images[status == 'A' ? 1 : 0];

  // Read once: the length announced is that of the bytes sent.
  auto bytes = platform::ReadFile(*outcome.image);
  if (!bytes) {
    platform::Debug("firmware image: " + bytes.error().detail);
    outcome.messages.push_back(
        ErrorMessage("firmware-no-file", platform::Tr("ファイルが存在しません。")));
    return;
  }
  if (bytes->empty()) {
    outcome.messages.push_back(
        ErrorMessage("firmware-empty-file", platform::Tr("ファイルサイズが０です。")));
    return;
  }
  if (bytes->size() > kMaxImageSize) {
    outcome.messages.push_back(
        ErrorMessage("firmware-file-too-large", platform::Tr("ファイルサイズが大きすぎます。")));
    return;
  }
  char header[13];
  std::snprintf(header, sizeof header, "\x1b!%06zu;01,", bytes->size() + 4);
  std::string command(header, 12);
  command += *bytes;
  const std::size_t chunk = std::max<std::size_t>(hooks.chunk, 1);
  std::size_t sent = 0;
  hooks.progress(0, command.size());
  while (sent < command.size()) {
    const std::size_t size = std::min(chunk, command.size() - sent);
    const std::int32_t written =
        link.Send(reinterpret_cast<const unsigned char*>(command.data()) + sent,
                  static_cast<std::uint32_t>(size));
    if (written != static_cast<std::int32_t>(size)) {
      outcome.fault = WriteFault(written);
      outcome.messages.push_back(
          ErrorMessage("firmware-send-failed",
                       platform::Tr("プログラムデータ送出コマンドの送受信に失敗しました。")));
      return;
    }
    sent += size;
    hooks.progress(sent, command.size());
  }
  if (ReadStatus(link, &status) == 0) {
    outcome.fault = Fault::kNoAnswer;
    outcome.messages.push_back(
        ErrorMessage("firmware-send-failed",
                     platform::Tr("プログラムデータ送出コマンドの送受信に失敗しました。")));
  } else if (status != 0) {
    outcome.messages.push_back(ErrorMessage(
        "firmware-send-ng", platform::Tr("プログラムデータ送出コマンド結果がNGです。")));
  } else {
    outcome.updated = true;
    outcome.messages.push_back(
        InfoMessage("firmware-ok", platform::Tr("送信結果"),
                    platform::Tr("プログラムデータの送出が正常に終了しました。")));
  }
}

// An update that ended without a fault of the link was refused.
FirmwareOutcome Ended(FirmwareOutcome outcome) {
  if (!outcome.updated && outcome.fault == Fault::kNone) outcome.fault = Fault::kRefused;
  return outcome;
}

// The two setting commands that a record stands for.
std::string Commands(const protocol::CSettingData& record) {
  protocol::CSettingData copy = record;
  return copy.CreateSendData() + copy.CreateExtensionSendData();
}

}  // namespace

FirmwareOutcome UpdateFirmware(Link& link, std::string_view printerName, std::string_view folder,
                               const FirmwareHooks& hooks) {
  FirmwareOutcome outcome;
  if (auto found = Prepare(folder, hooks, outcome))
    Flash(link, printerName, *found, hooks, outcome);
  return Ended(std::move(outcome));
}

FirmwareOutcome UpdateFirmwareKeepingSettings(Link& link, const protocol::CSettingData& current,
                                              const energy::CPrintEnergyTable& table,
                                              std::string_view folder, const FirmwareHooks& hooks) {
  FirmwareOutcome outcome;
  auto found = Prepare(folder, hooks, outcome);
  if (!found) return Ended(std::move(outcome));
  // The settings as they were, to compare with those after the update.
  const std::optional<protocol::CSettingData> before = Recv_Proc(link, current, table).record;
  Flash(link, current.PrinterName, *found, hooks, outcome);
  outcome = Ended(std::move(outcome));
  if (!outcome.updated || !before) return outcome;
  const std::optional<protocol::CSettingData> after = Recv_Proc(link, current, table).record;
  if (!after) return outcome;
  SettingsCheck check;
  check.before = *before;
  check.after = *after;
  check.changed = Commands(*before) != Commands(*after);
  if (check.changed) check.rows = SettingRows(*before, *after);
  outcome.settings = std::move(check);
  if (outcome.settings->changed && hooks.send_back(outcome)) {
    protocol::CSettingData settings = outcome.settings->before;
    outcome.sent_back = Send(link, settings, table);
  }
  return outcome;
}

std::string LogFileName(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(time));
  std::tm local{};
  // localtime_r fills the caller's struct; localtime would use a buffer shared between threads,
  // and these functions may run on a worker.
  localtime_r(&seconds, &local);
  char name[40];
  // Fixed widths make names sort by time: 7 milliseconds are written "007". The name takes 21
  // characters.
  std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%03d.log", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms < 0 ? ms + 1000 : ms));
  return name;
}

namespace {

// Writes all of `data`; false on a failed write.
bool WriteAll(int fd, const char* data, std::size_t size) {
  // write may take only part of the data, so the loop moves on by what was taken. A call
  // interrupted by a signal is repeated; on other errors errno is left for the caller's debug
  // text.
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The suffix follows the whole name, giving "….log.part" in the same folder, so the final rename
// stays within one file system.
std::filesystem::path PartOf(const std::filesystem::path& file) {
  return std::filesystem::path(file.string() + ".part");
}

// "YYYYMMDDhhmmssfff.log.part": the name of a retrieval's part file.
bool IsPartName(std::string_view name) {
  constexpr std::string_view kSuffix = ".log.part";
  constexpr std::size_t kDigits = 17;
  if (name.size() != kDigits + kSuffix.size() || name.substr(kDigits) != kSuffix) return false;
  return std::all_of(name.begin(), name.begin() + kDigits,
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The part files that killed retrievals left: of the pattern, regular, the
// running user's, and locked by no writer. Nothing else in the folder is
// touched; a name that changed its file meanwhile is left alone.
void RemoveStaleParts(const std::filesystem::path& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!IsPartName(entry->d_name)) continue;
    const int fd =
        openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        unlinkat(dir_fd, entry->d_name, 0) == 0) {
      platform::Debug("removed the part file of an ended retrieval: " +
                      (folder / entry->d_name).string());
    }
    ::close(fd);
  }
  closedir(dir);
}

// Creates and locks `part` exclusively. -1 (errno EEXIST for a taken name)
// when it cannot; a part file another retrieval's cleaning took away in
// between counts as taken.
int CreatePart(const std::filesystem::path& part) {
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat opened {};
  struct stat named {};
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 &&
      lstat(part.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    return fd;
  }
  ::close(fd);
  errno = EEXIST;
  return -1;
}

// The part file being written: removed when the retrieval leaves without
// renaming it (whichever way), while it is still locked, so that no other
// retrieval's cleaning meets it unlocked.
class PartFile {
 public:
  PartFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~PartFile() {
    if (!renamed_ && unlink(path_.c_str()) != 0 && errno != ENOENT) {
      platform::Debug("log file " + path_.string() + ": " + std::strerror(errno));
    }
    ::close(fd_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  void Renamed() { renamed_ = true; }

 private:
  int fd_;
  std::filesystem::path path_;
  bool renamed_ = false;
};

void Retrieve(Link& link, std::string_view printerName, const std::filesystem::path& folder,
              const LogOptions& options, LogOutcome& outcome) {
  OpenLink opened(link, printerName, outcome);
  outcome.result = opened.result();
  if (!opened) return;

  RemoveStaleParts(folder);
  // The name of the first millisecond whose file (and part file) is new.
  std::chrono::system_clock::time_point time = options.now();
  std::filesystem::path file;
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    file = folder / LogFileName(time);
    time += std::chrono::milliseconds(1);
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) continue;
    fd = CreatePart(PartOf(file));
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    platform::Debug("log file in " + folder.string() + ": " + std::strerror(errno));
    outcome.result = kLogFileFailed;
    outcome.messages.push_back(
        ErrorMessage("log-file-not-created", platform::Tr("ログファイルの作成に失敗しました。")));
    return;
  }
  const std::filesystem::path part = PartOf(file);
  PartFile writing(fd, part);

  const std::string request(reinterpret_cast<const char*>(kLogRequest), sizeof kLogRequest);
  const auto started = std::chrono::steady_clock::now();
  std::int32_t result = 1;
  std::size_t chunks = 0;
  for (;;) {
    if (options.cancelled()) {
      result = kLogCancelled;
      break;
    }
    const std::int32_t written = SendRequest(link, kLogRequest, sizeof kLogRequest);
    if (written != static_cast<std::int32_t>(sizeof kLogRequest)) {
      outcome.fault = WriteFault(written);
      result = kLogRequestFailed;
      outcome.messages.push_back(
          ErrorMessage("log-request-failed", platform::Tr("ログ取得要求の送信に失敗しました。")));
      break;
    }
    const Reply got = ReadReply(link, 1024, LogChunkFrame);
    if (got.status == Reply::Status::kNothing) {
      outcome.fault = got.broken ? Fault::kUnreachable : Fault::kNoAnswer;
      result = kLogNoAnswer;
      outcome.messages.push_back(
          ErrorMessage(kReceiveFailedCode, platform::Tr(kReceiveFailedText)));
      break;
    }
    const std::string_view chunk = got.bytes;
    auto log = [&] {
      const std::string reply(chunk.substr(0, chunk.find('\0')));
      ErrorDataSave(request.c_str(), reply.c_str());
    };
    if (chunk.substr(0, 3) != "\x1bLR") {
      log();
      result = kLogBadChunk;
      outcome.messages.push_back(ErrorMessage(kBadFormatCode, platform::Tr(kBadFormatText)));
      break;
    }
    const std::size_t length = LengthField(chunk.substr(3, 3));
    if (length == 0 && got.status == Reply::Status::kWhole) break;
    if (got.status != Reply::Status::kWhole || chunk.size() != length + 6) {
      log();
      result = kLogBadChunk;
      outcome.messages.push_back(ErrorMessage(kBadFormatCode, platform::Tr(kBadFormatText)));
      break;
    }
    // A log may fill the bounds exactly: only a chunk beyond them stops it.
    if (chunks >= options.max_chunks || outcome.bytes + length > options.max_bytes ||
        std::chrono::steady_clock::now() - started > options.deadline) {
      platform::Debug("log without end after " + std::to_string(chunks) + " chunks, " +
                      std::to_string(outcome.bytes) + " bytes");
      result = kLogTooLong;
      outcome.messages.push_back(
          ErrorMessage("log-too-long", platform::Tr("ログが終了しないため、取得を中止しました。")));
      break;
    }
    if (!WriteAll(fd, chunk.data() + 6, length)) {
      platform::Debug("log file " + part.string() + ": " + std::strerror(errno));
      result = kLogFileFailed;
      outcome.messages.push_back(ErrorMessage(
          "log-file-not-written", platform::Tr("ログファイルの書き込みに失敗しました。")));
      break;
    }
    outcome.bytes += length;
    ++chunks;
  }
  outcome.result = result;
  if (result != 1) return;
  // A whole log reaches the disk before it gets its name, and is renamed
  // while still locked.
  if (fdatasync(fd) != 0) {
    platform::Debug("log file " + part.string() + ": " + std::strerror(errno));
    outcome.result = kLogFileFailed;
    outcome.messages.push_back(ErrorMessage(
        "log-file-not-written", platform::Tr("ログファイルの書き込みに失敗しました。")));
    return;
  }
  // Only a whole log gets the final name; one that appeared meanwhile is kept.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) {
      writing.Renamed();
      outcome.file = file;
      return;
    }
    if (errno != EEXIST) break;
    file = folder / LogFileName(time);
    time += std::chrono::milliseconds(1);
  }
  platform::Debug("log file " + file.string() + ": " + std::strerror(errno));
  outcome.result = kLogFileFailed;
  outcome.messages.push_back(
      ErrorMessage("log-file-not-written", platform::Tr("ログファイルの書き込みに失敗しました。")));
}

}  // namespace

LogOutcome GetLog(Link& link, std::string_view printerName, const std::filesystem::path& folder,
                  const LogOptions& options) {
  LogOutcome outcome;
  try {
    Retrieve(link, printerName, folder, options, outcome);
  } catch (const std::exception& error) {
    outcome.result = 0;
    outcome.messages.push_back(ErrorMessage(
        "log-failed", std::string(platform::Tr("エラーが発生しました。")) + "\n\n" + error.what()));
  }
  // Bad chunks, file failures, a log without end: the printer answered.
  if (outcome.result != 1 && outcome.result != kLogCancelled && outcome.fault == Fault::kNone) {
    outcome.fault = Fault::kRefused;
  }
  return outcome;
}

}  // namespace printer_link
