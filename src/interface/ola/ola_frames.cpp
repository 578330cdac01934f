// The bounded queue between libola's thread and the capture loop.
#include "interface/ola/ola_frames.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tavrel {

// At least one slot, since the ring arithmetic takes remainders by `frames_.size()`.
OlaFrameQueue::OlaFrameQueue(std::size_t capacity)
    : frames_(std::max<std::size_t>(capacity, 1)), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

OlaFrameQueue::~OlaFrameQueue() {
    if (fd_ >= 0) close(fd_);
}

// The caller holds `mutex_`. Each signal adds one to the eventfd's counter, which stays readable
// while above zero.
void OlaFrameQueue::SignalLocked() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // Cannot fail short of a counter at its maximum, which a drained descriptor never reaches.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

void OlaFrameQueue::SettleLocked() {
    // Under the lock, so that the descriptor is readable exactly while something waits.
    if (fd_ < 0 || count_ >= wakeMark_ || lost_) return;
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t got = read(fd_, &value, sizeof value);
}

bool OlaFrameQueue::Push(std::uint32_t universe, std::uint8_t priority, std::uint32_t tick,
                         const std::uint8_t* data, std::size_t length) {
    const std::lock_guard lock(mutex_);
    if (count_ == frames_.size()) {
        ++overflows_;
        return false;
    }
    OlaFrame& frame = frames_[(head_ + count_) % frames_.size()];
    const std::size_t kept = data != nullptr ? std::min(length, kOlaMaxSlots) : 0;
    frame.universe = universe;
    frame.priority = priority;
    frame.length = static_cast<std::uint16_t>(kept);
    frame.tick = tick;
    if (kept > 0) std::memcpy(frame.levels.data(), data, kept);
    std::fill(frame.levels.begin() + static_cast<std::ptrdiff_t>(kept), frame.levels.end(), 0);
    // Once as the mark is reached: the counter is drained only below it.
    if (++count_ == wakeMark_) SignalLocked();
    return true;
}

void OlaFrameQueue::MarkLost() {
    const std::lock_guard lock(mutex_);
    lost_ = true;
    gone_ = true;
    SignalLocked();
}

bool OlaFrameQueue::Pop(OlaFrame& frame) {
    const std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    frame = frames_[head_];
    head_ = (head_ + 1) % frames_.size();
    --count_;
    SettleLocked();
    return true;
}

bool OlaFrameQueue::TakeLost() {
    const std::lock_guard lock(mutex_);
    if (!lost_ || count_ > 0) return false;
    lost_ = false;
    SettleLocked();
    return true;
}

void OlaFrameQueue::Clear() {
    const std::lock_guard lock(mutex_);
    head_ = 0;
    count_ = 0;
    overflows_ = 0;
    lost_ = false;
    gone_ = false;
    SettleLocked();
}

void OlaFrameQueue::Restart() {
    const std::lock_guard lock(mutex_);
    head_ = 0;
    count_ = 0;
    overflows_ = 0;
    lost_ = gone_;
    SettleLocked();
}

void OlaFrameQueue::SetWakeMark(std::size_t frames) {
    const std::lock_guard lock(mutex_);
    const bool was = count_ >= wakeMark_;
    wakeMark_ = std::clamp<std::size_t>(frames, 1, frames_.size());
    if (!was && count_ >= wakeMark_) SignalLocked();
    SettleLocked();
}

std::size_t OlaFrameQueue::Waiting() const {
    const std::lock_guard lock(mutex_);
    return count_;
}

std::uint64_t OlaFrameQueue::Overflows() const {
    const std::lock_guard lock(mutex_);
    return overflows_;
}

}  // namespace tavrel
