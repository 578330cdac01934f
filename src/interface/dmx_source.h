// What a source of DMX hands to the capture modes, in the line's own terms: a frame (its time,
// the receive status, the slots from the start code on) or a change (the slots that changed),
// and the source's own events. The widget through the driver is one source; others (a network
// universe) deliver frames only and compute their changes with FrameChanges.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrel {

inline constexpr int kLineSlots = 513;  // start code and channels 1 to 512

// One DMX frame as received.
struct DmxFrame {
    std::uint32_t tick = 0;   // the tick counter's reading when it was taken; 0 without channels
    std::uint8_t status = 0;  // 0 when the frame came whole
    std::span<const std::uint8_t> levels;  // start code first; at most kLineSlots
    std::int32_t Channels() const {
        return levels.size() > 1 ? static_cast<int>(levels.size()) - 1 : 0;
    }
    std::uint8_t StartCode() const { return levels.empty() ? 0 : levels[0]; }
};

// The slots that one change set, in ascending order; slot 0 is the start code.
struct SlotChange {
    std::int32_t slot;
    std::uint8_t level;
};
struct SlotChanges {
    std::uint32_t tick = 0;              // the tick counter's reading when it was taken
    std::array<SlotChange, 40> changes;  // a change covers a window of 40 slots
    int count = 0;
    const SlotChange* begin() const { return changes.data(); }
    const SlotChange* end() const { return changes.data() + count; }
};

enum class Delivery {
    Nothing,  // nothing waits now
    Frame,    // see DmxSource::Frame
    Change,   // see DmxSource::Changes
    Gone,     // the device went away: nothing more will come
};

// What to sleep on after a turn that found nothing: the descriptor that becomes readable when
// something arrives (-1: none), and the longest to sleep without looking again.
struct SourceWait {
    int fd = -1;
    int longestMs = 1000;
};

// What a source is, for the header of the line it records and for the screen.
struct SourceIdentity {
    enum class Kind : std::uint8_t { Unknown, Widget, OlaUniverse };
    Kind kind = Kind::Unknown;
    std::string description;                // "DMX USB PRO", "OLA univers 1 · Scène"
    std::string serial;                     // a widget's serial number, or where olad answered
    std::optional<std::uint32_t> universe;  // an OLA universe's number
};

class DmxSource {
  public:
    enum class Feed { Frames, Changes };  // S; R and E
    virtual ~DmxSource() = default;
    // Forgets what came before and asks for `feed` from now on.
    virtual void Start(Feed feed) = 0;
    // The next delivery, without waiting. What it names stays valid until the next Take.
    virtual Delivery Take() = 0;
    virtual const DmxFrame& Frame() const = 0;
    virtual const SlotChanges& Changes() const = 0;
    // Asked after a turn that found nothing anywhere.
    virtual SourceWait Wait() = 0;
    // The capture is over: whatever reads on for it stops (a thread of the source's own). True
    // when Take still gives what arrived before, up to Nothing, and nothing more.
    virtual bool Stop() { return false; }
    // What the source is now; Unknown for one made by a test.
    virtual SourceIdentity Identity() const { return {}; }
    // Whether it is a line of the connected set, made again from the set before each capture;
    // false for one a test or a benchmark made and handed to the loop itself.
    virtual bool OfConnectedSet() const { return false; }
    // Frames lost on the way to the source since the start (a network universe's); 0 otherwise.
    virtual std::uint64_t Overflows() const { return 0; }
    // The sender's merge priority of the last frame taken, where the source has one.
    virtual std::optional<std::uint8_t> Priority() const { return std::nullopt; }
};

// The changes between successive frames, as the widget reports them: for each slot that
// differs from the levels known so far, one change covering the 40 slots from that slot's
// multiple of 8, with every differing slot in it. The known levels start all zero.
class FrameChanges {
  public:
    // From all-zero levels again.
    void Reset();
    // A new frame: its changes follow through Next. Slots past the frame keep their levels.
    void NewFrame(std::span<const std::uint8_t> levels);
    // The next change of the last frame into `out` (its tick untouched); false when none is left.
    bool Next(SlotChanges& out);

  private:
    std::array<std::uint8_t, kLineSlots> known_{};
    std::array<std::uint8_t, kLineSlots> frame_{};
    std::size_t count_ = 0;
    std::size_t slot_ = 0;  // where the search for the next change goes on
};

}  // namespace tavrel
