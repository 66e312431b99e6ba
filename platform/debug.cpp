/*
 * Writes lines to stderr under a mutex, so that threads do not mix them; the environment is read
 * once, on first use, and later changes to it have no effect.
 */
#include "platform/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

bool DebugEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("TESSERA_DEBUG");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
  }();
  return enabled;
}

void Debug(std::string_view line) {
  if (!DebugEnabled()) return;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // The precision bounds the output, since a string_view need not end in a null byte.
  std::fprintf(stderr, "[tessera] %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace platform
