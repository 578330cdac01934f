// libtavrel-d2xx-sim: D2XX-compatible simulated DMX USB Pro widgets, and their control API.
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "drivers/common/list_text.h"
#include "drivers/sim/sim_control.h"
#include "drivers/sim/sim_device.h"
#include "interface/d2xx.h"

// Implements the D2XX calls and a control API over one process-wide registry of simulated widgets,
// whose state is used under a single mutex. Most functions enter through Locked, which also builds
// the default devices on first use. Reads and queue queries pump the line so that due bytes are
// queued, then re-arm the device's timer descriptor, which a caller can poll. Bytes written by the
// host are recorded, parsed into messages and answered. A device removed while open moves to a
// second list, where its handle can still be closed but no longer read or written.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace tavrel::sim {

// Popping only advances head_; the consumed bytes stay in front of it until the queue runs empty
// or the prefix is both over 65536 bytes and more than half the buffer. An erase therefore moves
// fewer bytes than it drops: with head_ at 100001 of 200000, it moves 99999.
std::size_t ByteQueue::Pop(std::uint8_t* out, std::size_t count) {
    std::size_t n = std::min(count, Size());
    // With a null `out` the bytes are still consumed, just not copied.
    if (n > 0 && out != nullptr) std::memcpy(out, data_.data() + head_, n);
    head_ += n;
    if (head_ == data_.size()) {
        Clear();
    } else if (head_ > 65536 && head_ * 2 > data_.size()) {
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
        // base_ takes over what the erase removed, so base_ + head_ is the same before and after.
        base_ += head_;
        head_ = 0;
    }
    return n;
}

// Takes one byte at a time and keeps its state between calls, so a message may be split over
// several writes. `out` is assigned only when the closing byte returns true; bytes outside a
// message are skipped.
bool HostParser::Feed(std::uint8_t byte, HostMessage& out) {
    // Widget message: 7E, label, length low, length high, payload, E7.
    switch (state_) {
        case State::Start:
            if (byte == 0x7E) state_ = State::Label;
            return false;
        case State::Label:
            // A fresh message also replaces the one moved out at the end of the previous message.
            current_ = HostMessage{byte, {}};
            state_ = State::LengthLow;
            return false;
        case State::LengthLow:
            length_ = byte;
            state_ = State::LengthHigh;
            return false;
        case State::LengthHigh:
            // Low byte first: 01 then 02 gives 1 + 512 = 513.
            length_ |= std::uint32_t{byte} << 8;
            // An empty payload must skip the Payload state, which compares sizes only after
            // storing a byte and so would never match 0.
            state_ = length_ == 0 ? State::End : State::Payload;
            return false;
        case State::Payload:
            current_.payload.push_back(byte);
            // Only the length ends the payload, so 7E and E7 inside it are plain data.
            if (current_.payload.size() == length_) state_ = State::End;
            return false;
        case State::End:
            // Back to Start before the check, so that the search for the next 7E resumes after a
            // good and a broken message alike.
            state_ = State::Start;
            if (byte != 0xE7) return false;  // a broken message is not recorded
            out = std::move(current_);
            return true;
    }
    return false;
}

