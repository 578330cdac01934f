// A D2XX-compatible library with one entry point left out (TAVREL_OMIT names it), used to test
// that binding refuses an incomplete library. The entry points here do nothing.
#include "interface/d2xx.h"

#define STUB(name, ...)                                                             \
    extern "C" __attribute__((visibility("default"))) FT_STATUS name(__VA_ARGS__) { \
        return 1;                                                                   \
    }

#define OMIT_FT_ListDevices 1
#define OMIT_FT_OpenEx 2
#define OMIT_FT_Close 3
#define OMIT_FT_Read 4
#define OMIT_FT_Write 5
#define OMIT_FT_ResetDevice 6
#define OMIT_FT_Purge 7
#define OMIT_FT_GetQueueStatus 8

#if TAVREL_OMIT != OMIT_FT_ListDevices
STUB(FT_ListDevices, void*, void*, std::uint32_t)
#endif
#if TAVREL_OMIT != OMIT_FT_OpenEx
STUB(FT_OpenEx, void*, std::uint32_t, FT_HANDLE*)
#endif
#if TAVREL_OMIT != OMIT_FT_Close
STUB(FT_Close, FT_HANDLE)
#endif
#if TAVREL_OMIT != OMIT_FT_Read
STUB(FT_Read, FT_HANDLE, void*, std::uint32_t, std::uint32_t*)
#endif
#if TAVREL_OMIT != OMIT_FT_Write
STUB(FT_Write, FT_HANDLE, void*, std::uint32_t, std::uint32_t*)
#endif
#if TAVREL_OMIT != OMIT_FT_ResetDevice
STUB(FT_ResetDevice, FT_HANDLE)
#endif
#if TAVREL_OMIT != OMIT_FT_Purge
STUB(FT_Purge, FT_HANDLE, std::uint32_t)
#endif
#if TAVREL_OMIT != OMIT_FT_GetQueueStatus
STUB(FT_GetQueueStatus, FT_HANDLE, std::uint32_t*)
#endif
