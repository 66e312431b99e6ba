// A transport library with three of the four entry points.
#include <cstdint>

extern "C" {
// C linkage keeps the name unmangled, so a lookup by symbol name finds it.
__attribute__((visibility("default"))) std::int32_t DLL_OpenUSB(const char*) { return 0; }
// Claims the whole buffer as sent: a length of 7 returns 7.
__attribute__((visibility("default"))) std::int32_t DLL_SendUSB(const unsigned char*,
                                                                std::uint32_t length) {
  return static_cast<std::int32_t>(length);
}
// Zero bytes received, buffer untouched.
__attribute__((visibility("default"))) std::int32_t DLL_RecvUSB(unsigned char*, std::uint32_t,
                                                                std::uint16_t) {
  return 0;
}
}
