// The Gui decorator of the soak: forwards everything to the real toolkit, presses the mode's stop
// key when a recording cycle is full or the run's time is up, takes a sample of the process every
// minute, and answers message boxes itself so that nothing modal can stall the run.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "platform/forwarding_gui.h"

namespace tavrel::soak {

using Clock = std::chrono::steady_clock;

inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

inline long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

class SoakGui : public ForwardingGui {
  public:
    explicit SoakGui(Gui& inner) : ForwardingGui(inner) {}

    // The next mode run stops at `deadline`, or once `full()` says its recording is full; the
    // resident size is read just before the stop.
    void Arm(int stopKey, Clock::time_point deadline, std::function<bool()> full) {
        stopKey_ = stopKey;
        deadline_ = deadline;
        full_ = std::move(full);
        stopped_ = false;
    }
    // Called every `period` with the time since `start`.
    void SampleEvery(Clock::time_point start, Clock::duration period,
                     std::function<void(Clock::duration)> sample) {
        start_ = start;
        period_ = period;
        nextSample_ = start + period;
        sample_ = std::move(sample);
    }
    long residentAtStop = 0;
    int messages = 0;

    Event PollEvent() override {
        // A clock reading on every turn would cost a few per cent at these rates.
        if (!stopped_ && (++polls_ & 255) == 0) {
            const Clock::time_point now = Clock::now();
            if (sample_ && now >= nextSample_) {
                sample_(nextSample_ - start_);
                nextSample_ += period_;
            }
            if (now >= deadline_ || full_()) {
                stopped_ = true;
                residentAtStop = ResidentBytes();
                return CommandEvent(stopKey_);
            }
        }
        return inner_.PollEvent();
    }
    MessageAnswer ShowMessage(const std::string& title, const std::string& text,
                              MessageButtons buttons) override {
        ++messages;
        std::fprintf(stderr, "soak: message box: %s: %s\n", title.c_str(), text.c_str());
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }

  private:
    int stopKey_ = 0;
    Clock::time_point deadline_ = Clock::time_point::max();
    std::function<bool()> full_ = [] { return false; };
    bool stopped_ = true;
    unsigned long polls_ = 0;
    Clock::time_point start_{}, nextSample_ = Clock::time_point::max();
    Clock::duration period_{};
    std::function<void(Clock::duration)> sample_;
};

}  // namespace tavrel::soak
