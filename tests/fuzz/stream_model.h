// What the receive can make of a byte stream, for the fuzz targets and the fault tests: the
// complete messages of a label in the stream, what S and E make of one, and a check that a
// sequence of records is explained by such messages taken in stream order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/program.h"
#include "interface/framing.h"
#include "platform/frame_log.h"

// The model is not what is fuzzed: its branches would only dilute the coverage signal.
#if defined(__clang__)
#define TAVREL_NOT_FUZZED __attribute__((no_sanitize("coverage")))
#else
#define TAVREL_NOT_FUZZED
#endif

namespace tavrel::model {

using Levels = std::array<std::uint8_t, kSlots>;

// One complete message of the stream: 7E, label, length low, length high, payload, E7.
struct Message {
    std::size_t start;
    std::size_t end;  // one past the E7
    const std::uint8_t* payload;
    std::int32_t length;
};

// Every complete message of `label` whose payload fits the receive buffer: the only messages a
// receive can take, wherever its reading position stands.
TAVREL_NOT_FUZZED inline std::vector<Message> CompleteMessages(const std::vector<std::uint8_t>& s,
                                                               std::uint8_t label) {
    std::vector<Message> out;
    for (std::size_t i = 0; i + 5 <= s.size(); ++i) {
        if (s[i] != kStartDelimiter || s[i + 1] != label) continue;
        const std::size_t length = s[i + 2] + 256u * s[i + 3];
        const std::size_t end = i + 5 + length;
        if (length > kReceiveBufferSize || end > s.size() || s[end - 1] != kEndDelimiter) continue;
        out.push_back({i, end, s.data() + i + 4, static_cast<std::int32_t>(length)});
    }
    return out;
}

// What S records for a label-5 payload (3 bytes or more): the start code and channels, zero
// past the frame.
TAVREL_NOT_FUZZED inline Levels RawRecord(const Message& m) {
    Levels levels{};
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(m.length) - 1, kSlots);
    std::memcpy(levels.data(), m.payload + 1, n);
    return levels;
}

// A label-9 payload applied to the universe: block, 5 mask bytes, one value per marked slot.
// Only values inside the payload and slots up to 512 count.
TAVREL_NOT_FUZZED inline Levels ApplyChange(Levels levels, const Message& m) {
    if (m.length < 6) return levels;
    const std::int32_t first = m.payload[0] * 8;
    std::int32_t value = 6;
    for (int bit = 0; bit < 40; ++bit) {
        if (((m.payload[1 + bit / 8] >> (bit % 8)) & 1) == 0) continue;
        const std::int32_t position = first + bit;
        if (position >= kSlots || value >= m.length) break;
        levels[static_cast<std::size_t>(position)] = m.payload[value++];
    }
    return levels;
}

// True when every record k can be made by `make(k, message)` from messages taken in stream
// order without overlap. Choosing the match that ends first never loses a later match.
template <typename Make>
TAVREL_NOT_FUZZED bool ExplainedInOrder(std::size_t records, const std::vector<Message>& candidates,
                                        Make make) {
    std::size_t from = 0;
    for (std::size_t k = 0; k < records; ++k) {
        std::size_t bestEnd = SIZE_MAX;
        for (const Message& m : candidates) {
            if (m.start < from) continue;
            if (m.start >= bestEnd) break;  // starts ascend: nothing further ends sooner
            if (m.end < bestEnd && make(k, m)) bestEnd = m.end;
        }
        if (bestEnd == SIZE_MAX) return false;
        from = bestEnd;
    }
    return true;
}

}  // namespace tavrel::model
