#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

#include <dlfcn.h>

namespace platform {

std::filesystem::path ProgramFolder() {
  if (const char* over = std::getenv("TESSERA_PROGRAM_DIR"); over != nullptr && *over != '\0') {
    return std::filesystem::path(over);
  }
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path ModuleFolder(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
    return {};
  }
  std::error_code ec;
  auto file = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) return {};
  return file.parent_path();
}

}  // namespace platform
