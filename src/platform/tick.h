// The millisecond tick counter: a 32-bit reading that wraps, from a monotonic clock.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrel {

class TickCounter {
  public:
    virtual ~TickCounter() = default;
    virtual std::uint32_t Now() = 0;
};

// Milliseconds of the monotonic clock, cut to 32 bits (wraps every 49.7 days).
class SteadyTickCounter final : public TickCounter {
  public:
    std::uint32_t Now() override;
};

// For tests: a reading set by hand that advances by `step` on every call; read from any thread,
// as a network source stamps its frames on a thread of its own.
class ManualTickCounter final : public TickCounter {
  public:
    explicit ManualTickCounter(std::uint32_t start = 0, std::uint32_t step = 0)
        : now_(start), step_(step) {}
    std::uint32_t Now() override { return now_.fetch_add(step_); }
    void Set(std::uint32_t reading) { now_ = reading; }
    void SetStep(std::uint32_t step) { step_ = step; }

  private:
    std::atomic<std::uint32_t> now_;
    std::atomic<std::uint32_t> step_;
};

}  // namespace tavrel
