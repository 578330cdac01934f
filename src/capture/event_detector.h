// The one finder of a line's events: fed every delivery of the capture's sources with the
// capture's own time (so an event's time is its record's), the passing of time on quiet turns,
// the source's going away and the losses on the way. Pure: no clock, no device; what it finds
// goes through one sink, before anything keeps it, so that a trigger can be one more sink. The
// sink gets the events in time order: a run is said once it ended and a flicker once it came
// back, so an event is held until nothing earlier can still be found (a second or so).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "interface/dmx_source.h"
#include "recording/event_log.h"

namespace tavrel {

// The thresholds of the rules, in the line's terms.
struct EventRules {
    // No frame for longer than this (and than twice the line's usual interval): the signal is lost.
    std::int32_t lostAfterMs = 1000;
    // A gap this many times the line's usual interval, and this much longer than it, is a stall.
    std::int32_t stallTimes = 4;
    std::int32_t stallAtLeastMs = 50;
    // Intervals seen before the usual one is trusted.
    std::int32_t stallLearnFrames = 8;
    // A run of damaged frames or of another start code ends after this long without one.
    std::int32_t runEndsAfterMs = 1000;
    // A flicker: a channel leaves the level it held by more than `flickerNear`, goes at least
    // `flickerAmount` away and comes back within `flickerNear` of it within `flickerWithinMs`,
    // having held it longer than it stayed away.
    int flickerAmount = 40;
    int flickerNear = 8;
    std::int32_t flickerWithinMs = 200;
};

class EventDetector {
  public:
    using Sink = std::function<void(const LineEvent&)>;
    enum class Line { Frames, Changes };  // S; R and E

    // `intervals`, when given, takes every interval between frames (S).
    explicit EventDetector(Sink sink, FrameIntervals* intervals = nullptr, EventRules rules = {})
        : sink_(std::move(sink)), intervals_(intervals), rules_(rules) {}

    // A new capture at time 0. Changes start from all-zero known levels, frames from none.
    void Start(Line line);
    // Benchmarks and the documentation's shots only: nothing is looked at while off.
    void SetOn(bool on) { on_ = on; }

    // S: a frame the source delivered at `timeMs`, flagged or not, of any start code.
    void Frame(std::int32_t timeMs, const DmxFrame& frame);
    // R and E: a change the source delivered at `timeMs`.
    void Changes(std::int32_t timeMs, const SlotChanges& changes);
    // A turn at `nowMs` (the capture's time, counted on from the last delivery's): a silence
    // that grew too long is found here.
    void Idle(std::int32_t nowMs);
    // The source went away: nothing more will come from it.
    void Gone(std::int32_t nowMs);
    // The frames lost on the way so far (a full queue), as the source counts them.
    void DroppedSoFar(std::int32_t nowMs, std::uint64_t dropped);
    // The journal's fault as a number, 0 while it runs.
    void JournalFault(std::int32_t nowMs, int fault);
    // The capture ends: the runs still open are closed and said.
    void Finish(std::int32_t nowMs);

    // What the health line reads.
    bool Lost() const { return lost_; }
    // Told its source went away: nothing more is found.
    bool SourceGone() const { return gone_; }
    bool AnyFrame() const { return frames_ > 0; }
    // Since the last frame (or the start), as of the last turn.
    std::int32_t SilenceMs() const;
    // The time of the last delivery (0 before any).
    std::int32_t LastDeliveryMs() const { return deliveryMs_; }
    // Frames the widget flagged, since the start.
    std::uint64_t DamagedFrames() const { return damagedFrames_; }
    // Frames lost on the way, as last told.
    std::uint64_t DroppedFrames() const { return dropped_; }
    // The time of the last call.
    std::int32_t NowMs() const { return nowMs_; }
    // The earliest time an event not yet handed to the sink may carry: the oldest one held or
    // still to be found; NowMs() when none can come before.
    std::int32_t UnsaidSinceMs() const;
    // Events found since the start, handed to the sink or still held.
    std::uint64_t Found() const { return found_; }

  private:
    struct Run {  // of damaged frames, or of one start code
        bool open = false;
        std::int32_t startMs = 0;
        std::int32_t lastMs = 0;
        std::uint32_t count = 0;
        std::uint8_t bits = 0;  // the status bits seen, or the start code
    };
    struct Channel {
        std::uint8_t base = 0;  // the level it holds, that a flicker leaves and comes back to
        std::uint8_t far = 0;   // the farthest level of the excursion under way
        bool away = false;
        bool known = false;            // R and E: its level came in a change since the start
        std::int32_t leftAtMs = 0;     // when the excursion under way began
        std::int32_t heldSinceMs = 0;  // when it last came to its base
        std::int32_t heldForMs = 0;    // how long it held its base before the excursion
        std::int32_t changedAtMs = 0;  // its last change
    };

    void Look(std::int32_t timeMs, const DmxFrame& frame);
    void Emit(const LineEvent& e);
    // Hands the sink what nothing found later can come before.
    void Release();
    // The earliest time an event found from now on may carry.
    std::int32_t EarliestToFind() const;
    void Interval(std::int32_t timeMs);
    void Level(int channel, std::uint8_t level, std::int32_t timeMs);
    void Levels(std::int32_t timeMs, const std::uint8_t* levels, int channels);
    void NoteRun(Run& run, std::int32_t timeMs, std::uint8_t bits);
    void CloseRun(Run& run, LineEventKind kind);
    void CloseStaleRuns(std::int32_t nowMs);
    void CloseAllRuns();
    std::int32_t LostAfterMs() const;

    Sink sink_;
    FrameIntervals* intervals_;
    EventRules rules_;
    Line line_ = Line::Frames;
    bool on_ = true;
    std::uint64_t found_ = 0;
    std::vector<LineEvent> held_;  // found, in time order, not yet handed to the sink
    std::int32_t nowMs_ = 0;       // of the last call
    std::int32_t deliveryMs_ = 0;

    std::uint64_t frames_ = 0;
    std::int32_t lastFrameMs_ = 0;
    double usualMs_ = 0;  // a running mean of the intervals that were not stalls
    std::int32_t learned_ = 0;
    bool lost_ = false;
    bool gone_ = false;
    std::uint64_t damagedFrames_ = 0;
    Run damaged_;
    std::vector<Run> codes_;   // one per start code other than 0 seen in a run still open
    std::int32_t slots_ = -1;  // of the last clean frame of code 0; -1: none yet

    std::array<std::uint8_t, kLineSlots> levels_{};  // [c]: channel c's last level
    std::array<Channel, kLineSlots> channels_{};
    int knownChannels_ = 0;           // channels whose level is known
    std::int32_t lastLevelsMs_ = -1;  // the last frame whose levels were looked at
    std::uint64_t dropped_ = 0;
    int journalFault_ = 0;
};

}  // namespace tavrel
