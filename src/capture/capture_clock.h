// The time of a capture's records: milliseconds from its start, read from the wrapping 32-bit
// tick counter. Each reading adds its wrap-around step from the latest one, so a capture that
// spans a wrap still counts on; past the largest 32-bit time the result stays there. One clock
// times every line of a capture: a reading behind the latest (a frame stamped on arrival and
// taken after another line's later one) gets its own time, never below 0, and leaves the clock
// where it was.
#pragma once

#include <cstdint>
#include <limits>

namespace tavrel {

class CaptureClock {
  public:
    // From `tick`, the counter's reading at the capture's start.
    void Start(std::uint32_t tick) {
        last_ = tick;
        elapsed_ = 0;
    }
    // Milliseconds from the start to the reading `tick`. Readings are taken less than half the
    // counter's span (24 days) from the latest one, before or after it.
    std::int32_t Elapsed(std::uint32_t tick) {
        const auto step = static_cast<std::uint32_t>(tick - last_);
        if (step < kHalf) {
            elapsed_ += step;
            last_ = tick;
            return Clamped(elapsed_);
        }
        const std::uint64_t back = kHalf * 2 - step;
        return Clamped(elapsed_ > back ? elapsed_ - back : 0);
    }

  private:
    static constexpr std::uint64_t kHalf = std::uint64_t{1} << 31;
    static std::int32_t Clamped(std::uint64_t ms) {
        constexpr std::uint64_t kMost = std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(ms < kMost ? ms : kMost);
    }
    std::uint32_t last_ = 0;
    std::uint64_t elapsed_ = 0;
};

}  // namespace tavrel
