// What the receive must make of a byte stream, for the fuzz targets and the fault tests: the
// messages of a label it takes, and what S and E make of one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/program.h"
#include "interface/framing.h"
#include "recording/frame_log.h"

// The model is not what is fuzzed: its branches would only dilute the coverage signal.
#if defined(__clang__)
#define TAVREL_NOT_FUZZED __attribute__((no_sanitize("coverage")))
#else
#define TAVREL_NOT_FUZZED
#endif

namespace tavrel::model {

using Levels = std::array<std::uint8_t, kSlots>;

// One message of the stream: 7E, label, length low, length high, payload, E7.
struct Message {
    std::size_t start;
    std::size_t end;  // one past the E7
    const std::uint8_t* payload;
    std::int32_t length;
};

// What a receive of `label` makes of the whole stream, however it arrives and is read.
struct Parse {
    std::vector<Message> taken;  // the messages given to the caller, in order
    std::size_t rest = 0;        // where the search stands: an unfinished message, or the end
};

// From the start: a well-framed message (7E, label, length of at most 600, or of at most the
// buffer for `label`, payload, E7) is used whole and given when it is of `label`, has a payload
// and the expected length; any other byte is passed over alone. A message not yet complete
// holds the search.
TAVREL_NOT_FUZZED inline Parse ParseStream(const std::vector<std::uint8_t>& s, std::uint8_t label,
                                           std::size_t capacity = kReceiveBufferSize,
                                           std::int32_t expectedLength = 0) {
    Parse out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != kStartDelimiter) {
            ++i;
            continue;
        }
        if (i + 4 > s.size()) break;
        const std::size_t length = s[i + 2] + 256u * s[i + 3];
        const bool ours = s[i + 1] == label;
        if (length > kLongestWidgetPayload || (ours && length > capacity)) {
            ++i;
            continue;
        }
        const std::size_t end = i + 5 + length;
        if (end > s.size()) break;
        if (s[end - 1] != kEndDelimiter) {
            ++i;
            continue;
        }
        const auto n = static_cast<std::int32_t>(length);
        if (ours && n > 0 && (expectedLength == 0 || expectedLength == n))
            out.taken.push_back({i, end, s.data() + i + 4, n});
        i = end;
    }
    out.rest = i;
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

// What S records beside the levels: the widget's status byte, and the slots the frame carried
// (the start code and the channels, at most 513).
TAVREL_NOT_FUZZED inline std::uint8_t RawStatus(const Message& m) {
    return m.payload[0];
}
TAVREL_NOT_FUZZED inline std::uint16_t RawSlotCount(const Message& m) {
    return static_cast<std::uint16_t>(
        std::min<std::size_t>(static_cast<std::size_t>(m.length) - 1, kSlots));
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

}  // namespace tavrel::model
