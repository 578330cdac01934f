// The widget's side of the three capture modes: raw recording (S), listening (R) and listening
// with recording (E). A run talks to the widget and fills the frame log and the live levels, one
// message per turn, and says what each turn took; the command layer runs the turns, handles the
// events and shows the results.
#pragma once

#include <array>
#include <cstdint>

#include "capture/capture_clock.h"
#include "interface/interface_table.h"
#include "platform/gui.h"
#include "platform/tick.h"
#include "recording/frame_log.h"
#include "recording/recording_file.h"

namespace tavrel {

// The program-wide state of the capture modes: the clock they time with and the one recording.
struct CaptureState {
    explicit CaptureState(TickCounter& t) : ticks(t) {}
    TickCounter& ticks;
    tavrel::FrameLog FrameLog;
    RecordingInfo recording;  // what made the recording in FrameLog, for its file's header
};

using LiveSnapshot = std::array<std::uint8_t, kSlots>;

// What one turn found in the widget's receive queue.
enum class Receipt {
    None,        // no message of the run's label
    Dropped,     // a message that carries no level
    Taken,       // counted, applied and, when the run records, recorded
    MemoryFull,  // no record could be had: nothing was counted and the run must stop
};

// The slots that one change-of-state message set, in ascending order.
struct SlotChange {
    std::int32_t slot;
    std::uint8_t level;
};
struct SlotChanges {
    std::array<SlotChange, 40> changes;  // a message covers a window of 40 slots
    int count = 0;
    const SlotChange* begin() const { return changes.data(); }
    const SlotChange* end() const { return changes.data() + count; }
};

// What one label-5 message said of the line, recorded or not.
struct FrameSummary {
    bool flaggedError = false;   // the widget's receive status was not 0
    std::int32_t slotCount = 0;  // the start code and the channels the frame carried
    std::uint8_t startCode = 0;
    // `slotCount` bytes, start code first; valid until the next turn.
    const std::uint8_t* levels = nullptr;
    std::int32_t Channels() const { return slotCount > 0 ? slotCount - 1 : 0; }
};

// S: every DMX frame (label 5) joins the frame log with its time.
class RawRecording {
  public:
    RawRecording(Connection& connection, CaptureState& state) : c_(connection), s_(state) {}
    // Purges, asks the widget for every frame and starts the clock.
    void Start();
    Receipt TakeFrame();
    // Of the last frame taken.
    std::int32_t ElapsedMs() const { return elapsedMs_; }
    std::int32_t MessageCount() const { return messageCount_; }
    // The last label-5 message taken (Taken or Dropped).
    FrameSummary LastFrame() const;

  private:
    Connection& c_;
    CaptureState& s_;
    std::int32_t lastLength_ = 0;  // payload length of the last label-5 message
    CaptureClock clock_;           // from captureStartTick
    std::int32_t elapsedMs_ = 0;
    std::int32_t messageCount_ = 0;
};

// R and E: the widget's change-of-state messages (label 9) drive the live levels, and in E a
// full snapshot joins the frame log after every message.
class Listening {
  public:
    Listening(Connection& connection, CaptureState& state, bool record)
        : c_(connection), s_(state), record_(record) {}
    // Purges, asks the widget for changes only and starts the clock from all-zero levels; E
    // also stores them as its first record. False when E had no memory for it.
    bool Start();
    Receipt TakeChange();
    const LiveSnapshot& Levels() const { return liveSnapshot_; }
    // Of the last message taken.
    const SlotChanges& Changes() const { return changes_; }
    std::int32_t ElapsedMs() const { return elapsedMs_; }
    std::int32_t MessageCount() const { return messageCount_; }

  private:
    Connection& c_;
    CaptureState& s_;
    bool record_;
    LiveSnapshot liveSnapshot_{};
    SlotChanges changes_;
    CaptureClock clock_;  // from captureStartTick
    std::int32_t elapsedMs_ = 0;
    std::int32_t messageCount_ = 0;
};

// Sleeps after a turn that found neither a GUI event nor a widget message, until the next event
// or device data; never when work is waiting.
class CaptureWait {
  public:
    // `longestMs` bounds the sleep, for whatever the loop must refresh on time.
    void AfterTurn(Gui& gui, const Connection& c, bool busy, int longestMs = 1000);

  private:
    std::int32_t lastQueued_ = -2;  // queue length seen by the last idle turn; -2: none yet
};

// The messages of a capture over the last second, the time since the last one and the frames
// the widget flagged as damaged. Times are readings of one tick counter, from Start on.
class LineActivity {
  public:
    void Start(std::uint32_t now);
    void Note(std::uint32_t now, bool flaggedError = false);
    // Messages noted in the second up to `now`: after `now` - 1000 ms, up to `now`.
    std::int32_t PerSecond(std::uint32_t now);
    // Milliseconds since the last message, or since Start when none came.
    std::uint32_t Silence(std::uint32_t now) const;
    std::int64_t Messages() const { return messages_; }
    std::int64_t Errors() const { return errors_; }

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
    std::int64_t errors_ = 0;
};

// A capture starting now, made with the selected interface.
RecordingInfo CaptureStarting(RecordingMode mode, const Connection& c);

// 1 when bit `bit` (0 = least significant) of `value` is set, else 0.
int TestBit(int value, int bit);

}  // namespace tavrel
