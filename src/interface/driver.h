// Run-time binding of the D2XX-compatible library and the transfer wrappers the program uses.
#pragma once

#include <cstdint>
#include <string>

#include "interface/d2xx.h"

namespace tavrel {

// One slot per entry point, in lookup order; null when the library lacks the name.
struct DriverEntryPoints {
    FT_ListDevicesFn ListDevices = nullptr;
    FT_OpenExFn OpenEx = nullptr;
    FT_CloseFn Close = nullptr;
    FT_ReadFn Read = nullptr;
    FT_WriteFn Write = nullptr;
    FT_ResetDeviceFn ResetDevice = nullptr;
    FT_PurgeFn Purge = nullptr;
    FT_GetQueueStatusFn GetQueueStatus = nullptr;
};

struct Driver {
    std::string path;  // file name handed to dlopen
    void* library = nullptr;
    DriverEntryPoints entry;
    TavrelReadinessFdFn readinessFd = nullptr;    // optional
    TavrelOpenFailureFn openFailure = nullptr;    // optional
    TavrelDeviceListFdFn deviceListFd = nullptr;  // optional
    // Why the last LoadDriver failed, in the loader's words; empty after a success.
    std::string loadError;
};

// 1 when the library opened and all eight names were found; else 0.
int LoadDriver(Driver& driver);
void UnloadDriver(Driver& driver);

// Why an open failed: the library's reason where it gives one, and the open's status.
enum class OpenFailureReason { Unknown, AccessDenied, Busy, Gone, TooManyLines };
struct OpenFailure {
    OpenFailureReason reason = OpenFailureReason::Unknown;
    FT_STATUS status = 0;
    std::string path;  // the device node refused, for AccessDenied
};

// On failure, `failure` (when given) says why.
int OpenBySerial(const Driver& driver, const char* serialNumber, FT_HANDLE* handle,
                 OpenFailure* failure = nullptr);
// Bytes waiting in the receive queue, or -1 when the query fails.
std::int32_t QueueLength(const Driver& driver, FT_HANDLE handle);
// The purge's own status, cut to 8 bits: 0 is success.
std::uint8_t PurgeBuffers(const Driver& driver, FT_HANDLE handle);
int CloseInterface(const Driver& driver, FT_HANDLE handle);
int ReadExact(const Driver& driver, FT_HANDLE handle, void* buffer, std::int32_t count);
int WriteExact(const Driver& driver, FT_HANDLE handle, const void* buffer, std::int32_t count);
// The readiness descriptor of the handle, or -1 when the library offers none.
int ReadinessFd(const Driver& driver, FT_HANDLE handle);
// The descriptor readable when the devices may have changed, or -1 when the library offers none.
int DeviceListFd(const Driver& driver);

}  // namespace tavrel
