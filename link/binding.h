// The run-time binding of the USB transport library (libWirelet.so in the
// program folder): the process-wide printer link, and the system's fixed
// names as thin wrappers over it.
//
// loadDLL() runs once at start-up, before any window or thread, and fills
// the process-wide link; the binding then stays unchanged until unloadDLL()
// at exit. Workflows take a Link& (link/link.h): the program hands them
// ProcessLink(), tests a scripted link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/link.h"

namespace printer_link {

// Entry points of the transport library (see wirelet/wirelet.h).
using OpenUsbFunction = std::int32_t (*)(const char* container_id);
using SendUsbFunction = std::int32_t (*)(const unsigned char* data, std::uint32_t length);
using RecvUsbFunction = std::int32_t (*)(unsigned char* buffer, std::uint32_t size,
                                         std::uint16_t timeout_ms);
using CloseUsbFunction = std::int32_t (*)();

inline constexpr char kWireletLibrary[] = "libWirelet.so";
inline constexpr char kSettleFolder[] = "PrinterState";

// The link bound to the transport library; the queue lookup asks the
// spooler (link/selection.h). Unbound, every transfer fails (-1) and Open
// gives -1. The printers' records (link/settle_record.h) lie in
// kSettleFolder of the user's runtime folder (platform::UserRuntimeFolder).
class WireletLink final : public Link {
 public:
  // Binds `library`; true when all four entry points are bound (also when
  // they already were). On failure shows the loader's error text with
  // OutputMessage and leaves everything unbound.
  bool Bind(const std::filesystem::path& library);
  void Unbind();
  // The library handle; null while unbound.
  void* handle() const { return handle_; }
  bool bound() const { return handle_ != nullptr; }

 protected:
  std::optional<std::string> LookUp(std::string_view queue) override;
  std::int32_t DoOpen(const char* container_id) override;
  std::int32_t DoSend(const unsigned char* data, std::uint32_t length) override;
  std::int32_t DoRecv(unsigned char* buffer, std::uint32_t size, std::uint16_t timeout_ms) override;
  void DoClose() override;
  std::optional<std::filesystem::path> SettleFolder() override;

 private:
  void* handle_ = nullptr;
  OpenUsbFunction open_ = nullptr;
  SendUsbFunction send_ = nullptr;
  RecvUsbFunction recv_ = nullptr;
  CloseUsbFunction close_ = nullptr;
};

// The one link of the process, bound by loadDLL.
WireletLink& ProcessLink();

// A link of its own on the library of ProcessLink(), so that several
// printers can be open at once, each by its own thread (the process-wide
// link is one printer). Null when ProcessLink() is unbound or its library
// has no links of their own (DLL_NewLink).
std::unique_ptr<Link> NewWireletLink();

// Binds the library in the program folder into ProcessLink().
bool loadDLL();
// The same for an explicit library file (tools and tests).
bool loadDLL(const std::filesystem::path& library);
// Releases the binding (at exit).
void unloadDLL();
// The library handle of the process-wide link; null while unbound.
inline void* hModule() { return ProcessLink().handle(); }

// The transport's entry points on the process-wide link: 0 opened (see
// DLL_OpenUSB); bytes written, below 1 failure; bytes read, below 1
// nothing; close.
std::int32_t funcOpenUSB(const char* container_id);
std::int32_t SendUSB(const unsigned char* data, std::uint32_t length);
std::int32_t RecvUSB(unsigned char* buffer, std::uint32_t size, std::uint16_t timeout_ms);
void CloseUSB();

// Sends `length` bytes and waits for the printer's status reply: exactly 1
// byte (signed) or exactly 4 bytes (little-endian signed); other sizes are
// skipped. Up to five reads of about 2 s each. Returns 1 with the status in
// *response, or 0 with *response = -1001 (kNoStatus) when none came. The
// caller has opened the link and closes it afterwards.
inline constexpr std::int32_t kNoStatus = -1001;
std::int32_t UsbCommand(Link& link, const unsigned char* command, std::uint32_t length,
                        std::int32_t* response);
std::int32_t UsbCommand(const unsigned char* command, std::uint32_t length, std::int32_t* response);
// The status half of UsbCommand, after a command written by the caller.
std::int32_t ReadStatus(Link& link, std::int32_t* response);

// Appends "Send: <senddata>" and "Recv: <errordata>" (each up to its first
// zero byte, every LF written as CR LF, each line ended by CR LF) to
// ErrorData/RecvData.dat in the user's state folder (the program folder of
// a built tree, see platform::UserStateFolder), creating the folder. Never
// truncates. Failures go to the debug output only.
void ErrorDataSave(const char* senddata, const char* errordata);

// Shows the system's error text in a box titled "エラー" without an owner.
void OutputMessage(const std::string& system_text);

}  // namespace printer_link
