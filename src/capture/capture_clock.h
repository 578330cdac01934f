// The time of a capture's records: milliseconds from its start, read from the wrapping 32-bit
// tick counter. Each reading adds its wrap-around step from the one before, so a capture that
// spans a wrap still counts on; past the largest 32-bit time the result stays there, so record
// times are never negative and never decrease.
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
    // Milliseconds from the start to the reading `tick`. A reading a little earlier than the
    // last one (lines stamped by threads of their own, taken in another order) gives its own
    // time rather than a whole wrap-around later; never before the start.
    std::int32_t Elapsed(std::uint32_t tick) {
        constexpr std::uint64_t kMost = std::numeric_limits<std::int32_t>::max();
        const auto step = static_cast<std::int32_t>(tick - last_);
        if (step < 0) {
            const std::uint64_t back = static_cast<std::uint64_t>(-static_cast<std::int64_t>(step));
            const std::uint64_t earlier = elapsed_ > back ? elapsed_ - back : 0;
            return static_cast<std::int32_t>(earlier < kMost ? earlier : kMost);
        }
        elapsed_ += static_cast<std::uint32_t>(step);
        last_ = tick;
        return static_cast<std::int32_t>(elapsed_ < kMost ? elapsed_ : kMost);
    }

  private:
    std::uint32_t last_ = 0;
    std::uint64_t elapsed_ = 0;
};

}  // namespace tavrel
