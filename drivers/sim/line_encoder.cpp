// Encoding of the simulated widget's received-DMX messages.
#include "drivers/sim/line_encoder.h"

#include <algorithm>

namespace tavrel::sim {

namespace {

constexpr std::uint8_t kStart = 0x7E;
constexpr std::uint8_t kEnd = 0xE7;
constexpr std::size_t kWindowSlots = 40;  // 5 mask bytes of 8 bits

// Message on the wire: 7E, label, length low, length high, payload, E7.
void AppendMessage(std::uint8_t label, const std::uint8_t* payload, std::size_t length,
                   ByteQueue& rx) {
    const std::uint8_t header[4] = {kStart, label, static_cast<std::uint8_t>(length & 0xff),
                                    static_cast<std::uint8_t>((length >> 8) & 0xff)};
    rx.Append(header, sizeof header);
    rx.Append(payload, length);
    rx.Push(kEnd);
}

}  // namespace

std::size_t AppendDmxPacket(const DmxFrame& frame, ByteQueue& rx) {
    // Label 5 payload: receive status (0: no error), then the slots, start code first.
    std::uint8_t payload[1 + kDmxSlots];
    payload[0] = 0;
    std::copy_n(frame.slots.begin(), frame.count, payload + 1);
    AppendMessage(5, payload, 1 + frame.count, rx);
    return 1;
}

std::size_t AppendChangeMessages(const DmxFrame& frame, std::uint8_t* known, ByteQueue& rx) {
    std::size_t messages = 0;
    std::size_t slot = 0;
    while (slot < frame.count) {
        if (frame.slots[slot] == known[slot]) {
            ++slot;
            continue;
        }
        // Label 9 payload: block number (window start / 8), 5 mask bytes (bit j of byte k: slot
        // start + 8k + j changed), then the new levels in ascending slot order.
        const std::size_t start = slot & ~std::size_t{7};
        std::uint8_t payload[6 + kWindowSlots] = {};
        payload[0] = static_cast<std::uint8_t>(start / 8);
        std::size_t length = 6;
        for (std::size_t i = 0; i < kWindowSlots && start + i < frame.count; ++i) {
            std::size_t s = start + i;
            if (frame.slots[s] == known[s]) continue;
            payload[1 + i / 8] = static_cast<std::uint8_t>(payload[1 + i / 8] | (1u << (i % 8)));
            payload[length++] = frame.slots[s];
            known[s] = frame.slots[s];
        }
        AppendMessage(9, payload, length, rx);
        ++messages;
        slot = start + kWindowSlots;
    }
    return messages;
}

}  // namespace tavrel::sim