namespace {

using enum d2xx::Status;

// TavrelSim_CallCount looks names up here and uses the position as the index into Registry::calls,
// so the order must be that of EntryPoint.
constexpr const char* kEntryPoints[] = {"FT_ListDevices", "FT_OpenEx",     "FT_Close",
                                        "FT_Read",        "FT_Write",      "FT_GetQueueStatus",
                                        "FT_Purge",       "FT_ResetDevice"};
enum EntryPoint {
    kListDevices,
    kOpenEx,
    kClose,
    kRead,
    kWrite,
    kGetQueueStatus,
    kPurge,
    kResetDevice
};
// Catches a name or enumerator added on one side only; it can't catch two entries in a different
// order.
static_assert(std::size(kEntryPoints) == kResetDevice + 1);

// Everything here is guarded by `mutex`. A device is owned by `devices` while plugged in and by
// `unplugged` once removed with its handle still open.
struct Registry {
    std::mutex mutex;
    bool initialised = false;
    std::vector<std::unique_ptr<SimDevice>> devices;    // listing order
    std::vector<std::unique_ptr<SimDevice>> unplugged;  // kept while a handle refers to them
    // Non-owning pointers. They survive a move between the two lists, because moving a unique_ptr
    // leaves the device at its address.
    std::map<std::uintptr_t, SimDevice*> handles;
    // Not rewound by a reset, so a handle from before it is unknown afterwards instead of matching
    // a new device. Starting above 0 keeps 0 free to mean "not open" in openHandle.
    std::uintptr_t nextHandle = 0x1000;
    // Countdowns of calls still to fail: 2 makes the next two fail and the third behave normally.
    std::uint32_t failListings = 0;
    std::uint32_t failOpens = 0;
    // What TavrelOpenFailure says of the last open, and of the opens failed on purpose.
    int lastOpenReason = TAVREL_OPEN_NO_REASON;
    std::string lastOpenPath;
    int failOpensReason = TAVREL_OPEN_NO_REASON;
    std::string failOpensPath;
    // Readable from a plug or unplug until the next count listing; made at the first ask.
    int plugFd = -1;
    ~Registry() {
        if (plugFd >= 0) close(plugFd);
    }
    // Calls per entry point, in kEntryPoints' order: counted on every call, so without a string.
    std::array<std::uint32_t, std::size(kEntryPoints)> calls{};
};

// The registry is constructed at the first call and holds no devices until Locked or
// TavrelSim_Reset fills it.
Registry& SimulatedWidgets() {
    static Registry registry;
    return registry;
}

// Unset and unrecognised values both give real-time pacing. It is read for each device added, not
// once per process.
int PacingFromEnv() {
    const char* value = std::getenv("TAVREL_SIM_PACING");
    if (value == nullptr) return TAVREL_SIM_PACING_REALTIME;
    if (std::strcmp(value, "none") == 0) return TAVREL_SIM_PACING_NONE;
    if (std::strcmp(value, "fast") == 0) return TAVREL_SIM_PACING_AS_FAST_AS_READ;
    return TAVREL_SIM_PACING_REALTIME;
}

void AddLocked(Registry& r, const char* serial, const char* description) {
    auto device = std::make_unique<SimDevice>();
    device->serialNumber = serial;
    device->description = description;
    device->pacing = PacingFromEnv();
    ConfigureFromEnvironment(*device);
    ConfigureLine(*device);
    r.devices.push_back(std::move(device));
}

void DisarmReady(SimDevice& d);

// A widget came or went: the device list's descriptor becomes readable.
void NotePlug(Registry& r) {
    // Until TavrelDeviceListFd has been called there is no descriptor to signal.
    if (r.plugFd < 0) return;
    // An eventfd takes an 8-byte value and adds it to its counter, so several plugs before a count
    // listing are cleared by one read.
    const std::uint64_t one = 1;
    (void)!write(r.plugFd, &one, sizeof one);
}

// The caller holds the mutex. Handles go first because they point into the devices destroyed
// below. plugFd is kept, so a descriptor already being polled stays usable across a reset.
void ResetLocked(Registry& r) {
    for (auto& [id, device] : r.handles) {
        if (device->readyFd >= 0) close(device->readyFd);
        device->readyFd = -1;
    }
    r.handles.clear();
    for (auto& d : r.devices) DestroyLine(*d);
    for (auto& d : r.unplugged) DestroyLine(*d);
    r.devices.clear();
    r.unplugged.clear();
    r.failListings = 0;
    r.failOpens = 0;
    r.lastOpenReason = r.failOpensReason = TAVREL_OPEN_NO_REASON;
    r.lastOpenPath.clear();
    r.failOpensPath.clear();
    r.calls.fill(0);
    int count = 2;
    // A value that isn't a number reads as 0 and gives no devices; 100 is cut to 64.
    if (const char* value = std::getenv("TAVREL_SIM_DEVICES"))
        count = std::clamp(std::atoi(value), 0, 64);
    for (int i = 1; i <= count; ++i) {
        // Three letters and five digits, TAV00001 for the first, take 9 bytes with the terminator.
        char serial[16];
        std::snprintf(serial, sizeof serial, "TAV%05d", i);
        AddLocked(r, serial, "DMX USB PRO");
    }
    r.initialised = true;
}

// The lock is the caller's, so the returned reference may be used until that lock goes out of
// scope. The mutex isn't recursive: code that already holds it must not call this or an exported
// function that locks.
Registry& Locked(std::unique_lock<std::mutex>& lock) {
    Registry& r = SimulatedWidgets();
    lock = std::unique_lock<std::mutex>(r.mutex);
    if (!r.initialised) ResetLocked(r);
    return r;
}

// Searches plugged-in devices only. A serial number can therefore be added again while a handle to
// its removed predecessor is still open.
SimDevice* FindBySerial(Registry& r, const char* serial) {
    if (serial == nullptr) return nullptr;
    for (auto& d : r.devices)
        if (d->serialNumber == serial) return d.get();
    return nullptr;
}

// Takes a plugged widget out: a held one's handles fail from now on.
void UnplugLocked(Registry& r, std::vector<std::unique_ptr<SimDevice>>::iterator it) {
    (*it)->present = false;
    DisarmReady(**it);
    if ((*it)->openHandle != 0) {
        r.unplugged.push_back(std::move(*it));
    } else {
        DestroyLine(**it);
    }
    r.devices.erase(it);
    NotePlug(r);
}

// The device behind a handle, or null when the handle is 0, closed or its device is gone
// (pulled out now if its time to go has come).
SimDevice* FromHandle(Registry& r, FT_HANDLE handle) {
    auto it = r.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == r.handles.end() || !it->second->present) return nullptr;
    SimDevice* d = it->second;
    if (d->unplugAt >= 0 && MonotonicNanos() >= d->unplugAt) {
        auto plugged = std::find_if(r.devices.begin(), r.devices.end(),
                                    [d](const auto& device) { return device.get() == d; });
        if (plugged != r.devices.end()) UnplugLocked(r, plugged);
        return nullptr;
    }
    return d;
}

