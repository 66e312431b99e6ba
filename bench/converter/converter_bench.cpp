// Conversion speed in megapixels per second, beside what memory allows: a
// memcpy of the same input and a read-only pass over it. Sizes: a label
// raster (1920 x 3000) and an 8K raster (7680 x 4320); contents: random bytes
// and a label-like image (white, with red and black strokes and soft edges).
//
//   build/release/bench/bench_converter [--benchmark_filter=1920x3000]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include "bench/converter/content.h"
#include "converter/core.h"
#include "converter/kernels.h"
#include "converter/tcx_x64.h"

#include <immintrin.h>

#if defined(TCX_BENCH_OPENCV)
#include <opencv2/core.hpp>
#endif

namespace {

// Apart from read_conditions, a benchmark here follows one path: kRegistered registers it by name
// before main starts, the run asks GetInput for its raster, works in the timed loop, and leaves
// the iteration count to SetRates, which turns it into megapixels and bytes per second. Rasters
// and the loaded library are built on first use and kept until the process ends, so that set-up
// stays outside the timed loops. Checks for CPU support and for a loaded library come before the
// loop and end the run with an error.
struct Size {
  uint32_t width, height;
};
// The third size is one strip of 64 rows: 368,640 bytes against 17,280,000 for the first, so it
// shows the speed when far less memory has to be moved.
const Size kSizes[] = {{1920, 3000}, {7680, 4320}, {1920, 64}};

using converter_content::StrideOf;

struct Input {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // height padded rows, red, green, blue
};

const Input& GetInput(Size size, bool label) {
  static std::map<std::tuple<uint32_t, uint32_t, bool>, std::unique_ptr<Input>> cache;
  auto& slot = cache[{size.width, size.height, label}];
  if (!slot) {
    slot = std::make_unique<Input>();
    slot->width = size.width;
    slot->height = size.height;
    slot->bytes = converter_content::Make(size.width, size.height, label);
  }
  return *slot;
}

void SetRates(benchmark::State& state, const Input& input) {
  const double pixels = double(input.width) * input.height;
  state.counters["MP/s"] =
      benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.bytes.size()));
}

void Kernel(benchmark::State& state, converter::Kernel kernel, Size size, bool label) {
  // Has to precede the call through the function pointer: a kernel using instructions the CPU
  // lacks would kill the process. SkipWithError does not leave the function, hence the return.
  if (!converter::KernelSupported(kernel)) {
    state.SkipWithError("kernel not supported on this CPU");
    return;
  }
  const Input& input = GetInput(size, label);
  // One bit per pixel, rounded up to whole bytes: 240 for 1920 pixels. The buffer holds two such
  // planes, 1,440,000 bytes at 3000 rows, and is allocated once, outside the timing.
  const size_t bytes_per_row = (input.width + 7) / 8;
  std::vector<uint8_t> planes(2 * bytes_per_row * input.height, 0);
  const converter::Raster raster{input.bytes.data(), input.width, input.height,
                                 StrideOf(input.width), false};
  const converter::Windows windows = converter::DefaultWindows();
  const converter::KernelFn function = converter::KernelFunction(kernel);
  for (auto _ : state) {
    function(raster, windows, planes.data(), bytes_per_row);
    benchmark::DoNotOptimize(planes.data());
    // Together with DoNotOptimize this makes the compiler treat the written planes as read, so the
    // stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  SetRates(state, input);
}

void Memcpy(benchmark::State& state, Size size) {
  const Input& input = GetInput(size, false);
  // Filling with zeros touches the destination's pages before the loop, so the first timed copy
  // does not pay for mapping them.
  std::vector<uint8_t> copy(input.bytes.size(), 0);
  for (auto _ : state) {
    std::memcpy(copy.data(), input.bytes.data(), input.bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  SetRates(state, input);
}

// The fastest plain read of every byte: wide loads into four accumulators,
// optionally with the same software prefetch the kernels use, so that the
// limit is not set by the hardware prefetcher alone.
template <bool kPrefetch>
__attribute__((target("avx512f"))) uint64_t ReadAvx512(const uint8_t* bytes, size_t size) {
  __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
  size_t i = 0;
  for (; i + 256 <= size; i += 256) {
    if (kPrefetch) {
      for (size_t line = 0; line < 256; line += 64) {
        // One prefetch for each 64-byte cache line of the 256-byte step. Near the end the address
        // may lie past the buffer; a prefetch is only a hint and does not fault.
        _mm_prefetch(converter::detail::Ahead(bytes + i, converter::detail::kPrefetchAhead + line),
                     _MM_HINT_T0);
      }
    }
    a = _mm512_or_si512(a, _mm512_loadu_si512(bytes + i));
    b = _mm512_or_si512(b, _mm512_loadu_si512(bytes + i + 64));
    c = _mm512_or_si512(c, _mm512_loadu_si512(bytes + i + 128));
    d = _mm512_or_si512(d, _mm512_loadu_si512(bytes + i + 192));
  }
  uint64_t rest = 0;
  // The bytes left after the last full step are read singly: of 1000 bytes, 768 go through the
  // wide loop and 232 through this one.
  for (; i < size; ++i) rest |= bytes[i];
  uint64_t lanes[8];
  _mm512_storeu_si512(lanes, _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d)));
  for (uint64_t lane : lanes) rest |= lane;
  // The value means nothing in itself; it depends on every byte, which keeps the loads from being
  // removed.
  return rest;
}

// The AVX2 counterpart, with 32-byte loads, 128 bytes a step and no software prefetch. The target
// attribute compiles just this function for AVX2, so callers must check the CPU first.
__attribute__((target("avx2"))) uint64_t ReadAvx2(const uint8_t* bytes, size_t size) {
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  size_t i = 0;
  for (; i + 128 <= size; i += 128) {
    a = _mm256_or_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)));
    b = _mm256_or_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32)));
    c = _mm256_or_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 64)));
    d = _mm256_or_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 96)));
  }
  uint64_t rest = 0;
  for (; i < size; ++i) rest |= bytes[i];
  __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
  return uint64_t(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 1) |
                  _mm256_extract_epi64(all, 2) | _mm256_extract_epi64(all, 3)) |
         rest;
}

