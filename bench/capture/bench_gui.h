// Gui stand-ins for the capture figures: a null Gui whose waits really sleep, and a wrapper that
// presses a mode's stop key once a deadline has passed, around any Gui (the Qt adapter too).
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/forwarding_gui.h"

namespace tavrel::bench {

using Clock = std::chrono::steady_clock;

using tavrel::NullGui;

// Forwards everything to `inner`; once the armed deadline has passed, the next poll gives the
// stop command.
class StopAfter : public ForwardingGui {
  public:
    explicit StopAfter(Gui& inner) : ForwardingGui(inner) {}
    // `tab`: when not negative, the tab of the main panel the first poll shows, as a user's
    // click would once the mode has picked its own.
    void Arm(Clock::time_point deadline, int stopCommand, int tab = -1) {
        deadline_ = deadline;
        stopCommand_ = stopCommand;
        stopped_ = false;
        tab_ = tab;
        polls = waits = 0;
    }
    long polls = 0;
    long waits = 0;

    Event PollEvent() override {
        if (polls == 0 && tab_ >= 0) inner_.SelectTab(kMainPanel, tab_);
        ++polls;
        if (!stopped_ && Clock::now() >= deadline_) {
            stopped_ = true;
            return CommandEvent(stopCommand_);
        }
        return inner_.PollEvent();
    }
    void WaitForActivity(std::span<const int> fds, int timeoutMs) override {
        ++waits;
        // Never sleep past the deadline, so that a run ends on time.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        inner_.WaitForActivity(
            fds, std::max(0, std::min<int>(timeoutMs, static_cast<int>(left.count()) + 1)));
    }

  private:
    Clock::time_point deadline_ = Clock::time_point::max();
    int stopCommand_ = 0;
    bool stopped_ = true;
    int tab_ = -1;
};

}  // namespace tavrel::bench
