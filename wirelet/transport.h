// The library state behind the entry points: one open printer per link,
// reached through libusb. Results are the entry points' results
// (see wirelet/wirelet.h); these functions may throw (std::bad_alloc,
// std::system_error), the entry points catch.
#pragma once

#include <cstdint>

namespace wirelet {

std::int32_t Open(const char* container_id);
std::int32_t Send(const std::uint8_t* buffer, std::uint32_t length);
std::int32_t Recv(std::uint8_t* buffer, std::uint32_t size);
std::int32_t Close();

// A link of its own: the same operations on a state apart from the one
// above, so that one process can have several printers open at once.
struct Link;
Link* NewLink();
void FreeLink(Link* link);  // closes it first
std::int32_t Open(Link& link, const char* container_id);
std::int32_t Send(Link& link, const std::uint8_t* buffer, std::uint32_t length);
std::int32_t Recv(Link& link, std::uint8_t* buffer, std::uint32_t size);
std::int32_t Close(Link& link);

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
