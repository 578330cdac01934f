// The reading thread of one widget line: framing, arrival stamps and the bounded queue.
#include "interface/widget_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "interface/widget_source.h"

namespace tavrel {

namespace {
// A message after this long without one wakes the loop at once: a line coming back is seen
// without waiting for the loop's next refresh.
constexpr std::uint32_t kQuietSpellMs = 200;
// With a readiness descriptor the thread sleeps on it; the bound only lets a device that
// vanished without a word be asked again. Without one it looks again soon.
constexpr int kReadyWaitMs = 1000;
constexpr int kPollWaitMs = 1;

void Signal(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}
}  // namespace

WidgetReader::WidgetReader()
    : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      stopFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      ring_(kCapacity + 1),
      buffer_(kReceiveBufferSize, 0) {}

WidgetReader::~WidgetReader() {
    Stop();
    if (wakeFd_ >= 0) close(wakeFd_);
    if (stopFd_ >= 0) close(stopFd_);
}

void WidgetReader::Start(const Driver& driver, FT_HANDLE handle, ReceiveState& state, int label,
                         TickCounter& ticks) {
    Stop();
    Rearm();
    std::uint64_t drained = 0;
    [[maybe_unused]] const ssize_t n = read(stopFd_, &drained, sizeof drained);
    stop_ = false;
    head_ = count_ = 0;
    lastPushTick_ = ticks.Now() - kQuietSpellMs - 1;
    thread_ = std::thread([this, &driver, handle, &state, label, &ticks] {
        Run(driver, handle, state, label, ticks);
    });
}

void WidgetReader::Stop() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    Signal(stopFd_);
    thread_.join();
}

bool WidgetReader::Next(StampedMessage& out) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == 0) return false;
        out = ring_[head_];
        head_ = (head_ + 1) % ring_.size();
        --count_;
    }
    room_.notify_one();
    return true;
}

bool WidgetReader::Rearm() {
    std::uint64_t drained = 0;
    [[maybe_unused]] const ssize_t n = read(wakeFd_, &drained, sizeof drained);
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_ > 0;
}

void WidgetReader::Run(const Driver& driver, FT_HANDLE handle, ReceiveState& state, int label,
                       TickCounter& ticks) {
    StampedMessage m;
    std::int32_t lastQueued = -2;
    while (!stop_) {
        const std::int32_t length =
            ReceiveWidgetMessage(driver, handle, state, label, buffer_.data(), buffer_.size(), 0);
        if (length >= 1) {
            lastQueued = -2;
            m.tick = ticks.Now();
            // Only bytes inside this payload count: what lies past it is left over.
            const auto size =
                std::min<std::size_t>(static_cast<std::size_t>(length), buffer_.size());
            if (label == kChangeOfStatePacket) {
                m.kind = Delivery::Change;
                m.changes = DecodeChangeOfState({buffer_.data(), size});
                m.changes.tick = m.tick;
            } else {
                // Label 5 payload: [0] the receive status, [1] the start code, [2..] channels;
                // a longer frame than the line holds is cut.
                m.kind = Delivery::Frame;
                m.status = buffer_[0];
                m.slotCount =
                    static_cast<std::uint16_t>(std::min<std::size_t>(size - 1, kLineSlots));
                std::memcpy(m.levels.data(), buffer_.data() + 1, m.slotCount);
            }
            if (!Push(m)) return;
            continue;
        }
        // What was read before the failure has been queued: only then is the widget gone.
        if (state.deviceFailed) {
            m.kind = Delivery::Gone;
            m.tick = ticks.Now();
            Push(m);
            return;
        }
        const std::int32_t queued = QueueLength(driver, handle);
        if (queued < 0) continue;  // the next receive finds the failure
        if (queued > 0 && queued != lastQueued) {
            lastQueued = queued;  // bytes moved: try again before sleeping
            continue;
        }
        lastQueued = queued;
        // Part of a message waits (the descriptor stays readable) or nothing does.
        const int fd = queued > 0 ? -1 : ReadinessFd(driver, handle);
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd, POLLIN, 0}};
        poll(fds, fd >= 0 ? 2 : 1, fd >= 0 ? kReadyWaitMs : kPollWaitMs);
    }
}

bool WidgetReader::Push(const StampedMessage& message) {
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Full: the thread stops reading, and the driver keeps what comes meanwhile. Stopped,
        // the message read already is kept all the same, in the one place beyond the
        // capacity: once read from the driver it exists nowhere else.
        room_.wait(lock, [this] { return count_ < kCapacity || stop_; });
        const bool quiet = count_ == 0 && message.tick - lastPushTick_ > kQuietSpellMs;
        ring_[(head_ + count_) % ring_.size()] = message;
        ++count_;
        lastPushTick_ = message.tick;
        wake = quiet || count_ == kCapacity / 2 || message.kind == Delivery::Gone;
        if (stop_) return false;
    }
    if (wake) Signal(wakeFd_);
    return true;
}

}  // namespace tavrel
