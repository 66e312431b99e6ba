// tcx_link_check.exe: the DLL through its import library TCX_x64.lib, as a
// caller that links it rather than loading it by name. Prints one 1 x 1
// conversion.
#include <cstdio>

#include "converter/tcx_x64.h"
#include "tests/converter/windows/probe.h"

int main() {
  const tcx_probe::Api api{tcx_convert, tcx_free};
  uint8_t pixel[4] = {200, 50, 50, 0};
  std::printf("%s\n", tcx_probe::ConvertOnce(api, pixel, 1, 1, 1).c_str());
  return 0;
}
