// The millisecond tick counter: a 32-bit reading that wraps, from a monotonic clock.
#pragma once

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

// For tests: a reading set by hand that advances by `step` on every call.
class ManualTickCounter final : public TickCounter {
  public:
    explicit ManualTickCounter(std::uint32_t start = 0, std::uint32_t step = 0)
        : now_(start), step_(step) {}
    std::uint32_t Now() override {
        std::uint32_t reading = now_;
        now_ += step_;
        return reading;
    }
    void Set(std::uint32_t reading) { now_ = reading; }
    void SetStep(std::uint32_t step) { step_ = step; }

  private:
    std::uint32_t now_;
    std::uint32_t step_;
};

}  // namespace tavrel
