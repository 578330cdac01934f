// Changes between successive frames, for sources that deliver frames only.
#include <algorithm>

#include "interface/dmx_source.h"

namespace tavrel {

namespace {
constexpr std::size_t kWindow = 40;  // slots one change covers
}  // namespace

// Known levels return to 0, so the next frame yields only its nonzero slots.
void FrameChanges::Reset() {
    known_.fill(0);
    count_ = slot_ = 0;
}

// Leaves known_ alone: a change not yet taken from the previous frame is still found if the new
// one keeps it.
void FrameChanges::NewFrame(std::span<const std::uint8_t> levels) {
    count_ = std::min(levels.size(), frame_.size());
    std::copy_n(levels.begin(), count_, frame_.begin());
    slot_ = 0;
}

bool FrameChanges::Next(SlotChanges& out) {
    while (slot_ < count_ && frame_[slot_] == known_[slot_]) ++slot_;
    if (slot_ >= count_) return false;
    // Rounds down to a multiple of 8: a first difference at slot 13 gives a window of 8 to 47, and
    // the next search begins at 48.
    const std::size_t start = slot_ & ~std::size_t{7};
    out.count = 0;
    for (std::size_t s = start; s < start + kWindow && s < count_; ++s) {
        if (frame_[s] == known_[s]) continue;
        known_[s] = frame_[s];
        out.changes[static_cast<std::size_t>(out.count++)] = {static_cast<std::int32_t>(s),
                                                              frame_[s]};
    }
    slot_ = start + kWindow;
    return true;
}

}  // namespace tavrel
