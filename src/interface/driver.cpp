#include "interface/driver.h"

#include <dlfcn.h>

namespace tavrel {

namespace {
template <typename Fn>
void Resolve(void* library, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(dlsym(library, name));
}
}  // namespace

int LoadDriver(Driver& driver) {
    driver.entry = {};
    driver.readinessFd = nullptr;
    driver.library = dlopen(driver.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (driver.library == nullptr) return 0;
    DriverEntryPoints& e = driver.entry;
    // Every name is looked up, even after a miss.
    Resolve(driver.library, "FT_ListDevices", e.ListDevices);
    Resolve(driver.library, "FT_OpenEx", e.OpenEx);
    Resolve(driver.library, "FT_Close", e.Close);
    Resolve(driver.library, "FT_Read", e.Read);
    Resolve(driver.library, "FT_Write", e.Write);
    Resolve(driver.library, "FT_ResetDevice", e.ResetDevice);
    Resolve(driver.library, "FT_Purge", e.Purge);
    Resolve(driver.library, "FT_GetQueueStatus", e.GetQueueStatus);
    Resolve(driver.library, TAVREL_READINESS_FD_NAME, driver.readinessFd);
    bool complete = e.ListDevices && e.OpenEx && e.Close && e.Read && e.Write && e.ResetDevice &&
                    e.Purge && e.GetQueueStatus;
    return complete ? 1 : 0;
}

void UnloadDriver(Driver& driver) {
    if (driver.library != nullptr) dlclose(driver.library);
    driver.library = nullptr;
    driver.entry = {};
    driver.readinessFd = nullptr;
}

int OpenBySerial(const Driver& driver, const char* serialNumber, FT_HANDLE* handle) {
    // The driver writes the handle straight into the caller's location.
    FT_STATUS status =
        driver.entry.OpenEx(const_cast<char*>(serialNumber), kOpenBySerialNumber, handle);
    return status == 0 ? 1 : 0;
}

std::int32_t QueueLength(const Driver& driver, FT_HANDLE handle) {
    std::uint32_t queued = 0;
    if (driver.entry.GetQueueStatus(handle, &queued) != 0) return -1;
    return queued > 0x7fffffffu ? 0x7fffffff : static_cast<std::int32_t>(queued);
}

std::uint8_t PurgeBuffers(const Driver& driver, FT_HANDLE handle) {
    FT_STATUS status = driver.entry.Purge(handle, kPurgeRxTx);
    // Cut to 8 bits, a failing status such as 256 would read as success.
    if (status != 0 && (status & 0xffu) == 0) return 0xff;
    return static_cast<std::uint8_t>(status);
}

int CloseInterface(const Driver& driver, FT_HANDLE handle) {
    return driver.entry.Close(handle) == 0 ? 1 : 0;
}

int ReadExact(const Driver& driver, FT_HANDLE handle, void* buffer, std::int32_t count) {
    if (count < 0) return 0;
    std::uint32_t moved = 0;
    FT_STATUS status = driver.entry.Read(handle, buffer, static_cast<std::uint32_t>(count), &moved);
    return status == 0 && moved == static_cast<std::uint32_t>(count) ? 1 : 0;
}

int WriteExact(const Driver& driver, FT_HANDLE handle, const void* buffer, std::int32_t count) {
    if (count < 0) return 0;
    std::uint32_t moved = 0;
    FT_STATUS status = driver.entry.Write(handle, const_cast<void*>(buffer),
                                          static_cast<std::uint32_t>(count), &moved);
    return status == 0 && moved == static_cast<std::uint32_t>(count) ? 1 : 0;
}

int ReadinessFd(const Driver& driver, FT_HANDLE handle) {
    if (driver.readinessFd == nullptr || handle == nullptr) return -1;
    return driver.readinessFd(handle);
}

}  // namespace tavrel
