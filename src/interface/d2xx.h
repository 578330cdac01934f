// Our own declarations of the D2XX-compatible driver interface that the program binds at run
// time: 32-bit statuses and counts, an opaque pointer handle. Status 0 is success.
#pragma once

#include <cstdint>

extern "C" {

typedef std::uint32_t FT_STATUS;
typedef void* FT_HANDLE;

// Flags of the device listing: count only, or one text by index.
inline constexpr std::uint32_t kListNumberOnly = 0x80000000u;
inline constexpr std::uint32_t kListByIndexSerial = 0x40000001u;
inline constexpr std::uint32_t kListByIndexDescription = 0x40000002u;
// Flag of the open: the argument is a NUL-terminated serial number.
inline constexpr std::uint32_t kOpenBySerialNumber = 1u;
// Purge mask: receive and transmit buffers.
inline constexpr std::uint32_t kPurgeRxTx = 3u;
// Size of the text block that a by-index listing fills.
inline constexpr std::uint32_t kListTextBlock = 64u;

typedef FT_STATUS (*FT_ListDevicesFn)(void* arg1, void* arg2, std::uint32_t flags);
typedef FT_STATUS (*FT_OpenExFn)(void* arg, std::uint32_t flags, FT_HANDLE* handle);
typedef FT_STATUS (*FT_CloseFn)(FT_HANDLE handle);
typedef FT_STATUS (*FT_ReadFn)(FT_HANDLE handle, void* buffer, std::uint32_t count,
                               std::uint32_t* moved);
typedef FT_STATUS (*FT_WriteFn)(FT_HANDLE handle, void* buffer, std::uint32_t count,
                                std::uint32_t* moved);
typedef FT_STATUS (*FT_PurgeFn)(FT_HANDLE handle, std::uint32_t mask);
typedef FT_STATUS (*FT_GetQueueStatusFn)(FT_HANDLE handle, std::uint32_t* queued);
typedef FT_STATUS (*FT_ResetDeviceFn)(FT_HANDLE handle);

// Optional extension of our own libraries: a descriptor that is readable while the handle's
// receive queue holds bytes, or -1.
typedef int (*TavrelReadinessFdFn)(FT_HANDLE handle);
#define TAVREL_READINESS_FD_NAME "TavrelReadinessFd"

// Optional extension of our own libraries: why the last FT_OpenEx of the calling thread failed,
// one of the reasons below (no reason after a success). For a refused permission the device
// node's path is written into `path`, NUL-terminated and cut to `size` bytes.
typedef int (*TavrelOpenFailureFn)(char* path, std::uint32_t size);
#define TAVREL_OPEN_FAILURE_NAME "TavrelOpenFailure"

// Optional extension of our own libraries: a descriptor, the library's own for as long as it is
// loaded, that is readable when the list of devices may have changed since the last count
// listing (which empties it), or -1.
typedef int (*TavrelDeviceListFdFn)(void);
#define TAVREL_DEVICE_LIST_FD_NAME "TavrelDeviceListFd"
enum {
    TAVREL_OPEN_NO_REASON = 0,      // none known: the status is all there is
    TAVREL_OPEN_ACCESS_DENIED = 1,  // the user may not open the device node
    TAVREL_OPEN_BUSY = 2,           // another program (or handle) holds the device
    TAVREL_OPEN_GONE = 3            // no such device any more
};

}  // extern "C"

namespace tavrel::d2xx {

// Statuses our own libraries return; the program tells only 0 from the rest.
enum Status : FT_STATUS {
    kOk = 0,
    kInvalidHandle = 1,
    kDeviceNotFound = 2,
    kDeviceNotOpened = 3,
    kIoError = 4,
    kInvalidParameter = 6,
    kOtherError = 18,
};

}  // namespace tavrel::d2xx
