// One watch over a capture's lines: the events each line's detector finds and the levels each
// source delivers, held against the watch's conditions (every condition on every line, each
// line compared with its own levels); each fire joins or begins a moment (see watch_moments.h)
// of all the lines, which the capture writes once complete. Also says how much of the frame
// logs the watch needs, so that the logs drop the rest.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "capture/watch_condition.h"
#include "capture/watch_moments.h"
#include "interface/dmx_source.h"
#include "recording/event_log.h"

namespace tavrel {

class WatchLine {
  public:
    WatchLine(std::vector<WatchCondition> conditions, WatchSpans spans);

    // A new capture of `lines` lines at time 0: no moment, no level seen (R and E: all zero, as
    // the detector). With several lines, each fire's cause names its line ("Ligne 2 : ...").
    void Start(std::size_t lines = 1);
    // An event of `line`, as its detector hands it to its sink.
    void Event(const LineEvent& event, std::size_t line = 0);
    // S: a frame of `line` delivered at `timeMs`; only frames of start code 0 with nothing
    // flagged carry levels, and each is compared with the line's last such frame.
    void Frame(std::int32_t timeMs, const DmxFrame& frame, std::size_t line = 0);
    // R and E: a change of `line` delivered at `timeMs`, on the universe its changes build.
    void Changes(std::int32_t timeMs, const SlotChanges& changes, std::size_t line = 0);
    std::size_t Lines() const { return lines_.size(); }

    // The moments complete at `nowMs`, oldest first.
    std::vector<Moment> TakeComplete(std::int32_t nowMs) { return tracker_.TakeComplete(nowMs); }
    // The span of the log to keep at `nowMs` (FrameLog::KeepLastMs). The detector says an event
    // once it is over, timed at its beginning: `unsaidSinceMs` is the earliest time an event
    // still to come may carry (its oldest run under way), `nowMs` when none. Never more than
    // the longest moment and the span before, so that a run that never ends cannot hold the
    // whole capture; a moment said later than that begins where the log does.
    std::int32_t KeepSpanMs(std::int32_t nowMs, std::int32_t unsaidSinceMs) const;

    const WatchMatcher& Matcher() const { return matcher_; }
    const MomentTracker& Tracker() const { return tracker_; }
    std::uint64_t Fires() const { return fires_; }

  private:
    struct Levels {
        std::array<std::uint8_t, kLineSlots> now{};  // R and E: the universe; S: the last frame
        std::array<std::uint8_t, kLineSlots> before{};
        std::size_t carried = 0;  // S: the slots of the last frame compared, 0 before any
    };
    void Fire(std::int32_t timeMs, const std::optional<WatchFire>& fire, std::size_t line);

    WatchMatcher matcher_;
    MomentTracker tracker_;
    std::uint64_t fires_ = 0;
    std::vector<Levels> lines_{1};
};

}  // namespace tavrel
