#include "cli/output.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace cli {
namespace {

int g_first_error = 0;

ssize_t WriteOut(void* /*cookie*/, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = write(STDOUT_FILENO, bytes + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (g_first_error == 0) g_first_error = written < 0 ? errno : ENOSPC;
      // stdio takes a short count as the error it is.
      return static_cast<ssize_t>(done);
    }
    done += static_cast<size_t>(written);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

void WatchStandardOutput() {
  cookie_io_functions_t functions{};
  functions.write = WriteOut;
  FILE* watched = fopencookie(nullptr, "w", functions);
  if (watched == nullptr) return;  // stdio's own stream then; only the reason may be lost
  std::setvbuf(watched, nullptr, isatty(STDOUT_FILENO) != 0 ? _IOLBF : _IOFBF, BUFSIZ);
  stdout = watched;
}

int StandardOutputError() { return g_first_error; }

void PrintJson(const nlohmann::ordered_json& doc) {
  const std::string text =
      doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Empty lines are dropped, and a last line needs no newline: "a\n\nb" gives "a" and "b".
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace cli
