/*
 * Runs one-line text commands against a printer and serves them over a unix stream socket. Run
 * polls on its own thread, gathers each client's bytes until a line feed, hands the line to
 * Execute and sends the returned text back with a line feed added. That one thread runs the lines
 * of every client one after another, so two socket commands never overlap. Start opens the socket
 * before it creates the thread; Stop wakes the thread through the wake_ pipe, joins it and only
 * then closes the descriptors.
 */
#include "emulator/control.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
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

// Holds no line feed, since the reply to help must stay a single line.
constexpr const char* kHelp =
    "commands: fault SPEC | faults | clear | sensor N VALUE|auto | drift on|off | "
    "counter N VALUE | status-width 1|4 | log TEXT | unplug | plug | received [hex] | state | "
    "save | "
    "quit | help";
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

std::string Control::Execute(std::string_view line) {
  std::string_view rest = line;
  const std::string_view command = Word(rest);
  PrinterModel& model = printer_.model();

  if (command == "help") return std::string("ok ") + kHelp;
  if (command == "fault") {
    auto fault = ParseFault(rest);
    if (!fault) return "error: " + fault.error().detail;
    model.AddFault(fault.value());
    return "ok";
  }
  if (command == "faults") {
    std::string list;
    for (const Fault& fault : model.Faults())
      list += (list.empty() ? "" : " ") + FormatFault(fault);
    return list.empty() ? "ok" : "ok " + list;
  }
  if (command == "clear") {
    model.ClearFaults();
    return "ok";
  }
  if (command == "sensor" || command == "counter") {
    long long index = 0;
    long long value = 0;
    // Both commands share the parsing below and differ only in the upper limit of the index, which
    // counts from 1.
    const long long count = command == "sensor" ? kSensorFields : kCounters;
    if (!Number(Word(rest), index) || index < 1 || index > count) {
      return "error: " + std::string(command) + " number 1.." + std::to_string(count) + " expected";
    }
    const std::string_view text = Word(rest);
    // Must come before the number check, which would reject the word "auto".
    if (command == "sensor" && text == "auto") {
      model.UnpinSensor(static_cast<int>(index));
      return "ok";
    }
    if (!Number(text, value)) return "error: a whole number expected";
    if (command == "sensor") {
      model.SetSensor(static_cast<int>(index), value);
    } else {
      model.SetCounter(static_cast<int>(index), value);
    }
    return "ok";
  }
  if (command == "drift") {
    const std::string_view mode = Word(rest);
    if (mode != "on" && mode != "off") return "error: drift on|off";
    model.SetDrift(mode == "on");
    return "ok";
  }
  if (command == "status-width") {
    const std::string_view width = Word(rest);
    if (width != "1" && width != "4") return "error: status-width 1|4";
    model.SetStatusWidth(width == "4" ? 4 : 1);
    return "ok";
  }
  if (command == "log") {
    // Takes all the remaining text rather than one word, so blanks inside the message are kept.
    model.AppendLog(rest);
    return "ok";
  }
  if (command == "unplug") {
    printer_.Unplug();
    return "ok";
  }
  if (command == "plug") {
    printer_.Plug();
    return "ok";
  }
  if (command == "received") {
    // The last commands, oldest first: request:size (or request:hex of the
    // first bytes, "..." after them when there were more), malformed ones
    // marked "!".
    const std::string_view form = Word(rest);
    if (form != "" && form != "hex") return "error: received [hex]";
    const auto all = model.ReceivedCommands();
    std::string list;
    // Starts 16 entries before the end: with 20 commands i runs from 4 to 19, with 5 it runs from
    // 0 to 4. The test also keeps the unsigned subtraction from wrapping.
    for (std::size_t i = all.size() > 16 ? all.size() - 16 : 0; i < all.size(); ++i) {
      list += " " + std::string(all[i].well_formed ? "" : "!") +
              std::string(RequestName(all[i].request)) + ":";
      if (form.empty()) {
        list += std::to_string(all[i].size);
        continue;
      }
      static const char kDigits[] = "0123456789abcdef";
      for (char c : all[i].head) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed;
        // 0x9C gives '9' and then 'c'.
        list += kDigits[static_cast<unsigned char>(c) >> 4];
        list += kDigits[static_cast<unsigned char>(c) & 15];
      }
      if (all[i].head.size() < all[i].size) list += "...";
    }
    return "ok" + list;
  }
  if (command == "state") return "ok " + StateJson(model);
  if (command == "save") {
    if (state_path_.empty()) return "error: no --state file";
    if (auto saved = SaveState(model, state_path_); !saved) return "error: " + saved.error().detail;
    return "ok";
  }
  if (command == "quit") {
    // Calling an empty std::function would throw, so a missing callback is answered with an error.
    if (!quit_) return "error: the emulator ends with its command";
    // Runs on the caller's thread, which for socket clients is the server's own. The callback must
    // therefore not call ControlServer::Stop directly, as the thread would try to join itself.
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
