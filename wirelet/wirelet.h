/* Wirelet: a byte link from one process to one USB printer.
 *
 * Four plain C functions, bound at run time by name (dlopen + dlsym of
 * libWirelet.so). One device can be open per link: the four functions use
 * the process's own link, DLL_NewLink makes more. The library reads its
 * accepted identification texts from "wirelet.ini" in its own folder
 * (section DEVICE, keys device001 ... device010) at every open.
 *
 * Calling order: DLL_OpenUSB, any number of transfers, DLL_CloseUSB.
 * DLL_OpenUSB must not run while another thread transfers; transfers and
 * closing may come from different threads (they serialise on the library's
 * transfer lock, and one request is outstanding at a time).
 *
 * Diagnostics (libusb error names, skipped devices) go to the debug output
 * only (TESSERA_DEBUG=1 writes them to stderr).
 */
#ifndef WIRELET_WIRELET_H_
#define WIRELET_WIRELET_H_

#include <stdint.h>

#if defined(Wirelet_EXPORTS)
#define WIRELET_API __attribute__((visibility("default")))
#else
#define WIRELET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Finds and opens the printer of the container `containerId`, the braced
 * text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (letter case not counted).
 * Null or empty takes the first printer that answers an identification
 * request. Blocks for at most about 2 s per identification request.
 *   0   a device is open (also when one already was; the container named
 *       is then not checked)
 *  -1   no printer could be opened (none present, none could be claimed,
 *       or no device list)
 *  -2   printers were opened, but none both answered an identification
 *       request and belonged to the named container
 *  -3   the printer of the named container answered, but its
 *       identification text is not listed in wirelet.ini (a missing ini
 *       file lists nothing)
 *  -4   no printer was taken, and a printer could not be opened for lack
 *       of permission on its device node (the printer of the named
 *       container may be that one)
 * After a result other than 0 nothing is left open. */
WIRELET_API int32_t DLL_OpenUSB(const char* containerId);

/* Writes `length` bytes of `buffer` to the printer's bulk OUT endpoint.
 * Blocks until the write has ended. The write is bounded: it goes out in
 * pieces of 64 KiB, each of which must be taken by the printer within
 * 2000 ms; a piece that is not ends the write.
 *   >= 0  the number of bytes the printer took (fewer than `length`, down
 *         to 0, when the write timed out; the device stays open)
 *  -1     no device is open
 *  -2     the write failed (device gone, endpoint error); the device is
 *         now closed */
WIRELET_API int32_t DLL_SendUSB(const uint8_t* buffer, uint32_t length);

/* Reads at most `size` bytes from the printer's bulk IN endpoint into
 * `buffer`. `timeout` is accepted and not used: every read waits at most
 * about 2000 ms. Bytes of `buffer` beyond those read are left untouched.
 *   >= 0  the number of bytes read (0 when nothing arrived in time; the
 *         device stays open)
 *  -1     no device is open
 *  -3     the read failed (device gone, endpoint error); the device is now
 *         closed */
WIRELET_API int32_t DLL_RecvUSB(uint8_t* buffer, uint32_t size, uint16_t timeout);

/* Closes the device and the transfer lock. A request outstanding on
 * another thread is cancelled and waited for first, so no buffer is
 * released while the system may still write into it.
 *   non-zero  the transfer lock existed and was released (a device was open)
 *   0         nothing was open (calling it then does no harm) */
WIRELET_API int32_t DLL_CloseUSB(void);

/* Links of their own, for a process that talks to several printers at once.
 * DLL_NewLink makes a link with nothing open (null when out of memory); the
 * four functions ending in "On" are the four above on that link, with the
 * same results, each link one device; DLL_FreeLink closes the link as
 * DLL_CloseUSB does and releases it. The four functions above keep using
 * the process's own link. */
typedef struct WireletLink WireletLink;
WIRELET_API WireletLink* DLL_NewLink(void);
WIRELET_API void DLL_FreeLink(WireletLink* link);
WIRELET_API int32_t DLL_OpenUSBOn(WireletLink* link, const char* containerId);
WIRELET_API int32_t DLL_SendUSBOn(WireletLink* link, const uint8_t* buffer, uint32_t length);
WIRELET_API int32_t DLL_RecvUSBOn(WireletLink* link, uint8_t* buffer, uint32_t size,
                                  uint16_t timeout);
WIRELET_API int32_t DLL_CloseUSBOn(WireletLink* link);

#ifdef __cplusplus
}
#endif

#endif /* WIRELET_WIRELET_H_ */
