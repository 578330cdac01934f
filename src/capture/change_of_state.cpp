// Decoding of the widget's change-of-state messages (label 9) into the live snapshot and bank.
#include <algorithm>

#include "app/program.h"
#include "capture/capture.h"
#include "capture/capture_loop.h"
#include "display/main_window.h"

namespace tavrel {

int TestBit(int value, int bit) {
    if (bit < 0 || bit > 31) return 0;
    return static_cast<int>((static_cast<unsigned>(value) >> bit) & 1u);
}

void DecodeChangeOfState(Program& p, LiveSnapshot& liveSnapshot, std::int32_t length) {
    // Label 9 payload: [0] blockNumber, the window starting at slot blockNumber * 8;
    // [1..5] change mask, bit j of byte 1 + k set when slot blockNumber * 8 + 8k + j changed;
    // [6..] the new level of each marked slot, in ascending slot order.
    const std::uint8_t* payload = p.receiveBuffer.data();
    length = std::min<std::int32_t>(length, static_cast<std::int32_t>(p.receiveBuffer.size()));
    // Only bytes inside this payload count: what lies past it is left over from earlier messages.
    if (length < 6) return;
    const std::int32_t first = payload[0] * 8;
    std::int32_t valueIndex = 6;
    for (int k = 0; k < 5; ++k) {
        for (int j = 0; j < 8; ++j) {
            if (TestBit(payload[1 + k], j) != 1) continue;
            const std::int32_t position = first + 8 * k + j;
            // Positions ascend: once past slot 512, or past the values present, nothing more
            // of this message can be applied.
            if (position >= kSlots || valueIndex >= length) return;
            const std::uint8_t value = payload[valueIndex++];
            liveSnapshot[static_cast<std::size_t>(position)] = value;
            SetChannelCell(p, p.viewFirstChannel, position, value);
        }
    }
}

}  // namespace tavrel
