// Decoding of the widget's change-of-state messages (label 9) into the live levels.
#include "capture/capture_common.h"

namespace tavrel {

int TestBit(int value, int bit) {
    if (bit < 0 || bit > 31) return 0;
    return static_cast<int>((static_cast<unsigned>(value) >> bit) & 1u);
}

SlotChanges DecodeChangeOfState(std::span<const std::uint8_t> payload, LiveSnapshot& liveSnapshot) {
    // Label 9 payload: [0] blockNumber, the window starting at slot blockNumber * 8;
    // [1..5] change mask, bit j of byte 1 + k set when slot blockNumber * 8 + 8k + j changed;
    // [6..] the new level of each marked slot, in ascending slot order.
    SlotChanges changed;
    const auto length = static_cast<std::int32_t>(payload.size());
    if (length < 6) return changed;
    const std::int32_t first = payload[0] * 8;
    std::int32_t valueIndex = 6;
    for (int k = 0; k < 5; ++k) {
        for (int j = 0; j < 8; ++j) {
            if (TestBit(payload[1 + k], j) != 1) continue;
            const std::int32_t position = first + 8 * k + j;
            // Positions ascend: once past slot 512, or past the values present, nothing more
            // of this message can be applied.
            if (position >= kSlots || valueIndex >= length) return changed;
            const std::uint8_t value = payload[static_cast<std::size_t>(valueIndex++)];
            liveSnapshot[static_cast<std::size_t>(position)] = value;
            changed.changes[static_cast<std::size_t>(changed.count++)] = {position, value};
        }
    }
    return changed;
}

}  // namespace tavrel
