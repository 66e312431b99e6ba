// Test harness for libWirelet: the real library, copied with an ini of the
// test's own into a temporary folder (the library reads wirelet.ini from the
// folder its file lies in) and bound with dlopen/dlsym, as Tessera binds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace wirelet_test {

using OpenFn = std::int32_t (*)(const char*);
using SendFn = std::int32_t (*)(const std::uint8_t*, std::uint32_t);
using RecvFn = std::int32_t (*)(std::uint8_t*, std::uint32_t, std::uint16_t);
using CloseFn = std::int32_t (*)();

// The four entry points of the loaded copy.
struct Wirelet {
  OpenFn open = nullptr;
  SendFn send = nullptr;
  RecvFn recv = nullptr;
  CloseFn close = nullptr;
};

// The bound library of this test program (loaded on first use).
const Wirelet& Lib();

// The folder holding the loaded copy.
const std::filesystem::path& LibFolder();

// Writes the copy's wirelet.ini (text as given); nothing removes the file.
void WriteIni(const std::string& text);
void RemoveIni();
// An ini that lists `identification` under device001.
std::string IniListing(const std::string& identification, int key = 1);

// The settings read request (ESC "R00" ESC "Q" and a zero byte) and the size
// of the virtual printer's reply.
inline const std::string kSettingsRequest("\x1bR00\x1bQ\0", 7);
inline constexpr std::size_t kSettingsReplySize = 706;

// Closes whatever the library has open when it goes out of scope, so that
// libusb is gone before the virtual printer's testbed (declare it after the
// printer).
struct CloseAtEnd {
  ~CloseAtEnd() { Lib().close(); }
};

std::int32_t SendText(const std::string& bytes);

}  // namespace wirelet_test
