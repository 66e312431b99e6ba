#include "tests/wirelet/wirelet_fixture.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <dlfcn.h>

namespace wirelet_test {
namespace {

struct Loaded {
  std::filesystem::path folder;
  Wirelet lib;
};

template <class Fn>
Fn Bind(void* handle, const char* name) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    ADD_FAILURE() << "dlsym " << name << ": " << dlerror();
    std::abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

Loaded Load() {
  Loaded loaded;
  std::string pattern = (std::filesystem::temp_directory_path() / "wirelet-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  loaded.folder = pattern;
  // A copy, not a link: the library finds its folder from its resolved path.
  const auto real =
      std::filesystem::canonical(std::filesystem::path(PROJ_BIN_DIR) / "libWirelet.so");
  const auto copy = loaded.folder / "libWirelet.so";
  std::filesystem::copy_file(real, copy);
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ADD_FAILURE() << "dlopen: " << dlerror();
    std::abort();
  }
  loaded.lib.open = Bind<OpenFn>(handle, "DLL_OpenUSB");
  loaded.lib.send = Bind<SendFn>(handle, "DLL_SendUSB");
  loaded.lib.recv = Bind<RecvFn>(handle, "DLL_RecvUSB");
  loaded.lib.close = Bind<CloseFn>(handle, "DLL_CloseUSB");
  // The copy may go at once: the mapping stays. The folder stays for the ini
  // until the program ends.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(LibFolder(), ec);
  });
  return loaded;
}

const Loaded& Instance() {
  // Never destroyed: the exit handler above still needs the folder.
  static const Loaded* loaded = new Loaded(Load());
  return *loaded;
}

}  // namespace

const Wirelet& Lib() { return Instance().lib; }
const std::filesystem::path& LibFolder() { return Instance().folder; }

void WriteIni(const std::string& text) {
  std::ofstream out(LibFolder() / "wirelet.ini", std::ios::binary | std::ios::trunc);
  out << text;
}

void RemoveIni() {
  std::error_code ec;
  std::filesystem::remove(LibFolder() / "wirelet.ini", ec);
}

std::string IniListing(const std::string& identification, int key) {
  char name[16];
  std::snprintf(name, sizeof name, "device%03d", key);
  return "[DEVICE]\r\n" + std::string(name) + "=" + identification + "\r\n";
}

std::int32_t SendText(const std::string& bytes) {
  return Lib().send(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace wirelet_test
