// The measured runs of the frame-log benchmark: captures through the program's S and E on the
// simulated widget, appends straight into a log, and command A on a recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/program.h"

namespace tavrel::bench {

enum class Mode { Raw, ListenAndRecord };

// A program bound to the simulator and connected to its first widget, with a log kept packed
// or plain. Its tick counter follows the line: 1000 / 44 ms a frame the widget has sent.
class Session {
  public:
    explicit Session(bool packed);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Program& P();

    struct Capture {
        std::size_t records = 0;
        std::size_t heldAtHalf = 0;  // bytes held when half the frames had been sent
        std::size_t heldAtEnd = 0;
        double seconds = 0;
        bool zeroLoss = false;  // every message the widget queued was recorded or still queued
    };
    // Runs `mode` on the light show as fast as read until the widget has sent `frames` frames,
    // the time of each record being that of the line at 44 frames a second.
    Capture LightShow(Mode mode, std::uint64_t frames);
    // S on full 514-byte frames, as fast as read, for `seconds` of real time.
    Capture FullFramesAsFastAsRead(double seconds);

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Appends records straight into a log: every slot random, or the light show's frames.
enum class Content { Random, LightShow };
struct Appends {
    std::size_t bytesHeld = 0;
    double nsPerRecord = 0;
};
Appends AppendInto(FrameLog& log, Content content, std::size_t records);

// Nanoseconds a record of each million appended, for `millions` millions of light-show frames.
std::unique_ptr<double[]> AppendCostPerMillion(int millions);

// Median milliseconds of command A on `channel` over `runs` drawings.
double GraphMilliseconds(Program& p, std::int32_t channel, int runs);

}  // namespace tavrel::bench
