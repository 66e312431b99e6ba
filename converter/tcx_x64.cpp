// libTCX_x64.so: the two exported functions. The library's only lasting
// state is the condition file's path, found once when it is loaded.
#include "converter/tcx_x64.h"

#include <filesystem>
#include <optional>

#include "converter/core.h"
#include "converter/kernels.h"
#include "platform/paths.h"

namespace {

const char kAnchor = 0;  // an address inside this library, for dladdr

std::optional<std::filesystem::path> FindConditionFile() noexcept {
  try {
    return converter::ConditionFileIn(platform::ModuleFolder(&kAnchor));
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

}  // extern "C"
