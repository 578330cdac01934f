#include "display/universe_recording.h"

#include <algorithm>

namespace tavrel {

namespace {

// The slots of a record that hold levels really on the line, start code included: all of a full
// snapshot, those of a whole DMX frame, none of another packet (RDM, a flagged frame).
std::size_t CarriedSlots(const FrameSnapshot& s) {
    if (s.slotCount == 0) return kSlots;
    if (!CarriesLevel(s, 0)) return 0;
    return std::min<std::size_t>(s.slotCount, kSlots);
}

}  // namespace

void ShowRecordingInUniverse(Gui& gui, Universe& u, const FrameLog& log) {
    std::array<std::uint8_t, kSlots> low, high, last{};
    low.fill(255);
    high.fill(0);
    std::size_t lastCarried = 0;
    std::size_t widest = 0;  // every slot below it was carried by some record
    std::array<std::uint8_t, kSlots> carried{};
    for (std::size_t i = 0; i < log.Size(); ++i) {
        const FrameSnapshot& s = log.At(i);  // chunk by chunk: each is unpacked once
        const std::size_t slots = CarriedSlots(s);
        if (slots == 0) continue;
        for (std::size_t c = 1; c < slots; ++c) {
            low[c] = std::min(low[c], s.levels[c]);
            high[c] = std::max(high[c], s.levels[c]);
        }
        widest = std::max(widest, slots);
        std::copy_n(s.levels.begin(), slots, last.begin());
        lastCarried = slots;
    }
    for (std::size_t c = 1; c < widest; ++c) carried[c] = 1;
    ShowUniverseRecord(u, last, low, high,
                       lastCarried > 0 ? static_cast<std::int32_t>(lastCarried - 1) : 0);
    // A channel no record carried has no range.
    for (std::size_t c = 1; c < kSlots; ++c) u.seen[c] = carried[c];
    DrawUniverse(gui, u, u.drawnAt);
    WriteUniverseTips(gui, u);
}

}  // namespace tavrel
