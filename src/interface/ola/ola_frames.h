// The hand-over of one universe's frames from libola's thread to the capture loop: a bounded
// queue whose descriptor is readable while the loss of the source or at least a wake mark of
// frames waits, so that a consumer that looks at its own pace is not woken once a frame. A full
// queue drops the newest frame and counts it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tavrel {

inline constexpr std::size_t kOlaMaxSlots = 512;

// One frame of a universe as olad delivered it: start code 0, then `length` channels.
struct OlaFrame {
    std::uint32_t universe = 0;
    std::uint8_t priority = 0;  // olad's merge priority of the frame, 0 to 200
    std::uint16_t length = 0;   // channels the frame carried, 0 to 512
    std::uint32_t tick = 0;     // the tick counter's reading when libola handed it over
    std::array<std::uint8_t, kOlaMaxSlots> levels{};
};

class OlaFrameQueue {
  public:
    // About six seconds of a universe at 44 frames a second.
    static constexpr std::size_t kDefaultCapacity = 256;
    explicit OlaFrameQueue(std::size_t capacity = kDefaultCapacity);
    ~OlaFrameQueue();
    OlaFrameQueue(const OlaFrameQueue&) = delete;
    OlaFrameQueue& operator=(const OlaFrameQueue&) = delete;

    // From libola's thread. `length` is cut at 512 channels. False when the queue was full.
    bool Push(std::uint32_t universe, std::uint8_t priority, std::uint32_t tick,
              const std::uint8_t* data, std::size_t length);
    // The source went away: said once to the consumer, after the frames that came before it.
    void MarkLost();

    // From the capture loop. False when no frame waits.
    bool Pop(OlaFrame& frame);
    // True once when the loss marked before is reached; the queue's frames come first.
    bool TakeLost();
    // Empties the queue and forgets a loss, for a new capture or connection.
    void Clear();
    // Empties the queue for a new capture: a loss marked since the last Clear is said again, as
    // the source is gone still.
    void Restart();
    // The frames that make the descriptor readable, 1 (every frame) to the capacity.
    void SetWakeMark(std::size_t frames);
    std::size_t Waiting() const;

    // Readable while a loss or the wake mark's frames wait; -1 when the system gave no eventfd.
    int Descriptor() const { return fd_; }
    // Frames dropped because the consumer fell behind, since the last Clear.
    std::uint64_t Overflows() const;
    std::size_t Capacity() const { return frames_.size(); }

  private:
    void SignalLocked();
    void SettleLocked();  // drains the descriptor once less than the mark waits
    mutable std::mutex mutex_;
    std::vector<OlaFrame> frames_;  // a ring of `Capacity()` frames
    std::size_t head_ = 0;          // the oldest frame
    std::size_t count_ = 0;
    std::size_t wakeMark_ = 1;
    std::uint64_t overflows_ = 0;
    bool lost_ = false;  // a loss yet to be said
    bool gone_ = false;  // a loss marked since the last Clear
    int fd_ = -1;
};

}  // namespace tavrel