// Sets the timer to expire at `deadline` (monotonic nanoseconds; 0: at once) or disarms it (-1).
// Setting it also clears an expiry not yet read.
void Arm(SimDevice& d, std::int64_t deadline) {
    // An all-zero timer disarms, which is what -1 leaves here. Deadline 0 is raised to 1 ns for
    // that reason: as an absolute time it is long past, so it expires at once. A deadline of
    // 2500000000 splits into 2 s and 500000000 ns.
    itimerspec timer{};
    if (deadline >= 0) {
        std::int64_t at = std::max<std::int64_t>(deadline, 1);
        timer.it_value.tv_sec = static_cast<time_t>(at / 1000000000);
        timer.it_value.tv_nsec = static_cast<long>(at % 1000000000);
    }
    timerfd_settime(d.readyFd, TFD_TIMER_ABSTIME, &timer, nullptr);
    // Keeps the deadline as asked for, 0 and not 1, since RefreshReady compares it with the next
    // one wanted.
    d.armedDeadline = deadline;
}

// Stops wake-ups for a removed device but leaves its descriptor open; FT_Close or a reset closes
// it.
void DisarmReady(SimDevice& d) {
    if (d.readyFd < 0) return;
    Arm(d, -1);
}

// Keeps the readiness descriptor readable exactly while bytes wait or a frame is due. The timer
// is set again only when that changes: a system call on every D2XX call would cost more than
// everything else an idle capture does.
void RefreshReady(SimDevice& d) {
    if (d.readyFd < 0) return;
    // -1: nothing to wait for; 0: readable now; otherwise the absolute time of the next frame.
    // Waiting bytes take precedence over a frame still to come.
    std::int64_t want = -1;
    if (!d.rx.Empty()) {
        want = 0;
    } else if (std::int64_t nanos = NanosUntilNextFrame(d); nanos >= 0) {
        // Made absolute so that it can be compared with the deadline armed by an earlier call.
        want = nanos == 0 ? 0 : MonotonicNanos() + nanos;
    }
    constexpr std::int64_t kSameDeadline = 10000;  // clock readings a few instructions apart
    // Near-equality counts only between two real times, never against 0 or -1. With 5000000000
    // armed and 5000004000 wanted, the 4000 ns difference leaves the timer alone.
    bool same = want == d.armedDeadline || (want > 0 && d.armedDeadline > 0 &&
                                            std::llabs(want - d.armedDeadline) < kSameDeadline);
    // An expiry that has passed keeps the descriptor readable until the timer is set again.
    if (!same && want == 0 && d.armedDeadline > 0 && d.armedDeadline <= MonotonicNanos())
        same = true;
    if (!same) Arm(d, want);
}

void Count(Registry& r, EntryPoint entry) {
    ++r.calls[entry];
}

}  // namespace
}  // namespace tavrel::sim

