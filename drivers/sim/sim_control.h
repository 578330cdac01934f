// Control API of the simulated DMX USB Pro library, beyond the D2XX-compatible entry points:
// tests and benchmarks use it to plug and unplug widgets, feed bytes, inject faults and read
// back what the host wrote. All functions are safe to call at any time.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Pacing of the generated DMX line.
enum {
    TAVREL_SIM_PACING_NONE = 0,            // nothing is generated; only injected bytes arrive
    TAVREL_SIM_PACING_REALTIME = 1,        // frames at the source's rate by the clock (default)
    TAVREL_SIM_PACING_AS_FAST_AS_READ = 2  // a new frame whenever the receive queue runs dry
};

// Sources of the generated line.
enum {
    TAVREL_SIM_SOURCE_NONE = 0,
    TAVREL_SIM_SOURCE_LIGHT_SHOW = 1,  // built-in show on 512 slots, about 44 frames/s
    TAVREL_SIM_SOURCE_FILE = 2,        // recorded frames from a file (see TavrelSim_SetSourceFile)
    TAVREL_SIM_SOURCE_FULL_FRAMES = 3  // every slot changes every frame (benchmarks)
};

// Back to the start state: two widgets, light show, real-time pacing, no faults.
void TavrelSim_Reset(void);
// No widgets at all.
void TavrelSim_RemoveAll(void);
// Plugs in a widget; returns 0, or -1 when the serial number is already present.
int TavrelSim_AddDevice(const char* serialNumber, const char* description);
// Unplugs a widget: its handles fail from now on. Returns 0, or -1 when unknown.
int TavrelSim_RemoveDevice(const char* serialNumber);

// Appends bytes to a widget's receive queue. Returns 0, or -1 when unknown.
int TavrelSim_Inject(const char* serialNumber, const void* bytes, uint32_t count);
// Bytes in a widget's receive queue (after generating what is due), or -1.
int64_t TavrelSim_QueueLength(const char* serialNumber);

// At most `maxBytes` move per read (0: no cap).
void TavrelSim_SetReadCap(const char* serialNumber, uint32_t maxBytes);
// The n-th write from now (1 = the next one) fails with nothing written; 0 cancels.
void TavrelSim_FailWrite(const char* serialNumber, uint32_t nth);
// The next `count` listing calls (any form) fail.
void TavrelSim_FailListings(uint32_t count);
// The next `count` opens fail.
void TavrelSim_FailOpens(uint32_t count);
// The reason TavrelOpenFailure gives for those opens (TAVREL_OPEN_* of the D2XX declarations)
// and, for a refused permission, the device node's path; none by default.
void TavrelSim_SetOpenFailure(int reason, const char* path);

// Everything the host wrote to a widget since it was added or last cleared.
uint32_t TavrelSim_HostBytes(const char* serialNumber, void* out, uint32_t maxBytes);
// Complete widget messages parsed from what the host wrote.
uint32_t TavrelSim_HostMessageCount(const char* serialNumber);
// Label and payload of message `index`; returns the payload length, or -1.
int32_t TavrelSim_HostMessage(const char* serialNumber, uint32_t index, uint8_t* label,
                              void* payload, uint32_t maxBytes);
void TavrelSim_ClearHostRecord(const char* serialNumber);
// Mode set by the host with label 8: 0 every frame, 1 changes only.
int TavrelSim_Mode(const char* serialNumber);
// Number of D2XX calls of each kind made so far (for tests of what the program calls).
uint32_t TavrelSim_CallCount(const char* entryPoint);

// The generated line.
void TavrelSim_SetPacing(const char* serialNumber, int pacing);  // null: every widget
void TavrelSim_SetSource(const char* serialNumber, int source);  // null: every widget
// Frames of a file: each record is 2 bytes little-endian slot count n (1..513), then n bytes
// (start code first). Returns 0, or -1 when the file cannot be read.
int TavrelSim_SetSourceFile(const char* serialNumber, const char* path);
// Frames per second of the real-time pacing (default 44).
void TavrelSim_SetFrameRate(const char* serialNumber, double framesPerSecond);
// Whether a widget answers the serial-number (label 10) and parameters (label 3) requests with
// its serial digits in BCD and firmware 1.44 (default: it does). Null: every widget.
void TavrelSim_SetIdentityReplies(const char* serialNumber, int answer);
// DMX frames generated and queued so far, and messages queued for them.
uint64_t TavrelSim_FramesSent(const char* serialNumber);
uint64_t TavrelSim_MessagesSent(const char* serialNumber);

#ifdef __cplusplus
}
#endif
