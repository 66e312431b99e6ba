// The exported entry points: C linkage, and no exception crosses them.
#include "wirelet/wirelet.h"

#include <exception>
#include <string>

#include "platform/debug.h"
#include "wirelet/transport.h"

namespace {

// Called inside a catch handler; must not throw itself.
void LogException(const char* where) noexcept {
  // Building the message can itself throw, for example std::bad_alloc; the outer try swallows
  // that, since an exception leaving a noexcept function ends the process.
  try {
    try {
      // Rethrows the exception being handled so its type can be sorted here; with none in flight
      // this would call std::terminate.
      throw;
    } catch (const std::exception& e) {
      platform::Debug(std::string("wirelet: ") + where + ": " + e.what());
    } catch (...) {
      platform::Debug(std::string("wirelet: ") + where + ": unknown exception");
    }
  } catch (...) {
  }
}

}  // namespace

extern "C" {

int32_t DLL_OpenUSB(const char* containerId) {
  try {
    return wirelet::Open(containerId);
  } catch (...) {
    LogException("DLL_OpenUSB");
    return wirelet::kNoDevice;
  }
}

int32_t DLL_SendUSB(const uint8_t* buffer, uint32_t length) {
  try {
    return wirelet::Send(buffer, length);
  } catch (...) {
    LogException("DLL_SendUSB");
    // Pieces already sent before the exception are not reported.
    return wirelet::kSendFailed;
  }
}

// The timeout is ignored: passing 100 still gives the USB request 2000 ms.
int32_t DLL_RecvUSB(uint8_t* buffer, uint32_t size, uint16_t /*timeout*/) {
  try {
    return wirelet::Recv(buffer, size);
  } catch (...) {
    LogException("DLL_RecvUSB");
    return wirelet::kRecvFailed;
  }
}

int32_t DLL_CloseUSB(void) {
  try {
    return wirelet::Close();
  } catch (...) {
    LogException("DLL_CloseUSB");
    // Same result as when nothing was open.
    return 0;
  }
}

struct WireletLink {
  wirelet::Link* link;
};

WireletLink* DLL_NewLink(void) {
  try {
    return new WireletLink{wirelet::NewLink()};
  } catch (...) {
    LogException("DLL_NewLink");
    return nullptr;
  }
}

void DLL_FreeLink(WireletLink* link) {
  if (link == nullptr) return;
  try {
    wirelet::FreeLink(link->link);
  } catch (...) {
    LogException("DLL_FreeLink");
  }
  delete link;
}

int32_t DLL_OpenUSBOn(WireletLink* link, const char* containerId) {
  if (link == nullptr) return wirelet::kNoDevice;
  try {
    return wirelet::Open(*link->link, containerId);
  } catch (...) {
    LogException("DLL_OpenUSBOn");
    return wirelet::kNoDevice;
  }
}

int32_t DLL_SendUSBOn(WireletLink* link, const uint8_t* buffer, uint32_t length) {
  if (link == nullptr) return wirelet::kNotOpen;
  try {
    return wirelet::Send(*link->link, buffer, length);
  } catch (...) {
    LogException("DLL_SendUSBOn");
    return wirelet::kSendFailed;
  }
}

int32_t DLL_RecvUSBOn(WireletLink* link, uint8_t* buffer, uint32_t size, uint16_t /*timeout*/) {
  if (link == nullptr) return wirelet::kNotOpen;
  try {
    return wirelet::Recv(*link->link, buffer, size);
  } catch (...) {
    LogException("DLL_RecvUSBOn");
    return wirelet::kRecvFailed;
  }
}

int32_t DLL_CloseUSBOn(WireletLink* link) {
  if (link == nullptr) return 0;
  try {
    return wirelet::Close(*link->link);
  } catch (...) {
    LogException("DLL_CloseUSBOn");
    return 0;
  }
}

}  // extern "C"