using namespace tavrel::sim;

// ---- D2XX-compatible entry points ----

SIM_EXPORT FT_STATUS FT_ListDevices(void* arg1, void* arg2, std::uint32_t flags) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    Count(r, kListDevices);
    // Comes before the arguments are looked at, so a call with bad flags uses up a planned failure
    // too.
    if (r.failListings > 0) {
        --r.failListings;
        return kOtherError;
    }
    if (flags == kListNumberOnly) {
        if (arg1 == nullptr) return kInvalidParameter;
        *static_cast<std::uint32_t*>(arg1) = static_cast<std::uint32_t>(r.devices.size());
        // Reading zeroes the eventfd counter. The count was taken under the same lock, so a later
        // plug makes the descriptor readable again and isn't lost.
        if (r.plugFd >= 0) {
            std::uint64_t seen = 0;
            (void)!read(r.plugFd, &seen, sizeof seen);
        }
        return kOk;
    }
    if (flags == kListByIndexSerial || flags == kListByIndexDescription) {
        // For these flags arg1 is the index itself, not a pointer to it.
        std::uintptr_t index = reinterpret_cast<std::uintptr_t>(arg1);
        if (arg2 == nullptr || index >= r.devices.size()) return kDeviceNotFound;
        const SimDevice& d = *r.devices[index];
        tavrel::drivers::CopyText(flags == kListByIndexSerial ? d.serialNumber : d.description,
                                  arg2);
        return kOk;
    }
    return kInvalidParameter;
}

SIM_EXPORT FT_STATUS FT_OpenEx(void* arg, std::uint32_t flags, FT_HANDLE* handle) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    Count(r, kOpenEx);
    // Cleared ahead of every check, so TavrelOpenFailure never reports the reason of an earlier
    // open.
    r.lastOpenReason = TAVREL_OPEN_NO_REASON;
    r.lastOpenPath.clear();
    if (handle == nullptr || flags != kOpenBySerialNumber) return kInvalidParameter;
    // Planned failures come before the lookup and so hit unknown serial numbers as well.
    if (r.failOpens > 0) {
        --r.failOpens;
        r.lastOpenReason = r.failOpensReason;
        r.lastOpenPath = r.failOpensPath;
        return kDeviceNotOpened;
    }
    SimDevice* d = FindBySerial(r, static_cast<const char*>(arg));
    if (d == nullptr) {
        r.lastOpenReason = TAVREL_OPEN_GONE;
        return kDeviceNotFound;
    }
    if (d->openHandle != 0) {  // held already
        r.lastOpenReason = TAVREL_OPEN_BUSY;
        return kDeviceNotOpened;
    }
    d->openHandle = r.nextHandle++;
    r.handles[d->openHandle] = d;
    // Bytes injected while the device was closed are dropped here; inject after opening to have
    // them read.
    d->rx.Clear();
    d->readyFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // A new timer starts disarmed. A deadline left from the previous handle could look unchanged
    // to RefreshReady, which would then never arm this one.
    d->armedDeadline = -1;
    // Restart first, so that the readiness deadline is worked out from the restarted line.
    RestartLine(*d);
    RefreshReady(*d);
    *handle = reinterpret_cast<FT_HANDLE>(d->openHandle);
    return kOk;
}

SIM_EXPORT FT_STATUS FT_Close(FT_HANDLE handle) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    Count(r, kClose);
    // Looks in the map directly instead of through FromHandle, which refuses removed devices:
    // their handles must still be closable.
    auto it = r.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == r.handles.end()) return kInvalidHandle;
    SimDevice* d = it->second;
    r.handles.erase(it);
    d->openHandle = 0;
    if (d->readyFd >= 0) close(d->readyFd);
    d->readyFd = -1;
    d->rx.Clear();
    // A removed device ends with its last handle, so `d` must not be used after this. A plugged-in
    // one isn't in this list and can be opened again.
    std::erase_if(r.unplugged, [d](const std::unique_ptr<SimDevice>& u) {
        if (u.get() != d) return false;
        DestroyLine(*u);
        return true;
    });
    return kOk;
}

