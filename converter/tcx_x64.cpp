// TCX_x64 (libTCX_x64.so, TCX_x64.dll): the two exported functions. The
// library's only lasting state is the condition file's path, found once when
// it is loaded.
#include "converter/tcx_x64.h"

#include <filesystem>
#include <optional>

#include "converter/core.h"
#include "converter/kernels.h"

#ifdef _WIN32
#include <string>

#include <windows.h>
#else
#include "platform/paths.h"
#endif

namespace {

const char kAnchor = 0;  // an address inside this library, to find its file

#ifdef _WIN32
// Paths of this length or longer refuse the load, as the DLL always did.
constexpr DWORD kMaxModulePath = 128;

// The DLL's drive and folder, with the trailing separator; empty when its
// path is too long or has no folder.
std::filesystem::path LibraryFolder() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&kAnchor), &module)) {
    return {};
  }
  wchar_t file[kMaxModulePath];
  // A path that does not fit is cut to the buffer, and then fills it.
  const DWORD length = GetModuleFileNameW(module, file, kMaxModulePath);
  if (length == 0 || length >= kMaxModulePath) return {};
  const std::wstring path(file, length);
  const size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return {};
  return std::filesystem::path(path.substr(0, separator + 1));
}
#endif

std::optional<std::filesystem::path> FindConditionFile() noexcept {
  try {
#ifdef _WIN32
    return converter::ConditionFileIn(LibraryFolder());
#else
    return converter::ConditionFileIn(platform::ModuleFolder(&kAnchor));
#endif
  } catch (...) {
    return std::nullopt;
  }
}

// Set while the library is loaded, before any call can arrive.
const std::optional<std::filesystem::path> kConditionFile = FindConditionFile();
const converter::KernelFn kKernel = converter::KernelFunction(converter::BestKernel());

}  // namespace

extern "C" {

TCX_API int32_t tcx_convert(const RasterImage* input, PlaneImage** result) {
  return converter::Convert(input, result, kConditionFile ? &*kConditionFile : nullptr, kKernel);
}

TCX_API void tcx_free(PlaneImage* record) { converter::Free(record); }

#ifdef _WIN32
// Runs after the static initialisers above. A DLL that cannot find its
// folder tells the loader so, and is not loaded.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return reason != DLL_PROCESS_ATTACH || kConditionFile.has_value() ? TRUE : FALSE;
}
#endif

}  // extern "C"
