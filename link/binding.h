// The run-time binding of the USB transport library (libWirelet.so in the
// program folder) and the exchanges built directly on it.
//
// The link state is process-wide: the library handle and the four entry
// points, all set or all null. loadDLL() runs once at start-up, before any
// window or thread; the binding then stays unchanged until unloadDLL() at
// exit. Workflows use the link one at a time (the transport serialises its
// own transfers).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace printer_link {

// Entry points of the transport library (see wirelet/wirelet.h).
using OpenUsbFunction = std::int32_t (*)(const char* container_id);
using SendUsbFunction = std::int32_t (*)(const unsigned char* data, std::uint32_t length);
using RecvUsbFunction = std::int32_t (*)(unsigned char* buffer, std::uint32_t size,
                                         std::uint16_t timeout_ms);
using CloseUsbFunction = std::int32_t (*)();

extern void* hModule;
extern OpenUsbFunction funcOpenUSB;  // 0: opened; see DLL_OpenUSB
extern SendUsbFunction SendUSB;      // bytes written; below 1: failure
extern RecvUsbFunction RecvUSB;      // bytes read; below 1: nothing
extern CloseUsbFunction CloseUSB;    // its result is of no interest to callers

inline constexpr char kWireletLibrary[] = "libWirelet.so";

// Binds the library in the program folder; true when all four entry points
// are bound (also when they already were). On failure shows the loader's
// error text with OutputMessage and leaves everything unbound.
bool loadDLL();
// The same for an explicit library file (tools and tests).
bool loadDLL(const std::filesystem::path& library);
// Releases the binding (at exit).
void unloadDLL();

// Sends `length` bytes and waits for the printer's status reply: exactly 1
// byte (signed) or exactly 4 bytes (little-endian signed); other sizes are
// skipped. Up to five reads of about 2 s each. Returns 1 with the status in
// *response, or 0 with *response = -1001 (kNoStatus) when none came. The
// caller has opened the link and closes it afterwards.
inline constexpr std::int32_t kNoStatus = -1001;
std::int32_t UsbCommand(const unsigned char* command, std::uint32_t length, std::int32_t* response);

// Appends "Send: <senddata>" and "Recv: <errordata>" (each up to its first
// zero byte, every LF written as CR LF, each line ended by CR LF) to
// ErrorData/RecvData.dat in the program folder, creating the folder. Never
// truncates. Failures go to the debug output only.
void ErrorDataSave(const char* senddata, const char* errordata);

// Shows the system's error text in a box titled "エラー" without an owner.
void OutputMessage(const std::string& system_text);

}  // namespace printer_link
