#include "emulator/control.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "emulator/state_file.h"

#include <poll.h>

namespace emulator {
namespace {

constexpr const char* kHelp =
    "commands: fault SPEC[,printer=S] | faults [S] | clear [S] | sensor N VALUE|auto [S] | "
    "drift on|off | counter N VALUE [S] | status-width 1|4 | log TEXT | unplug [S] | plug [S] | "
    "received [hex] [S] | state [S] | save | quit | help";
// Limit in bytes for a line still waiting for its line feed; Run drops a client that exceeds it.
constexpr std::size_t kMaxLine = 4096;

// The result is a view into the caller's text, not a copy. A carriage return is cut from the end
// only, which lets lines ending in CR LF work.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Splits off the first word.
std::string_view Word(std::string_view& rest) {
  rest = Trim(rest);
  const std::size_t blank = rest.find_first_of(" \t");
  const std::string_view word = rest.substr(0, blank);
  // The remainder is trimmed at once, so callers can test it for empty or use it as it is: "sensor
  // 3  auto" gives "sensor" and leaves "3  auto".
  rest = blank == std::string_view::npos ? std::string_view() : Trim(rest.substr(blank));
  return word;
}

// Accepts a whole decimal number, with an optional minus sign, that fills the entire text. "12x"
// fails because parsing stops before the end, and a value too large for long long fails through
// ec. On failure out may already have changed.
bool Number(std::string_view text, long long& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::string Control::SerialList() const {
  std::string list;
  for (const ControlledPrinter& each : printers_) {
    list += (list.empty() ? "" : " ") + each.printer->options().serial;
  }
  return list;
}

std::vector<VirtualUsbPrinter*> Control::Targets(std::string_view serial, bool one_needed,
                                                 std::string& error) const {
  std::vector<VirtualUsbPrinter*> targets;
  for (const ControlledPrinter& each : printers_) {
    if (serial.empty() || each.printer->options().serial == serial) {
      targets.push_back(each.printer);
    }
  }
  if (!serial.empty() && targets.empty()) {
    error = "error: no printer '" + std::string(serial) + "' (printers: " + SerialList() + ")";
  } else if (one_needed && targets.size() > 1) {
    error = "error: name a printer: " + SerialList();
    targets.clear();
  }
  return targets;
}

std::string Control::Execute(std::string_view line) {
  std::string_view rest = line;
  const std::string_view command = Word(rest);
  std::string error;

  if (command == "help") return std::string("ok ") + kHelp;
  if (command == "fault") {
    auto aimed = ParseAimedFault(rest);
    if (!aimed) return "error: " + aimed.error().detail;
    const auto targets = Targets(aimed.value().printer, false, error);
    for (VirtualUsbPrinter* printer : targets) printer->model().AddFault(aimed.value().fault);
    return targets.empty() ? error : "ok";
  }
  if (command == "faults") {
    const auto targets = Targets(Word(rest), true, error);
    if (targets.empty()) return error;
    std::string list;
    for (const Fault& fault : targets.front()->model().Faults())
      list += (list.empty() ? "" : " ") + FormatFault(fault);
    return list.empty() ? "ok" : "ok " + list;
  }
  if (command == "clear") {
    const auto targets = Targets(Word(rest), false, error);
    for (VirtualUsbPrinter* printer : targets) printer->model().ClearFaults();
    return targets.empty() ? error : "ok";
  }
  if (command == "sensor" || command == "counter") {
    long long index = 0;
    long long value = 0;
    const long long count = command == "sensor" ? kSensorFields : kCounters;
    if (!Number(Word(rest), index) || index < 1 || index > count) {
      return "error: " + std::string(command) + " number 1.." + std::to_string(count) + " expected";
    }
    const std::string_view text = Word(rest);
    const bool unpin = command == "sensor" && text == "auto";
    if (!unpin && !Number(text, value)) return "error: a whole number expected";
    const auto targets = Targets(Word(rest), false, error);
    for (VirtualUsbPrinter* printer : targets) {
      PrinterModel& model = printer->model();
      if (unpin) {
        model.UnpinSensor(static_cast<int>(index));
      } else if (command == "sensor") {
        model.SetSensor(static_cast<int>(index), value);
      } else {
        model.SetCounter(static_cast<int>(index), value);
      }
    }
    return targets.empty() ? error : "ok";
  }
  if (command == "drift") {
    const std::string_view mode = Word(rest);
    if (mode != "on" && mode != "off") return "error: drift on|off";
    for (const ControlledPrinter& each : printers_) each.printer->model().SetDrift(mode == "on");
    return "ok";
  }
  if (command == "status-width") {
    const std::string_view width = Word(rest);
    if (width != "1" && width != "4") return "error: status-width 1|4";
    for (const ControlledPrinter& each : printers_) {
      each.printer->model().SetStatusWidth(width == "4" ? 4 : 1);
    }
    return "ok";
  }
  if (command == "log") {
    for (const ControlledPrinter& each : printers_) each.printer->model().AppendLog(rest);
    return "ok";
  }
  if (command == "unplug" || command == "plug") {
    const auto targets = Targets(Word(rest), false, error);
    for (VirtualUsbPrinter* printer : targets) {
      if (command == "unplug") {
        printer->Unplug();
      } else {
        printer->Plug();
      }
    }
    return targets.empty() ? error : "ok";
  }
  if (command == "received") {
    // The last commands, oldest first: request:size (or request:hex of the
    // first bytes, "..." after them when there were more), malformed ones
    // marked "!".
    std::string_view form = Word(rest);
    std::string_view serial = Word(rest);
    if (form != "" && form != "hex" && serial.empty()) std::swap(form, serial);
    if (form != "" && form != "hex") return "error: received [hex] [S]";
    // One printer keeps its old answer to a word it does not know.
    if (printers_.size() == 1 && !serial.empty() &&
        serial != printers_.front().printer->options().serial && form.empty()) {
      return "error: received [hex]";
    }
    const auto targets = Targets(serial, true, error);
    if (targets.empty()) return error;
    const auto all = targets.front()->model().ReceivedCommands();
    std::string list;
    for (std::size_t i = all.size() > 16 ? all.size() - 16 : 0; i < all.size(); ++i) {
      list += " " + std::string(all[i].well_formed ? "" : "!") +
              std::string(RequestName(all[i].request)) + ":";
      if (form.empty()) {
        list += std::to_string(all[i].size);
        continue;
      }
      static const char kDigits[] = "0123456789abcdef";
      for (char c : all[i].head) {
        list += kDigits[static_cast<unsigned char>(c) >> 4];
        list += kDigits[static_cast<unsigned char>(c) & 15];
      }
      if (all[i].head.size() < all[i].size) list += "...";
    }
    return "ok" + list;
  }
  if (command == "state") {
    const auto targets = Targets(Word(rest), true, error);
    if (targets.empty()) return error;
    return "ok " + StateJson(targets.front()->model());
  }
  if (command == "save") {
    bool any = false;
    for (const ControlledPrinter& each : printers_) {
      if (each.state_path.empty()) continue;
      any = true;
      if (auto saved = SaveState(each.printer->model(), each.state_path); !saved) {
        return "error: " + saved.error().detail;
      }
    }
    return any ? "ok" : "error: no --state file";
  }
  if (command == "quit") {
    if (!quit_) return "error: the emulator ends with its command";
    quit_();
    return "ok";
  }
  if (command.empty()) return "error: empty line";
  return "error: unknown command '" + std::string(command) + "' (try help)";
}

ControlServer::~ControlServer() { Stop(); }

platform::Result<void> ControlServer::Start(const std::string& path) {
  sockaddr_un address{};
  // The path and its terminating zero must both fit into sun_path, so a path of exactly that size
  // is refused too.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return platform::Error{platform::Errc::kTooLong, "control socket path too long: " + path};
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return platform::Error{platform::Errc::kIo, std::strerror(errno)};
  // Only a socket left behind by an earlier run is replaced, never another file.
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
  // Leaves the new socket file with read and write for its owner only, from the moment bind
  // creates it. The mask belongs to the whole process, so it is put back right after bind.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd_, 8) != 0) {
    // Copied before close, which may overwrite errno.
    const std::string reason = std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return platform::Error{platform::Errc::kIo, "control socket '" + path + "': " + reason};
  }
  // Set only after bind and listen succeed, because Stop deletes whatever file path_ names.
  path_ = path;
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    // The listening socket and its file stay in place here until Stop, which the destructor also
    // calls, removes them.
    return platform::Error{platform::Errc::kIo, std::strerror(errno)};
  }
  // Needs the listening socket and the pipe ready, since Run polls both at once.
  thread_ = std::thread([this] { Run(); });
  return {};
}

// Can be called repeatedly, or without a successful Start: the descriptors go back to -1 and path_
// is emptied, so a second call finds nothing to do.
void ControlServer::Stop() {
  if (thread_.joinable()) {
    const char byte = 0;
    // Makes the pipe readable, which ends the otherwise unlimited poll in Run.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void ControlServer::Run() {
  std::map<int, std::string> clients;  // fd and the bytes of an unfinished line
  while (true) {
    // Rebuilt every round: entry 0 is the wake pipe, entry 1 the listening socket, and clients
    // follow from 2.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& [fd, pending] : clients) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if ((fds[1].revents & POLLIN) != 0) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // Creates an empty pending line for the client, which is first polled in the next round.
      if (client >= 0) clients[client];
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      char buffer[1024];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      std::string& pending = clients[fd];
      // Zero means the client closed its end and a negative value an error; an unfinished line is
      // then discarded without being run.
      bool drop = got <= 0;
      if (got > 0) pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t newline;
      // One read may bring several lines or only part of one. Each complete line is answered in
      // order and the remainder waits for more bytes.
      while (!drop && (newline = pending.find('\n')) != std::string::npos) {
        const std::string reply = control_.Execute(pending.substr(0, newline)) + "\n";
        pending.erase(0, newline + 1);
        // MSG_NOSIGNAL turns a vanished client into an error return; otherwise SIGPIPE could end
        // the whole process.
        drop = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0;
      }
      // Checked after the complete lines are removed, so only the unfinished remainder counts.
      if (pending.size() > kMaxLine) drop = true;
      if (drop) {
        ::close(fd);
        clients.erase(fd);
      }
    }
  }
  for (const auto& [fd, pending] : clients) ::close(fd);
}

}  // namespace emulator
