#include "link/binding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/messages.h"
#include "link/reply.h"
#include "link/selection.h"
#include "platform/debug.h"
#include "platform/language.h"
#include "platform/paths.h"

namespace printer_link {

namespace {

template <class Function>
Function Lookup(void* library, const char* name) {
  // dlsym hands out object pointers; POSIX guarantees the conversion.
  return reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

bool WireletLink::Bind(const std::filesystem::path& library) {
  if (handle_ != nullptr) return true;
  // Code that another user could have put there is never run, wherever the
  // program folder points (TESSERA_PROGRAM_DIR included). A missing file
  // goes on to dlopen, whose message says so.
  auto trusted = platform::TrustedFile(library);
  if (!trusted && trusted.error().code == platform::Errc::kInvalidInput) {
    platform::Debug("not loading " + library.string() + ": " + trusted.error().detail);
    OutputMessage(platform::Fill(platform::Tr("{1}\nは他のユーザーが書き換えられる場所にあるため、"
                                              "読み込みませんでした。"),
                                 {library.string()}) +
                  "\n" + trusted.error().detail);
    return false;
  }
  const std::filesystem::path file = trusted ? trusted.value() : library;
  dlerror();
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ != nullptr) {
    open_ = Lookup<OpenUsbFunction>(handle_, "DLL_OpenUSB");
    send_ = Lookup<SendUsbFunction>(handle_, "DLL_SendUSB");
    recv_ = Lookup<RecvUsbFunction>(handle_, "DLL_RecvUSB");
    close_ = Lookup<CloseUsbFunction>(handle_, "DLL_CloseUSB");
    if (open_ != nullptr && send_ != nullptr && recv_ != nullptr && close_ != nullptr) {
      return true;
    }
  }
  const char* error = dlerror();
  OutputMessage(error != nullptr ? error : "cannot load " + library.string());
  Unbind();
  return false;
}

// Also cleans up after a half-finished Bind, and a repeated call does nothing. The pointers go
// together with the handle because they lead into code that dlclose may unmap.
void WireletLink::Unbind() {
  open_ = nullptr;
  send_ = nullptr;
  recv_ = nullptr;
  close_ = nullptr;
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

std::optional<std::string> WireletLink::LookUp(std::string_view queue) {
  return GetContainerID(queue);
}

std::int32_t WireletLink::DoOpen(const char* container_id) {
  return open_ != nullptr ? open_(container_id) : -1;
}

std::int32_t WireletLink::DoSend(const unsigned char* data, std::uint32_t length) {
  return send_ != nullptr ? send_(data, length) : -1;
}

std::int32_t WireletLink::DoRecv(unsigned char* buffer, std::uint32_t size,
                                 std::uint16_t timeout_ms) {
  return recv_ != nullptr ? recv_(buffer, size, timeout_ms) : -1;
}

void WireletLink::DoClose() {
  if (close_ != nullptr) close_();
}

std::optional<std::filesystem::path> WireletLink::SettleFolder() {
  return platform::UserRuntimeFolder() / kSettleFolder;
}

// The link is constructed at the first call, so it exists however early a caller asks for it.
WireletLink& ProcessLink() {
  static WireletLink link;
  return link;
}

namespace {

// The library's opaque link (wirelet/wirelet.h).
struct WireletHandle;
using NewLinkFunction = WireletHandle* (*)();
using FreeLinkFunction = void (*)(WireletHandle*);
using OpenOnFunction = std::int32_t (*)(WireletHandle*, const char*);
using SendOnFunction = std::int32_t (*)(WireletHandle*, const unsigned char*, std::uint32_t);
using RecvOnFunction = std::int32_t (*)(WireletHandle*, unsigned char*, std::uint32_t,
                                        std::uint16_t);
using CloseOnFunction = std::int32_t (*)(WireletHandle*);

class OwnWireletLink final : public Link {
 public:
  explicit OwnWireletLink(void* library)
      : new_(Lookup<NewLinkFunction>(library, "DLL_NewLink")),
        free_(Lookup<FreeLinkFunction>(library, "DLL_FreeLink")),
        open_(Lookup<OpenOnFunction>(library, "DLL_OpenUSBOn")),
        send_(Lookup<SendOnFunction>(library, "DLL_SendUSBOn")),
        recv_(Lookup<RecvOnFunction>(library, "DLL_RecvUSBOn")),
        close_(Lookup<CloseOnFunction>(library, "DLL_CloseUSBOn")) {
    if (new_ != nullptr && free_ != nullptr && open_ != nullptr && send_ != nullptr &&
        recv_ != nullptr && close_ != nullptr) {
      handle_ = new_();
    }
  }
  ~OwnWireletLink() override {
    if (handle_ != nullptr) free_(handle_);
  }
  OwnWireletLink(const OwnWireletLink&) = delete;
  OwnWireletLink& operator=(const OwnWireletLink&) = delete;
  bool usable() const { return handle_ != nullptr; }

 protected:
  std::optional<std::string> LookUp(std::string_view queue) override {
    return GetContainerID(queue);
  }
  std::int32_t DoOpen(const char* container_id) override { return open_(handle_, container_id); }
  std::int32_t DoSend(const unsigned char* data, std::uint32_t length) override {
    return send_(handle_, data, length);
  }
  std::int32_t DoRecv(unsigned char* buffer, std::uint32_t size,
                      std::uint16_t timeout_ms) override {
    return recv_(handle_, buffer, size, timeout_ms);
  }
  void DoClose() override { close_(handle_); }
  std::optional<std::filesystem::path> SettleFolder() override {
    return platform::UserRuntimeFolder() / kSettleFolder;
  }

 private:
  NewLinkFunction new_;
  FreeLinkFunction free_;
  OpenOnFunction open_;
  SendOnFunction send_;
  RecvOnFunction recv_;
  CloseOnFunction close_;
  WireletHandle* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<Link> NewWireletLink() {
  void* library = ProcessLink().handle();
  if (library == nullptr) return nullptr;
  auto link = std::make_unique<OwnWireletLink>(library);
  if (!link->usable()) return nullptr;
  return link;
}

bool loadDLL() { return loadDLL(platform::ProgramFolder() / kWireletLibrary); }
bool loadDLL(const std::filesystem::path& library) { return ProcessLink().Bind(library); }
void unloadDLL() { ProcessLink().Unbind(); }

std::int32_t funcOpenUSB(const char* container_id) { return ProcessLink().Open(container_id); }
std::int32_t SendUSB(const unsigned char* data, std::uint32_t length) {
  return ProcessLink().Send(data, length);
}
std::int32_t RecvUSB(unsigned char* buffer, std::uint32_t size, std::uint16_t timeout_ms) {
  return ProcessLink().Recv(buffer, size, timeout_ms);
}
void CloseUSB() { ProcessLink().Close(); }

std::int32_t UsbCommand(const unsigned char* command, std::uint32_t length,
                        std::int32_t* response) {
  return UsbCommand(ProcessLink(), command, length, response);
}

std::int32_t UsbCommand(Link& link, const unsigned char* command, std::uint32_t length,
                        std::int32_t* response) {
  *response = kNoStatus;
  // A failed send returns at once with kNoStatus in place, without waiting for a reply.
  if (SendRequest(link, command, length) <= 0) {
    platform::Debug("Send Error!!");
    return 0;
  }
  return ReadStatus(link, response);
}

std::int32_t ReadStatus(Link& link, std::int32_t* response) {
  unsigned char buffer[1024] = {};
  *response = kNoStatus;
  // A four-byte status may come in parts: two or three bytes wait for the
  // rest, a read that stays empty then ends the wait without a status.
  unsigned char status[4] = {};
  std::size_t have = 0;
  for (int read = 0; read < 5; ++read) {
    const std::int32_t count = link.Recv(buffer, sizeof buffer, 3000);
    if (count < 1) {
      platform::Debug("Recv Error!!");
      if (have > 0) break;
      continue;
    }
    const auto got = std::min<std::size_t>(static_cast<std::size_t>(count), sizeof buffer);
    if (have + got > 4) {
      platform::Debug("Recv Response DataOver[" + std::to_string(have + got) + "]!!");
      link.Unsettle();  // a reply to another request: its rest may follow
      have = 0;
      continue;
    }
    std::copy_n(buffer, got, status + have);
    have += got;
    if (have == 1) {
      *response = static_cast<std::int8_t>(status[0]);
    } else if (have == 4) {
      const std::uint32_t value =
          static_cast<std::uint32_t>(status[0]) | static_cast<std::uint32_t>(status[1]) << 8 |
          static_cast<std::uint32_t>(status[2]) << 16 | static_cast<std::uint32_t>(status[3]) << 24;
      *response = static_cast<std::int32_t>(value);
    } else {
      continue;
    }
    platform::Debug("Recv Response[" + std::to_string(*response) + "]");
    return 1;
  }
  link.GiveUp();  // the status may still come
  return 0;
}

namespace {

// Text up to its first zero byte, every LF as CR LF.
void AppendLogText(std::string& out, const char* text) {
  // A null text adds nothing, so its label still gets a line of its own in the log.
  if (text == nullptr) return;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
}

}  // namespace

void ErrorDataSave(const char* senddata, const char* errordata) {
  std::filesystem::path folder = platform::UserStateFolder() / "ErrorData";
  std::error_code ec;
  // The error code is not examined here; if the folder could not be made, the open below fails and
  // reports it.
  std::filesystem::create_directories(folder, ec);
  std::string text = "Send: ";
  AppendLogText(text, senddata);
  text += "\r\nRecv: ";
  AppendLogText(text, errordata);
  text += "\r\n";
  std::filesystem::path file = folder / "RecvData.dat";
  // O_NONBLOCK: a FIFO put in the log's place must not stop the workflow.
  int fd =
      open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    platform::Debug("communication log: cannot open " + file.string() + ": " +
                    std::strerror(errno));
    return;
  }
  struct stat st {};
  // Examines the opened descriptor and not the path, so the file tested is the one written. The
  // size taken here is also the length to cut back to if a write fails.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    platform::Debug("communication log: " + file.string() + " is not a regular file");
    close(fd);
    return;
  }
  // One write, so that two lines of one call never interleave with another's.
  const char* data = text.data();
  std::size_t left = text.size();
  // write may accept only part of the text, so the loop goes on from the first unwritten byte; an
  // interrupted call is repeated with nothing lost.
  while (left > 0) {
    ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      platform::Debug("communication log: cannot write " + file.string() + ": " +
                      std::strerror(errno));
      // No half entry: a full disk leaves the log as it was.
      if (ftruncate(fd, st.st_size) != 0) platform::Debug("communication log: cannot cut back");
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  close(fd);
}

void OutputMessage(const std::string& system_text) {
  Messages().Show(ErrorMessage("library-failed", system_text), nullptr);
}

}  // namespace printer_link
