// tcx_probe.exe: the outside caller of TCX_x64.dll, for the test under Wine.
// Loads the DLL by LoadLibraryW and GetProcAddress, as the printing
// component does, and prints what it gets; tests/converter/wine_test.cpp
// compares that with libTCX_x64.so on Linux.
//
//   tcx_probe content DLL FOLDER    the benchmark's rasters; planes to FOLDER
//   tcx_probe hostile DLL           refusals, release paths, odd widths
//   tcx_probe conditions DLL...     the window probe through each DLL
//   tcx_probe load DLL              whether the DLL loads at all
//   tcx_probe bench DLL COUNT       seconds per convert at 1920 x 3000
//   tcx_probe kernels               every kernel against the scalar one
#include "tests/converter/windows/probe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/core.h"
#include "converter/kernels.h"

#include <windows.h>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(count > 0 ? count : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
  return text;
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// A loaded DLL and its two functions.
class Library {
 public:
  explicit Library(const std::wstring& file) : module_(LoadLibraryW(file.c_str())) {
    error_ = module_ == nullptr ? GetLastError() : 0;
    if (module_ != nullptr) {
      api_.convert = reinterpret_cast<decltype(api_.convert)>(
          reinterpret_cast<void (*)()>(GetProcAddress(module_, "tcx_convert")));
      api_.release = reinterpret_cast<decltype(api_.release)>(
          reinterpret_cast<void (*)()>(GetProcAddress(module_, "tcx_free")));
    }
  }
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool ok() const { return api_.convert != nullptr && api_.release != nullptr; }
  // "refused error=N" or "lacks its exports".
  std::string why() const {
    return module_ == nullptr ? "refused error=" + std::to_string(error_) : "lacks its exports";
  }
  const tcx_probe::Api& api() const { return api_; }

 private:
  HMODULE module_;
  DWORD error_ = 0;
  tcx_probe::Api api_;
};

// Memory whose next page cannot be touched.
class Guard {
 public:
  ~Guard() { Drop(); }
  const uint8_t* Place(const std::vector<uint8_t>& bytes) {
    Drop();
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    const size_t pages = (bytes.size() + page - 1) / page;
    base_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) return nullptr;
    DWORD old = 0;
    VirtualProtect(base_ + pages * page, page, PAGE_NOACCESS, &old);
    uint8_t* data = base_ + pages * page - bytes.size();
    std::memcpy(data, bytes.data(), bytes.size());
    return data;
  }

 private:
  void Drop() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
    base_ = nullptr;
  }
  uint8_t* base_ = nullptr;
};

int Content(const std::wstring& dll, const std::wstring& folder) {
  Library library(dll);
  if (!library.ok()) return Print("cannot load the DLL: " + library.why()), 1;
  for (const tcx_probe::Content& content : tcx_probe::ContentSet()) {
    const std::vector<uint8_t> bytes =
        converter_content::Make(content.width, content.height, content.label);
    const RasterImage input{bytes.data(), content.width, content.height, content.order};
    PlaneImage* result = nullptr;
    const int32_t rc = library.api().convert(&input, &result);
    if (result != nullptr) {
      const std::wstring file =
          folder + L"\\" + std::wstring(content.name.begin(), content.name.end()) + L".planes";
      FILE* out = _wfopen(file.c_str(), L"wb");
      const size_t size = result->bookkeeping.bufferSize;
      if (out == nullptr || std::fwrite(result->planes, 1, size, out) != size) {
        return Print("cannot write " + Utf8(file)), 1;
      }
      std::fclose(out);
    }
    Print(content.name + ": input=" + tcx_probe::Hex(tcx_probe::Hash(bytes.data(), bytes.size())) +
          " " + tcx_probe::Describe(rc, result));
    library.api().release(result);
  }
  return 0;
}

int Hostile(const std::wstring& dll) {
  Library library(dll);
  if (!library.ok()) return Print("cannot load the DLL: " + library.why()), 1;
  Guard guard;
  for (const std::string& line : tcx_probe::HostileReport(
           library.api(), [&](const std::vector<uint8_t>& bytes) { return guard.Place(bytes); })) {
    Print(line);
  }
  return 0;
}

int Conditions(const std::vector<std::wstring>& dlls) {
  for (size_t i = 0; i < dlls.size(); ++i) {
    Library library(dlls[i]);
    Print(std::to_string(i) + ": " +
          (library.ok() ? tcx_probe::ConditionReport(library.api()) : library.why()));
  }
  return 0;
}

int Load(const std::wstring& dll) {
  Library library(dll);
  Print(library.ok() ? "loaded" : library.why());
  return 0;
}