SIM_EXPORT FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t count,
                             std::uint32_t* moved) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    Count(r, kRead);
    // Set before the checks, so a failed call reports 0 bytes.
    if (moved != nullptr) *moved = 0;
    SimDevice* d = FromHandle(r, handle);
    if (d == nullptr) return kInvalidHandle;
    if (moved == nullptr || (buffer == nullptr && count > 0)) return kInvalidParameter;
    // Queues the bytes that have come due; without it a read would return only what earlier calls
    // had queued.
    PumpLine(*d);
    // A cap of 0 means none. With a cap of 64, a read of 4096 returns at most 64 and the rest
    // stays queued, keeping the descriptor readable.
    std::uint32_t want = d->readCap > 0 ? std::min(count, d->readCap) : count;
    *moved = static_cast<std::uint32_t>(d->rx.Pop(static_cast<std::uint8_t*>(buffer), want));
    RefreshReady(*d);
    return kOk;
}

SIM_EXPORT FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, std::uint32_t count,
                              std::uint32_t* moved) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    Count(r, kWrite);
    if (moved != nullptr) *moved = 0;
    SimDevice* d = FromHandle(r, handle);
    if (d == nullptr) return kInvalidHandle;
    if (moved == nullptr || (buffer == nullptr && count > 0)) return kInvalidParameter;
    // With the countdown at 3, two writes pass and the third fails before anything is recorded or
    // parsed; at 0 it is off. Writes refused above don't count.
    if (d->failWriteCountdown > 0 && --d->failWriteCountdown == 0) return kIoError;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Records the raw bytes, including those that never form a complete message.
    d->hostBytes.insert(d->hostBytes.end(), bytes, bytes + count);
    HostMessage message;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!d->parser.Feed(bytes[i], message)) continue;
        // Label 8, one byte: 0 sends every frame, 1 only changes.
        if (message.label == 8 && message.payload.size() == 1 && message.payload[0] <= 1) {
            d->mode = message.payload[0];
            LineModeChanged(*d);
        }
        // Must come before the move below, which empties the message.
        AnswerHostMessage(*d, message);
        d->hostMessages.push_back(std::move(message));
    }
    *moved = count;
    RefreshReady(*d);
    return kOk;
}

SIM_EXPORT FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    Count(r, kPurge);
    SimDevice* d = FromHandle(r, handle);
    if (d == nullptr) return kInvalidHandle;
    // Only bit 0 discards received bytes; with other bits alone the queue and the line stay as
    // they are.
    if (mask & 1u) {
        d->rx.Clear();
        RestartLine(*d);
    }
    RefreshReady(*d);
    return kOk;
}

SIM_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* queued) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    Count(r, kGetQueueStatus);
    SimDevice* d = FromHandle(r, handle);
    if (d == nullptr) return kInvalidHandle;
    if (queued == nullptr) return kInvalidParameter;
    // Pumped first so that the count includes bytes due by now, as a read at this moment would see
    // them.
    PumpLine(*d);
    RefreshReady(*d);
    *queued = static_cast<std::uint32_t>(std::min<std::size_t>(d->rx.Size(), 0xffffffffu));
    return kOk;
}

SIM_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    Count(r, kResetDevice);
    // Checks the handle and nothing more: queue, mode and line keep their state.
    return FromHandle(r, handle) != nullptr ? kOk : kInvalidHandle;
}

// The descriptor remains the simulator's: FT_Close closes it, so the caller must stop polling it
// by then. Gives -1 once the device is unplugged.
SIM_EXPORT int TavrelReadinessFd(FT_HANDLE handle) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    SimDevice* d = FromHandle(r, handle);
    return d != nullptr ? d->readyFd : -1;
}

SIM_EXPORT int TavrelDeviceListFd(void) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    // Created once and then shared by all callers. Plugs from before the first call aren't
    // signalled.
    if (r.plugFd < 0) r.plugFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return r.plugFd;
}

#ifndef TAVREL_SIM_WITHOUT_OPEN_FAILURE
SIM_EXPORT int TavrelOpenFailure(char* path, std::uint32_t size) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    // A long path is cut to fit with its terminator: size 4 keeps 3 characters. The reason is
    // returned even without a buffer.
    if (path != nullptr && size > 0) {
        const std::size_t n = std::min<std::size_t>(r.lastOpenPath.size(), size - 1);
        std::memcpy(path, r.lastOpenPath.data(), n);
        path[n] = '\0';
    }
    return r.lastOpenReason;
}
#endif

// ---- control API ----

