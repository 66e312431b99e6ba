// A plain libusb program for the plm730k-emulator tests: what a program
// that knows nothing of the emulator sees.
//   probe info          serial number and IEEE 1284 identification
//   probe read          the settings read request and its reply
//   probe density N     sets both print densities to N (0..9) and sends it back
//   probe wait FILE     waits up to 10 s for FILE, then reads the settings
//   probe block FILE    writes its process id to FILE, then waits in a read
//                       without time-out (give the printer nothing to say)
//   probe hold FILE     claims the printer, writes its process id to FILE and
//                       waits until killed
//   probe list          the serial numbers of every printer on the bus
// With PROBE_SERIAL set it opens the printer of that serial number, else
// the first one. A claim that fails prints claim=ERROR and exits with 6.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libusb.h>
#include <unistd.h>

namespace {

// Opens the printer (`wanted`: of that serial number, "" the first one),
// or with `all` lists the serial numbers of every printer in `serial`.
libusb_device_handle* OpenPrinter(libusb_context* ctx, const std::string& wanted, bool all,
                                  std::string& serial) {
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &list);
  libusb_device_handle* handle = nullptr;
  for (ssize_t i = 0; i < count && handle == nullptr; ++i) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(list[i], &desc) != 0 || desc.idVendor != 0x4e52) continue;
    if (libusb_open(list[i], &handle) != 0) continue;
    unsigned char text[256] = {};
    std::string found;
    if (libusb_get_string_descriptor_ascii(handle, desc.iSerialNumber, text, sizeof text) > 0) {
      found = reinterpret_cast<char*>(text);
    }
    if (all || (!wanted.empty() && found != wanted)) {
      if (all) serial += (serial.empty() ? "" : " ") + found;
      libusb_close(handle);
      handle = nullptr;
      continue;
    }
    serial = found;
  }
  libusb_free_device_list(list, 1);
  return handle;
}

int ReadSettings(libusb_device_handle* handle, std::string& reply) {
  unsigned char request[] = {0x1b, 'R', '0', '0', 0x1b, 'Q', 0x00};
  int done = 0;
  int rc = libusb_bulk_transfer(handle, 0x01, request, sizeof request, &done, 2000);
  if (rc != 0) return rc;
  unsigned char buffer[1024];
  rc = libusb_bulk_transfer(handle, 0x81, buffer, sizeof buffer, &done, 2000);
  reply.assign(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(done));
  return rc;
}

void PrintReply(int rc, const std::string& reply) {
  if (rc != 0) {
    std::printf("error=%s\n", libusb_error_name(rc));
    return;
  }
  std::string shown = reply;
  for (char& c : shown) c = c == 0x1b ? '|' : c;
  std::printf("settings=%zu %s\n", reply.size(), shown.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != 0) return 3;
  std::string serial;
  const char* wanted = std::getenv("PROBE_SERIAL");
  libusb_device_handle* handle =
      OpenPrinter(ctx, wanted != nullptr ? wanted : "", mode == "list", serial);
  if (mode == "list") {
    std::printf("serials=%s\n", serial.c_str());
    libusb_exit(ctx);
    return 0;
  }
  if (handle == nullptr) {
    std::printf("no printer\n");
    libusb_exit(ctx);
    return 4;
  }
  if (const int rc = libusb_claim_interface(handle, 0); rc != 0) {
    std::printf("claim=%s\n", libusb_error_name(rc));
    libusb_close(handle);
    libusb_exit(ctx);
    return 6;
  }
  int result = 0;
  std::string reply;
  if (mode == "info") {
    unsigned char id[1024] = {};
    const int rc = libusb_control_transfer(handle, 0xa1, 0, 0, 0, id, sizeof id, 1000);
    std::printf("serial=%s\n", serial.c_str());
    if (rc >= 2) std::printf("id=%.*s\n", rc - 2, reinterpret_cast<char*>(id) + 2);
  } else if (mode == "read") {
    PrintReply(ReadSettings(handle, reply), reply);
  } else if (mode == "density" && argc > 2) {
    const int rc = ReadSettings(handle, reply);
    const std::size_t at = reply.find(";04,");
    if (rc != 0 || at == std::string::npos) {
      result = 5;
    } else {
      reply.replace(at, 11, std::string(";04,+0") + argv[2][0] + ",+0" + argv[2][0]);
      int done = 0;
      libusb_bulk_transfer(handle, 0x01, reinterpret_cast<unsigned char*>(reply.data()),
                           static_cast<int>(reply.size()), &done, 2000);
      std::printf("sent=%d\n", done);
    }
  } else if (mode == "block" && argc > 2) {
    if (FILE* file = std::fopen(argv[2], "w"); file != nullptr) {
      std::fprintf(file, "%d\n", static_cast<int>(getpid()));
      std::fclose(file);
    }
    unsigned char buffer[64];
    int done = 0;
    const int rc = libusb_bulk_transfer(handle, 0x81, buffer, sizeof buffer, &done, 0);
    std::printf("read=%s\n", libusb_error_name(rc));
  } else if (mode == "hold" && argc > 2) {
    if (FILE* file = std::fopen(argv[2], "w"); file != nullptr) {
      std::fprintf(file, "%d\n", static_cast<int>(getpid()));
      std::fclose(file);
    }
    while (true) pause();
  } else if (mode == "wait" && argc > 2) {
    for (int i = 0; i < 1000 && access(argv[2], F_OK) != 0; ++i) usleep(10000);
    PrintReply(ReadSettings(handle, reply), reply);
  } else {
    result = 2;
  }
  libusb_release_interface(handle, 0);
  libusb_close(handle);
  libusb_exit(ctx);
  return result;
}