enum class Read { kAvx2, kAvx512, kAvx512Prefetch };

void ReadOnly(benchmark::State& state, Size size, Read read) {
  // Both AVX-512 variants need avx512f; only kAvx2 is tested against avx2.
  if (read == Read::kAvx2 ? !__builtin_cpu_supports("avx2") : !__builtin_cpu_supports("avx512f")) {
    state.SkipWithError("not supported on this CPU");
    return;
  }
  const Input& input = GetInput(size, false);
  const uint8_t* bytes = input.bytes.data();
  const size_t count = input.bytes.size();
  for (auto _ : state) {
    uint64_t value = read == Read::kAvx2     ? ReadAvx2(bytes, count)
                     : read == Read::kAvx512 ? ReadAvx512<false>(bytes, count)
                                             : ReadAvx512<true>(bytes, count);
    benchmark::DoNotOptimize(value);
  }
  SetRates(state, input);
}

// tcx_convert of the real library, from a folder with a full condition file:
// the file read, the allocation and the release are part of every call.
struct Library {
  void* handle = nullptr;
  int32_t (*convert)(const RasterImage*, PlaneImage**) = nullptr;
  // The process id in the folder name keeps simultaneous runs apart. convert stays null if loading
  // or the symbol lookup fails, and TcxConvert tests for that.
  Library() {
    auto folder =
        std::filesystem::temp_directory_path() / ("converter_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(TCX_LIBRARY_FILE, folder / "libTCX_x64.so",
                               std::filesystem::copy_options::overwrite_existing);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the library is loaded.
    std::ofstream(folder / "PrintingCondition.dat")
        << "[HEAD1]\r\nR_MIN=100\r\nR_MAX=255\r\nG_MIN=0\r\nG_MAX=150\r\nB_MIN=0\r\nB_MAX=150\r\n"
           "[HEAD2]\r\nR_MIN=0\r\nR_MAX=99\r\nG_MIN=0\r\nG_MAX=255\r\nB_MIN=0\r\nB_MAX=255\r\n"
           "[COMMON]\r\nTHINNING=1\r\nSWAP=0\r\n";
    handle = dlopen((folder / "libTCX_x64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      convert = reinterpret_cast<decltype(convert)>(dlsym(handle, "tcx_convert"));
    }
    // Set even when loading failed, so ReadConditions does not depend on the library.
    condition_file = folder / "PrintingCondition.dat";
  }
  std::filesystem::path condition_file;
};

Library& TheLibrary() {
  static Library library;
  return library;
}

void TcxConvert(benchmark::State& state, Size size, bool label) {
  Library& library = TheLibrary();
  if (library.convert == nullptr) {
    state.SkipWithError("cannot load libTCX_x64.so");
    return;
  }
  const Input& input = GetInput(size, label);
  const RasterImage raster{input.bytes.data(), input.width, input.height, 1};
  PlaneImage* result = nullptr;
  for (auto _ : state) {
    // The same result pointer goes into each call, and 1 is taken as success.
    if (library.convert(&raster, &result) != 1) state.SkipWithError("tcx_convert failed");
    benchmark::DoNotOptimize(result);
  }
  // This last call, with a null raster, comes after the loop and is not timed.
  library.convert(nullptr, &result);
  SetRates(state, input);
}

void ReadConditions(benchmark::State& state) {
  const std::filesystem::path file = TheLibrary().condition_file;
  for (auto _ : state) {
    converter::Windows windows = converter::ReadWindows(file);
    benchmark::DoNotOptimize(windows);
  }
}

#if defined(TCX_BENCH_OPENCV)
// A straightforward peer: one inRange per plane, then eight mask bytes
// packed into each plane byte.
void OpenCvInRange(benchmark::State& state, Size size, bool label) {
  // Holds OpenCV to a single thread, so its figure is for one core.
  cv::setNumThreads(1);
  const Input& input = GetInput(size, label);
  // Wraps the input without copying it. The const_cast is needed by the constructor; inRange only
  // reads its source. Channels stay red first, which is why the bounds below are given in r, g, b
  // order.
  const cv::Mat source(int(input.height), int(input.width), CV_8UC3,
                       const_cast<uint8_t*>(input.bytes.data()), StrideOf(input.width));
  const converter::Windows w = converter::DefaultWindows();
  const size_t bytes_per_row = (input.width + 7) / 8;
  std::vector<uint8_t> planes(2 * bytes_per_row * input.height);
  cv::Mat mask1, mask2;
  for (auto _ : state) {
    cv::inRange(source, cv::Scalar(w.head1.r_min, w.head1.g_min, w.head1.b_min),
                cv::Scalar(w.head1.r_max, w.head1.g_max, w.head1.b_max), mask1);
    cv::inRange(source, cv::Scalar(w.head2.r_min, w.head2.g_min, w.head2.b_min),
                cv::Scalar(w.head2.r_max, w.head2.g_max, w.head2.b_max), mask2);
    for (uint32_t y = 0; y < input.height; ++y) {
      const uint8_t* m1 = mask1.ptr<uint8_t>(int(y));
      const uint8_t* m2 = mask2.ptr<uint8_t>(int(y));
      // Rows of the two planes alternate: with 240 bytes a row, y = 1 puts head 1 at offset 480
      // and head 2 at 720.
      uint8_t* row1 = planes.data() + 2 * y * bytes_per_row;
      uint8_t* row2 = row1 + bytes_per_row;
      for (size_t byte = 0; byte < bytes_per_row; ++byte) {
        uint8_t bits1 = 0, bits2 = 0;
        // The width test stops the last byte from reading past the mask row; its unused low bits
        // stay 0.
        for (uint32_t bit = 0; bit < 8 && byte * 8 + bit < input.width; ++bit) {
          // inRange gives 255 or 0, so the top bit is enough. The leftmost pixel lands in the
          // highest bit: pixels 0 and 2 inside the window give 0xA0.
          bits1 = uint8_t(bits1 | ((m1[byte * 8 + bit] & 0x80u) >> bit));
          bits2 = uint8_t(bits2 | ((m2[byte * 8 + bit] & 0x80u) >> bit));
        }
        row1[byte] = bits1;
        row2[byte] = bits2;
      }
    }
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
  SetRates(state, input);
}
#endif

// "a/b/c" from its parts (built by append: gcc 12 warns on "x" + string&&).
std::string Name(std::initializer_list<std::string> parts) {
  std::string name;
  for (const std::string& part : parts) {
    if (!name.empty()) name.append("/");
    name.append(part);
  }
  return name;
}

// The initialiser runs for its side effect, and the bool only gives it a variable to belong to. No
// raster is built here, so a filtered run pays only for the inputs it uses.
const bool kRegistered = [] {
  for (Size size : kSizes) {
    const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
    benchmark::RegisterBenchmark(Name({"memcpy", at}).c_str(), Memcpy, size);
    benchmark::RegisterBenchmark(Name({"readonly", "avx2", at}).c_str(), ReadOnly, size,
                                 Read::kAvx2);
    benchmark::RegisterBenchmark(Name({"readonly", "avx512", at}).c_str(), ReadOnly, size,
                                 Read::kAvx512);
    benchmark::RegisterBenchmark(Name({"readonly", "avx512+prefetch", at}).c_str(), ReadOnly, size,
                                 Read::kAvx512Prefetch);
    for (bool label : {false, true}) {
      const std::string content = label ? "label" : "random";
      // Unsupported kernels are registered too and report their error when run.
      for (converter::Kernel kernel : converter::AllKernels()) {
        benchmark::RegisterBenchmark(
            Name({"kernel", converter::KernelName(kernel), at, content}).c_str(), Kernel, kernel,
            size, label);
      }
      benchmark::RegisterBenchmark(Name({"tcx_convert", at, content}).c_str(), TcxConvert, size,
                                   label);
#if defined(TCX_BENCH_OPENCV)
      benchmark::RegisterBenchmark(Name({"opencv_inrange", at, content}).c_str(), OpenCvInRange,
                                   size, label);
#endif
    }
  }
  benchmark::RegisterBenchmark("read_conditions", ReadConditions);
  return true;
}();

}  // namespace