SIM_EXPORT void TavrelSim_Reset(void) {
    // Takes the mutex itself, since Locked would on first use build the devices only for them to
    // be reset at once.
    std::unique_lock<std::mutex> lock(SimulatedWidgets().mutex);
    ResetLocked(SimulatedWidgets());
    NotePlug(SimulatedWidgets());
}

SIM_EXPORT void TavrelSim_RemoveAll(void) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    for (auto& d : r.devices) {
        // From here FromHandle treats the handle as invalid, though it can still be closed.
        d->present = false;
        DisarmReady(*d);
        if (d->openHandle != 0) r.unplugged.push_back(std::move(d));
    }
    r.devices.clear();
    NotePlug(r);
}

SIM_EXPORT int TavrelSim_AddDevice(const char* serialNumber, const char* description) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    if (serialNumber == nullptr || FindBySerial(r, serialNumber) != nullptr) return -1;
    AddLocked(r, serialNumber, description != nullptr ? description : "");
    NotePlug(r);
    return 0;
}

SIM_EXPORT int TavrelSim_RemoveDevice(const char* serialNumber) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    for (auto it = r.devices.begin(); it != r.devices.end(); ++it) {
        if ((*it)->serialNumber != serialNumber) continue;
        UnplugLocked(r, it);
        return 0;
    }
    return -1;
}

SIM_EXPORT int TavrelSim_Inject(const char* serialNumber, const void* bytes, uint32_t count) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    SimDevice* d = FindBySerial(r, serialNumber);
    if (d == nullptr) return -1;
    // Bypasses the line and goes straight to the receive queue, behind any bytes already waiting;
    // the refresh then wakes a poller if the device is open.
    d->rx.Append(static_cast<const std::uint8_t*>(bytes), count);
    RefreshReady(*d);
    return 0;
}

SIM_EXPORT int64_t TavrelSim_QueueLength(const char* serialNumber) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    SimDevice* d = FindBySerial(r, serialNumber);
    if (d == nullptr) return -1;
    // A closed device isn't pumped; its length is just what the queue holds.
    if (d->openHandle != 0) {
        PumpLine(*d);
        RefreshReady(*d);
    }
    return static_cast<int64_t>(d->rx.Size());
}

SIM_EXPORT void TavrelSim_SetReadCap(const char* serialNumber, uint32_t maxBytes) {
    std::unique_lock<std::mutex> lock;
    if (SimDevice* d = FindBySerial(Locked(lock), serialNumber)) d->readCap = maxBytes;
}

// 1 fails the next write, 0 cancels a planned failure.
SIM_EXPORT void TavrelSim_FailWrite(const char* serialNumber, uint32_t nth) {
    std::unique_lock<std::mutex> lock;
    if (SimDevice* d = FindBySerial(Locked(lock), serialNumber)) d->failWriteCountdown = nth;
}

SIM_EXPORT void TavrelSim_FailListings(uint32_t count) {
    std::unique_lock<std::mutex> lock;
    Locked(lock).failListings = count;
}

SIM_EXPORT void TavrelSim_FailOpens(uint32_t count) {
    std::unique_lock<std::mutex> lock;
    Locked(lock).failOpens = count;
}

// Sets only what planned failures will report; TavrelSim_FailOpens decides how many there are.
SIM_EXPORT void TavrelSim_SetOpenFailure(int reason, const char* path) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    r.failOpensReason = reason;
    r.failOpensPath = path != nullptr ? path : "";
}

SIM_EXPORT uint32_t TavrelSim_HostBytes(const char* serialNumber, void* out, uint32_t maxBytes) {
    std::unique_lock<std::mutex> lock;
    SimDevice* d = FindBySerial(Locked(lock), serialNumber);
    if (d == nullptr) return 0;
    // Copies from the start of the record and leaves it in place, so a repeated call returns the
    // same bytes.
    auto n = static_cast<uint32_t>(std::min<std::size_t>(d->hostBytes.size(), maxBytes));
    if (n > 0) std::memcpy(out, d->hostBytes.data(), n);
    return n;
}

SIM_EXPORT uint32_t TavrelSim_HostMessageCount(const char* serialNumber) {
    std::unique_lock<std::mutex> lock;
    SimDevice* d = FindBySerial(Locked(lock), serialNumber);
    return d != nullptr ? static_cast<uint32_t>(d->hostMessages.size()) : 0;
}

