// Preloaded into a writer under test: the writer is killed (SIGKILL) just
// before it renames a file onto the name that KILL_AT_RENAME gives, the
// worst moment a crash or an operator's kill can come.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace {

bool KillsAt(const char* new_path) {
  const char* name = std::getenv("KILL_AT_RENAME");
  if (name == nullptr || *name == '\0') return false;
  const char* slash = std::strrchr(new_path, '/');
  return std::strcmp(slash == nullptr ? new_path : slash + 1, name) == 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int renameat(int old_folder, const char* old_path,
                                                    int new_folder, const char* new_path) {
  if (KillsAt(new_path)) std::raise(SIGKILL);
  using Renameat = int (*)(int, const char*, int, const char*);
  static const auto real = reinterpret_cast<Renameat>(dlsym(RTLD_NEXT, "renameat"));
  return real(old_folder, old_path, new_folder, new_path);
}

__attribute__((visibility("default"))) int rename(const char* old_path, const char* new_path) {
  if (KillsAt(new_path)) std::raise(SIGKILL);
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return real(old_path, new_path);
}

}  // extern "C"
