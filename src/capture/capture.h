// The three capture modes over a source of DMX: raw recording (S), listening (R) and listening
// with recording (E). A mode takes what its sources deliver, one delivery per source a turn, and
// fills the frame log and the live levels; the command layer runs the turns, handles the events
// and shows the results.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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
    // The finder of line 0's events and of the facts the health line tells; the modes feed it
    // every delivery of line 0 with their records' times, the capture loop the rest.
    EventDetector detector{[this](const LineEvent& e) {
                               eventsInto->Add(e);
                               if (eventTap) eventTap(0, e);
                           },
                           &intervals};
    // Also handed each event of every line as it is said, with the line's index, after the
    // line's own events (a watch's trigger).
    std::function<void(std::size_t line, const LineEvent&)> eventTap;
    // Every line of the recording: line 0 is FrameLog, recording, events and intervals above;
    // a capture of several sources records source i as line i.
    RecordingLines lines{FrameLog, recording, events, intervals};
    // The finders of the capture's sources after the first, made when it starts: source i's is
    // moreDetectors[i - 1].
    std::vector<std::unique_ptr<EventDetector>> moreDetectors;

    // The finder of source `line` of the capture running (or of the last one).
    EventDetector& Detector(std::size_t line) {
        return line == 0 ? detector : *moreDetectors[line - 1];
    }
    const EventDetector& Detector(std::size_t line) const {
        return line == 0 ? detector : *moreDetectors[line - 1];
    }
    std::size_t DetectorCount() const { return 1 + moreDetectors.size(); }
    // Starts a finder for each of `sources` sources: line 0's as it always was, the others new,
    // writing to their line's events and intervals while the capture records that line.
    // `record`: S or E; `kind`: what the sources deliver.
    void StartDetectors(std::size_t sources, EventDetector::Line kind, bool record);
};

// The lines of a new recording in S or E: line 0 already made (FrameLog cleared, its budget
// taken, `recording` set), one more line for each source after the first, each with the header
// its source says and line 0's start. False when there was no memory for a line: the capture
// must not start.
bool AddSourceLines(CaptureState& s, std::span<DmxSource* const> sources, RecordingMode mode);

// The one budget of a capture's lines: line 0's when the capture starts. Before each record, the
// line it goes to may take what the others leave, so that a full memory on any line stops the
// capture as it stops a capture of one line.
class SharedBudget {
  public:
    void Start(RecordingLines& lines);
    // Before a record of `line`.
    void Before(RecordingLines& lines, std::size_t line) const;
    // Line 0 gets the whole budget back.
    void Finish(RecordingLines& lines) const;

  private:
    std::size_t total_ = 0;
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

// The time of a delivery on one line: the capture's one clock, never before the line's last one.
class LineTimes {
  public:
    void Start(std::uint32_t tick, std::size_t lines);
    std::int32_t Of(std::size_t line, std::uint32_t tick);
    // The latest time given on any line.
    std::int32_t LatestMs() const { return latestMs_; }

  private:
    CaptureClock clock_;  // from the capture's start
    std::vector<std::int32_t> lastMs_;
    std::int32_t latestMs_ = 0;
};

// S: every DMX frame joins the frame log of its source's line with its time.
class RawRecording {
  public:
    explicit RawRecording(CaptureState& state) : s_(state) {}
    // Asks each source for every frame and starts the clock. Source i records as line i while
    // the recording has that many lines (a watch keeps line 0 alone); beyond, its frames are
    // looked at by its finder only.
    void Start(std::span<DmxSource* const> sources);
    Receipt Take(std::size_t line, const DmxFrame& frame);
    Receipt Take(const DmxFrame& frame) { return Take(0, frame); }
    // The latest time taken on any line, and the frames recorded on all of them.
    std::int32_t ElapsedMs() const { return times_.LatestMs(); }
    std::int32_t MessageCount() const { return messageCount_; }
    // The line's own time of its last frame.
    std::int32_t LineMs(std::size_t line) const { return lineMs_[line]; }
    // The capture stopped: line 0 holds the whole budget again.
    void Finish() { budget_.Finish(s_.lines); }

  private:
    CaptureState& s_;
    LineTimes times_;
    std::vector<std::int32_t> lineMs_;
    SharedBudget budget_;
    std::int32_t messageCount_ = 0;
};

// R and E: the changes drive the live levels of their source's line, and in E a full snapshot
// joins the line's frame log after every change. Each line has its own levels and counts.
class Listening {
  public:
    Listening(CaptureState& state, bool record) : s_(state), record_(record) {}
    // Asks each source for changes only and starts the clock from all-zero levels; E also
    // stores them as each line's first record. False when E had no memory for it.
    bool Start(std::span<DmxSource* const> sources);
    Receipt Take(std::size_t line, const SlotChanges& changes);
    Receipt Take(const SlotChanges& changes) { return Take(0, changes); }
    const LiveSnapshot& Levels(std::size_t line = 0) const { return lines_[line].levels; }
    // The latest time taken on any line, and the messages of all of them (E: the records).
    std::int32_t ElapsedMs() const { return times_.LatestMs(); }
    std::int32_t MessageCount() const { return messageCount_; }
    // One line's own: the time of its last change, its messages.
    std::int32_t LineMs(std::size_t line) const { return lines_[line].elapsedMs; }
    std::int32_t LineMessages(std::size_t line) const { return lines_[line].messages; }
    void Finish() { budget_.Finish(s_.lines); }

  private:
    struct Line {
        LiveSnapshot levels{};
        std::int32_t elapsedMs = 0;
        std::int32_t messages = 0;
    };
    bool Records(std::size_t line) const { return record_ && line < s_.lines.Count(); }

    CaptureState& s_;
    bool record_;
    std::vector<Line> lines_{1};
    LineTimes times_;
    SharedBudget budget_;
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

// A capture starting now, made with line 1 of the connected set (the selected interface
// without one).
RecordingInfo CaptureStarting(RecordingMode mode, const Connection& c);
// A capture starting now, of what the source says it is.
RecordingInfo CaptureStarting(RecordingMode mode, const DmxSource& source);

}  // namespace tavrel