SIM_EXPORT int32_t TavrelSim_HostMessage(const char* serialNumber, uint32_t index, uint8_t* label,
                                         void* payload, uint32_t maxBytes) {
    std::unique_lock<std::mutex> lock;
    SimDevice* d = FindBySerial(Locked(lock), serialNumber);
    if (d == nullptr || index >= d->hostMessages.size()) return -1;
    const HostMessage& m = d->hostMessages[index];
    if (label != nullptr) *label = m.label;
    std::size_t n = std::min<std::size_t>(m.payload.size(), maxBytes);
    if (n > 0 && payload != nullptr) std::memcpy(payload, m.payload.data(), n);
    // The full payload length, even when less was copied: a 10-byte payload with maxBytes 4 copies
    // 4 and returns 10.
    return static_cast<int32_t>(m.payload.size());
}

SIM_EXPORT void TavrelSim_ClearHostRecord(const char* serialNumber) {
    std::unique_lock<std::mutex> lock;
    if (SimDevice* d = FindBySerial(Locked(lock), serialNumber)) {
        // The parser isn't reset, so a message half received at this point can still complete and
        // be recorded.
        d->hostBytes.clear();
        d->hostMessages.clear();
    }
}

SIM_EXPORT int TavrelSim_Mode(const char* serialNumber) {
    std::unique_lock<std::mutex> lock;
    SimDevice* d = FindBySerial(Locked(lock), serialNumber);
    return d != nullptr ? d->mode : -1;
}

// Counts D2XX entry points only; other names give 0. The count includes calls that failed.
SIM_EXPORT uint32_t TavrelSim_CallCount(const char* entryPoint) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    if (entryPoint == nullptr) return 0;
    for (std::size_t i = 0; i < std::size(kEntryPoints); ++i)
        if (std::strcmp(entryPoint, kEntryPoints[i]) == 0) return r.calls[i];
    return 0;
}

namespace {
// Applies a setting to one plugged-in device, or to all when the serial number is null. `fn` runs
// with the mutex held, so it must not call exported functions. The line is reconfigured before the
// refresh, so that the deadline follows the new setting.
template <typename Fn>
void ForDevices(const char* serialNumber, Fn&& fn) {
    std::unique_lock<std::mutex> lock;
    Registry& r = Locked(lock);
    for (auto& d : r.devices) {
        if (serialNumber != nullptr && d->serialNumber != serialNumber) continue;
        fn(*d);
        ConfigureLine(*d);
        RefreshReady(*d);
    }
}
}  // namespace

SIM_EXPORT void TavrelSim_SetPacing(const char* serialNumber, int pacing) {
    ForDevices(serialNumber, [pacing](SimDevice& d) { d.pacing = pacing; });
}

SIM_EXPORT void TavrelSim_SetSource(const char* serialNumber, int source) {
    ForDevices(serialNumber, [source](SimDevice& d) { d.source = source; });
}

SIM_EXPORT int TavrelSim_SetSourceFile(const char* serialNumber, const char* path) {
    // Checked before any device is touched, so a missing or unreadable file leaves the current
    // source in place.
    if (path == nullptr || access(path, R_OK) != 0) return -1;
    ForDevices(serialNumber, [path](SimDevice& d) {
        d.source = TAVREL_SIM_SOURCE_FILE;
        d.sourceFile = path;
    });
    return 0;
}

SIM_EXPORT void TavrelSim_SetFrameRate(const char* serialNumber, double framesPerSecond) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(framesPerSecond > 0.0)) return;
    ForDevices(serialNumber, [framesPerSecond](SimDevice& d) { d.frameRate = framesPerSecond; });
}

SIM_EXPORT void TavrelSim_SetIdentityReplies(const char* serialNumber, int answer) {
    ForDevices(serialNumber, [answer](SimDevice& d) { d.identityReplies = answer != 0; });
}

// Reads the counter without pumping, so frames that have come due since the last pump aren't in it
// yet.
SIM_EXPORT uint64_t TavrelSim_FramesSent(const char* serialNumber) {
    std::unique_lock<std::mutex> lock;
    SimDevice* d = FindBySerial(Locked(lock), serialNumber);
    return d != nullptr ? d->framesSent : 0;
}

SIM_EXPORT uint64_t TavrelSim_MessagesSent(const char* serialNumber) {
    std::unique_lock<std::mutex> lock;
    SimDevice* d = FindBySerial(Locked(lock), serialNumber);
    return d != nullptr ? d->messagesSent : 0;
}
