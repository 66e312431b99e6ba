// The library state behind the four entry points: one open printer per
// process, reached through libusb. Results are the entry points' results
// (see wirelet/wirelet.h); these functions may throw (std::bad_alloc,
// std::system_error), the entry points catch.
#pragma once

#include <cstdint>

namespace wirelet {

std::int32_t Open(const char* container_id);
std::int32_t Send(const std::uint8_t* buffer, std::uint32_t length);
std::int32_t Recv(std::uint8_t* buffer, std::uint32_t size);
std::int32_t Close();

// Open results.
inline constexpr std::int32_t kOpened = 0;
inline constexpr std::int32_t kNoDevice = -1;
inline constexpr std::int32_t kNoMatch = -2;
inline constexpr std::int32_t kNotListed = -3;
inline constexpr std::int32_t kAccessDenied = -4;
// Transfer results.
inline constexpr std::int32_t kNotOpen = -1;
inline constexpr std::int32_t kSendFailed = -2;
inline constexpr std::int32_t kRecvFailed = -3;

}  // namespace wirelet