int Bench(const std::wstring& dll, int count) {
  Library library(dll);
  if (!library.ok()) return Print("cannot load the DLL: " + library.why()), 1;
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  for (bool label : {false, true}) {
    const uint32_t width = 1920, height = 3000;
    const std::vector<uint8_t> bytes = converter_content::Make(width, height, label);
    const RasterImage input{bytes.data(), width, height, 1};
    PlaneImage* result = nullptr;
    for (int i = 0; i < 3; ++i) library.api().convert(&input, &result);  // warm up
    LARGE_INTEGER start{}, end{};
    QueryPerformanceCounter(&start);
    int made = 0;
    for (int i = 0; i < count; ++i) made += library.api().convert(&input, &result);
    QueryPerformanceCounter(&end);
    library.api().convert(nullptr, &result);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    const double each = seconds / count;
    char text[200];
    std::snprintf(
        text, sizeof text, "tcx_convert/1920x3000/%s: %d of %d made, %.3f ms each, %.1f MP/s",
        label ? "label" : "random", made, count, each * 1e3, double(width) * height / each / 1e6);
    Print(text);

    // Its parts, from the kernels linked into this program: the kernel into
    // a buffer kept, and the condition file's read.
    const converter::KernelFn kernel = converter::KernelFunction(converter::BestKernel());
    const size_t bytes_per_row = (size_t{width} + 7) / 8;
    std::vector<uint8_t> planes(2 * bytes_per_row * height);
    const converter::Raster raster{bytes.data(), width, height, tcx_probe::StrideOf(width), false};
    const converter::Windows windows = converter::DefaultWindows();
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) kernel(raster, windows, planes.data(), bytes_per_row);
    QueryPerformanceCounter(&end);
    const double kernel_each = static_cast<double>(end.QuadPart - start.QuadPart) /
                               static_cast<double>(frequency.QuadPart) / count;
    std::snprintf(text, sizeof text, "  of which the %s kernel: %.3f ms",
                  converter::KernelName(converter::BestKernel()), kernel_each * 1e3);
    Print(text);
  }
  const std::wstring folder = dll.substr(0, dll.find_last_of(L"\\/") + 1);
  const std::filesystem::path conditions = folder + L"PrintingCondition.dat";
  LARGE_INTEGER start{}, end{};
  QueryPerformanceCounter(&start);
  for (int i = 0; i < count; ++i) converter::ReadWindows(conditions);
  QueryPerformanceCounter(&end);
  char text[200];
  std::snprintf(text, sizeof text, "  and a read of the condition file: %.3f ms",
                static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart) / count * 1e3);
  Print(text);
  return 0;
}

// Every kernel this CPU runs, against the scalar one, on odd widths and
// random windows: the vector code under the Windows calling convention.
int Kernels() {
  __builtin_cpu_init();
  auto flag = [](int supported) { return std::string(supported ? "1" : "0"); };
  Print("cpu: ssse3=" + flag(__builtin_cpu_supports("ssse3")) +
        " avx2=" + flag(__builtin_cpu_supports("avx2")) +
        " avx512bw=" + flag(__builtin_cpu_supports("avx512bw")) +
        " avx512vbmi=" + flag(__builtin_cpu_supports("avx512vbmi")) +
        " best=" + converter::KernelName(converter::BestKernel()));
  std::mt19937 random(13);
  std::uniform_int_distribution<int> any(0, 255);
  int failures = 0;
  for (converter::Kernel kernel : converter::AllKernels()) {
    if (!converter::KernelSupported(kernel)) {
      Print(std::string("kernel ") + converter::KernelName(kernel) + ": not supported here");
      continue;
    }
    int rasters = 0, mismatches = 0;
    for (uint32_t width : {1u, 7u, 9u, 31u, 63u, 64u, 65u, 129u, 1000u, 3001u}) {
      for (int32_t order : {0, 1}) {
        const uint32_t height = 5;
        const size_t stride = tcx_probe::StrideOf(width);
        const std::vector<uint8_t> bytes = tcx_probe::EdgeHeavy(stride * height, random);
        auto window = [&] {
          uint8_t v[6];
          for (uint8_t& b : v) b = static_cast<uint8_t>(any(random));
          return converter::Window{v[0], v[1], v[2], v[3], v[4], v[5]};
        };
        const converter::Windows windows =
            rasters % 3 == 0
                ? converter::Windows{{100, 255, 0, 150, 0, 150}, {0, 99, 0, 255, 0, 255}}
                : converter::Windows{window(), window()};
        const converter::Raster raster{bytes.data(), width, height, stride, order == 0};
        const size_t bytes_per_row = (size_t{width} + 7) / 8;
        std::vector<uint8_t> expected(2 * bytes_per_row * height, 0x5A);
        std::vector<uint8_t> got(expected.size(), 0xA5);
        converter::ConvertScalar(raster, windows, expected.data(), bytes_per_row);
        converter::KernelFunction(kernel)(raster, windows, got.data(), bytes_per_row);
        ++rasters;
        if (got != expected) ++mismatches;
      }
    }
    failures += mismatches;
    Print(std::string("kernel ") + converter::KernelName(kernel) + ": " +
          std::to_string(rasters - mismatches) + " of " + std::to_string(rasters) +
          " rasters as the scalar kernel");
  }
  return failures == 0 ? 0 : 1;
}

int Usage() {
  Print(
      "usage: tcx_probe content DLL FOLDER | hostile DLL | conditions DLL... | load DLL |"
      " bench DLL COUNT | kernels");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::wstring mode = args[0];
  int rc = 2;
  if (mode == L"content" && args.size() == 3) {
    rc = Content(args[1], args[2]);
  } else if (mode == L"hostile" && args.size() == 2) {
    rc = Hostile(args[1]);
  } else if (mode == L"conditions" && args.size() >= 2) {
    rc = Conditions(std::vector<std::wstring>(args.begin() + 1, args.end()));
  } else if (mode == L"load" && args.size() == 2) {
    rc = Load(args[1]);
  } else if (mode == L"bench" && args.size() == 3) {
    rc = Bench(args[1], std::max(1, _wtoi(args[2].c_str())));
  } else if (mode == L"kernels" && args.size() == 1) {
    rc = Kernels();
  } else {
    rc = Usage();
  }
  std::fflush(stdout);
  return rc;
}
