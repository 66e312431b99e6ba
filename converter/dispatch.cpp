// Kernel choice: once per process, by what the CPU and the OS support.
#include <array>

#include "converter/kernels.h"

namespace converter {
namespace {

constexpr std::array kKernels = {Kernel::kScalar, Kernel::kSsse3, Kernel::kAvx2, Kernel::kAvx512};

}  // namespace

std::span<const Kernel> AllKernels() { return kKernels; }

const char* KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar:
      return "scalar";
    case Kernel::kSsse3:
      return "ssse3";
    case Kernel::kAvx2:
      return "avx2";
    case Kernel::kAvx512:
      return "avx512";
  }
  return "unknown";
}

bool KernelSupported(Kernel kernel) {
  // __builtin_cpu_supports also checks that the OS saves the vector state.
  __builtin_cpu_init();
  switch (kernel) {
    case Kernel::kScalar:
      return true;
    case Kernel::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case Kernel::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Kernel::kAvx512:
      // Byte permutes across the whole register need VBMI; byte compares
      // into mask registers need BW.
      return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  }
  return false;
}

KernelFn KernelFunction(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar:
      return ConvertScalar;
    case Kernel::kSsse3:
      return ConvertSsse3;
    case Kernel::kAvx2:
      return ConvertAvx2;
    case Kernel::kAvx512:
      return ConvertAvx512;
  }
  return ConvertScalar;
}

Kernel BestKernel() {
  static const Kernel best = [] {
    Kernel choice = Kernel::kScalar;
    for (Kernel kernel : kKernels) {
      if (KernelSupported(kernel)) choice = kernel;
    }
    return choice;
  }();
  return best;
}

}  // namespace converter
