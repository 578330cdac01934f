// The three capture modes over a source of DMX: raw recording (S), listening (R) and listening
// with recording (E). A mode takes what its sources deliver, one delivery per source a turn, and
// fills the frame log and the live levels; the command layer runs the turns, handles the events
// and shows the results.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "capture/capture_clock.h"
#include "capture/event_detector.h"
#include "interface/dmx_source.h"
#include "interface/interface_table.h"
#include "interface/widget_source.h"
#include "platform/gui.h"
#include "platform/tick.h"
#include "recording/event_log.h"
#include "recording/frame_log.h"
#include "recording/recording_file.h"
#include "recording/recording_lines.h"

namespace tavrel {

// The program-wide state of the capture modes: the clock they time with and the one recording.
struct CaptureState {
    explicit CaptureState(TickCounter& t) : ticks(t) {}
    TickCounter& ticks;
    tavrel::FrameLog FrameLog;
    RecordingInfo recording;  // what made the recording in FrameLog, for its file's header
    // What the capture found in the line, beside the frame log and timed as its records.
    EventLog events;
    FrameIntervals intervals;  // S only: between successive frames
    // R's events: shown while R runs, kept by no recording, cleared when R starts and ends.
    EventLog listenEvents;
    // Where the detector's findings go: `events` in S and E, `listenEvents` in R.
    EventLog* eventsInto = &events;
    // The one finder of the line's events and of the facts the health line tells; the modes
    // feed it every delivery with their records' times, the capture loop the rest.
    EventDetector detector{[this](const LineEvent& e) {
                               eventsInto->Add(e);
                               if (eventTap) eventTap(e);
                           },
                           &intervals};
    // Also handed each event as it is said, after `eventsInto` (a watch's trigger).
    std::function<void(const LineEvent&)> eventTap;
    // Every line of the recording: line 0 is FrameLog, recording, events and intervals above;
    // a capture of several sources records source i as line i.
    RecordingLines lines{FrameLog, recording, events, intervals};
};

using LiveSnapshot = std::array<std::uint8_t, kSlots>;
static_assert(kSlots == kLineSlots);

// What a mode made of one delivery.
enum class Receipt {
    None,        // nothing was delivered
    Dropped,     // a frame that carries no level
    Taken,       // counted, applied and, when the run records, recorded
    MemoryFull,  // no record could be had: nothing was counted and the run must stop
};

// S: every DMX frame joins the frame log with its time.
class RawRecording {
  public:
    explicit RawRecording(CaptureState& state) : s_(state) {}
    // Asks each source for every frame and starts the clock.
    void Start(std::span<DmxSource* const> sources);
    Receipt Take(const DmxFrame& frame);
    // Of the last frame taken.
    std::int32_t ElapsedMs() const { return elapsedMs_; }
    std::int32_t MessageCount() const { return messageCount_; }

  private:
    CaptureState& s_;
    CaptureClock clock_;  // from the capture's start
    std::int32_t elapsedMs_ = 0;
    std::int32_t messageCount_ = 0;
};

// R and E: the changes drive the live levels, and in E a full snapshot joins the frame log
// after every change.
class Listening {
  public:
    Listening(CaptureState& state, bool record) : s_(state), record_(record) {}
    // Asks each source for changes only and starts the clock from all-zero levels; E also
    // stores them as its first record. False when E had no memory for it.
    bool Start(std::span<DmxSource* const> sources);
    Receipt Take(const SlotChanges& changes);
    const LiveSnapshot& Levels() const { return liveSnapshot_; }
    std::int32_t ElapsedMs() const { return elapsedMs_; }
    std::int32_t MessageCount() const { return messageCount_; }

  private:
    CaptureState& s_;
    bool record_;
    LiveSnapshot liveSnapshot_{};
    CaptureClock clock_;  // from the capture's start
    std::int32_t elapsedMs_ = 0;
    std::int32_t messageCount_ = 0;
};

// Sleeps after a turn that found neither a GUI event nor a delivery, until the next event or
// one of the sources' descriptors; never when work is waiting.
class CaptureWait {
  public:
    // `longestMs` bounds the sleep, for whatever the loop must refresh on time.
    void AfterTurn(Gui& gui, std::span<DmxSource* const> sources, bool busy, int longestMs = 1000);

  private:
    std::vector<int> fds_;  // kept from turn to turn: an idle turn allocates nothing
};

// The messages of a capture over the last second and the time since the last one. Times are
// readings of one tick counter, from Start on.
class LineActivity {
  public:
    void Start(std::uint32_t now);
    void Note(std::uint32_t now);
    // Messages noted in the second up to `now`: after `now` - 1000 ms, up to `now`.
    std::int32_t PerSecond(std::uint32_t now);
    // Milliseconds since the last message, or since Start when none came.
    std::uint32_t Silence(std::uint32_t now) const;
    std::int64_t Messages() const { return messages_; }

  private:
    // One count per millisecond of the last second: the rate of any line, however fast.
    static constexpr std::uint32_t kBucketMs = 1;
    static constexpr std::uint32_t kBuckets = 1000;
    void Advance(std::uint32_t now);
    std::array<std::int32_t, kBuckets> counts_{};
    std::uint32_t start_ = 0;
    std::uint32_t last_ = 0;
    std::uint32_t bucket_ = 0;  // of the latest time seen, counted from start_
    std::int64_t messages_ = 0;
};

// A capture starting now, made with the selected interface.
RecordingInfo CaptureStarting(RecordingMode mode, const Connection& c);
// A capture starting now, of what the source says it is.
RecordingInfo CaptureStarting(RecordingMode mode, const DmxSource& source);

}  // namespace tavrel
