#include "link/counter_audit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/readings.h"
#include "platform/container_id.h"
#include "platform/read_file.h"
#include "platform/spooler.h"

namespace printer_link {
namespace {

constexpr char kHeader[] = "time,printer,serial,counter,label,before,after,result\n";
constexpr char kReadBack[] = "read back";
constexpr char kNotReadBack[] = "not read back";

// One CSV field, quoted when it holds a separator, a quote or a line break.
std::string Field(std::string_view text) {
  // Plain text, the empty string included, goes out unquoted. Otherwise inner quotes are doubled:
  // a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The fields of one CSV record starting at `position`, which moves past it.
std::vector<std::string> Record(std::string_view text, std::size_t& position) {
  // Starting with one field means an empty line yields a single empty field, never an empty
  // vector.
  std::vector<std::string> fields(1);
  bool quoted = false;
  while (position < text.size()) {
    const char c = text[position++];
    if (quoted) {
      // Two quotes in a row inside a quoted part stand for one. The second is consumed here, or it
      // would be taken for the closing quote.
      if (c == '"' && position < text.size() && text[position] == '"') {
        fields.back() += '"';
        ++position;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      // Only an unquoted line feed ends the record; a quoted one stays in its field. Unquoted
      // carriage returns are dropped, so CRLF lines read like LF lines.
      break;
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

std::string CounterLabel(int counter) {
  const ReadingRow* row = CounterRow(counter);
  return row != nullptr ? row->label : std::string();
}

std::string AuditTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // +0900 -> +09:00
  std::string out(text);
  if (out.size() >= 5) out.insert(out.size() - 2, ":");
  return out;
}

std::string PrinterSerial(std::string_view queue) {
  auto queues = platform::ListPrintQueues();
  if (!queues) return {};
  for (const platform::PrintQueue& q : queues.value()) {
    if (q.name != queue) continue;
    auto uri = platform::ParseUsbUri(q.device_uri);
    // The first queue with this exact name decides; if its URI does not parse, the search ends
    // with "".
    return uri ? uri->serial : std::string();
  }
  return {};
}

platform::Result<void> RecordCounterReset(const std::filesystem::path& folder,
                                          const CounterReset& reset) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path file = folder / kCounterAuditFile;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    return platform::Error{platform::Errc::kIo,
                           "cannot open " + file.string() + ": " + std::strerror(errno)};
  }
  // Writers that find the file empty at once would each start it with the
  // header; the lock makes the look and the write one step.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string line;
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_size == 0) line = kHeader;
  line += Field(reset.time) + "," + Field(reset.printer) + "," + Field(reset.serial) + "," +
          std::to_string(reset.counter) + "," + Field(CounterLabel(reset.counter)) + "," +
          Field(reset.before) + "," + Field(reset.after) + "," +
          (reset.read_back ? kReadBack : kNotReadBack) + "\n";
  // One write, so that two writers never mix their lines.
  const ssize_t written = write(fd, line.data(), line.size());
  const int write_errno = errno;
  const bool synced = fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (written != static_cast<ssize_t>(line.size()) || !synced || !closed) {
    return platform::Error{platform::Errc::kIo, "cannot write " + file.string() + ": " +
                                                    std::strerror(written < 0 ? write_errno : EIO)};
  }
  return {};
}

platform::Result<std::vector<CounterReset>> CounterResets(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kCounterAuditFile;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::vector<CounterReset>{};
  auto bytes = platform::ReadRegularFile(file, 16 * 1024 * 1024);
  if (!bytes) return bytes.error();
  const std::string_view text = bytes.value();
  std::vector<CounterReset> resets;
  std::size_t position = 0;
  bool header = true;
  while (position < text.size()) {
    const std::vector<std::string> fields = Record(text, position);
    if (header) {
      header = false;
      if (!fields.empty() && fields[0] == "time") continue;
    }
    if (fields.size() < 7) continue;  // a torn or foreign line
    CounterReset reset;
    reset.time = fields[0];
    reset.printer = fields[1];
    reset.serial = fields[2];
    reset.counter = std::atoi(fields[3].c_str());
    reset.before = fields[5];
    reset.after = fields[6];
    // Older lines have no result: only an "after" tells it was read back.
    reset.read_back = fields.size() >= 8 ? fields[7] != kNotReadBack : !reset.after.empty();
    resets.push_back(std::move(reset));
  }
  return resets;
}

}  // namespace printer_link
