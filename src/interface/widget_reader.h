// Reads one widget on a thread of its own during a capture: it runs the framing, stamps each
// message with the tick of its arrival and queues it for the capture loop, which takes the
// queue in batches at its own pace. A full queue stops the reading (the driver's and the
// kernel's buffers hold the bytes) rather than dropping anything.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "interface/dmx_source.h"
#include "interface/driver.h"
#include "interface/framing.h"
#include "platform/tick.h"

namespace tavrel {

// One message as it arrived: a frame's status and slots, or a change, or the widget gone.
struct StampedMessage {
    Delivery kind = Delivery::Nothing;
    std::uint32_t tick = 0;
    std::uint8_t status = 0;
    std::uint16_t slotCount = 0;  // in `levels`
    std::array<std::uint8_t, kLineSlots> levels{};
    SlotChanges changes;
};

class WidgetReader {
  public:
    static constexpr std::size_t kCapacity = 256;  // about six seconds of a full line
    WidgetReader();
    ~WidgetReader();
    WidgetReader(const WidgetReader&) = delete;
    WidgetReader& operator=(const WidgetReader&) = delete;

    // Reads `handle` for messages of `label` into `state` until Stop; the state is the
    // thread's alone meanwhile.
    void Start(const Driver& driver, FT_HANDLE handle, ReceiveState& state, int label,
               TickCounter& ticks);
    void Stop();
    // The oldest message queued, moved into `out`; false when none waits.
    bool Next(StampedMessage& out);
    // Readable when the loop should come soon: the queue half full, the widget gone, or a
    // message after a quiet spell. Read again (rearmed) by Rearm.
    int Fd() const { return wakeFd_; }
    // Empties the descriptor; true when messages wait.
    bool Rearm();

  private:
    void Run(const Driver& driver, FT_HANDLE handle, ReceiveState& state, int label,
             TickCounter& ticks);
    // Queues one message, waiting for room while the thread runs; false once stopped.
    bool Push(const StampedMessage& message);

    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wakeFd_ = -1;  // eventfd: the loop's
    int stopFd_ = -1;  // eventfd: the thread's
    std::mutex mutex_;
    std::condition_variable room_;
    std::vector<StampedMessage> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint32_t lastPushTick_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace tavrel
