#include "interface/framing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tavrel {

// On the wire: 7E, label, length low, length high, payload (length bytes), E7.

int SendWidgetMessage(const Driver& driver, FT_HANDLE handle, int label,
                      const std::uint8_t* payload, std::int32_t length) {
    const std::uint8_t header[4] = {kStartDelimiter, static_cast<std::uint8_t>(label & 0xff),
                                    static_cast<std::uint8_t>(length & 0xff),
                                    static_cast<std::uint8_t>((length >> 8) & 0xff)};
    // One write per header byte; a failed one stops the message where it is.
    for (std::uint8_t byte : header)
        if (WriteExact(driver, handle, &byte, 1) != 1) return 0;
    if (length > 0) WriteExact(driver, handle, payload, length);
    const std::uint8_t end = kEndDelimiter;
    WriteExact(driver, handle, &end, 1);
    return 1;
}

namespace {

// A message with a payload takes six bytes or more: with fewer kept and queued, nothing is read.
constexpr std::size_t kLeastAvailable = 6;

// Moves up to `count` queued bytes to `to` and says how many moved. ReadExact cannot tell how
// many a short read moved, and every byte that left the driver must be kept.
std::size_t ReadQueued(const Driver& driver, FT_HANDLE handle, std::uint8_t* to, std::size_t count,
                       bool& failed) {
    std::uint32_t moved = 0;
    // Bytes that moved before a failure are bytes of the line all the same.
    if (driver.entry.Read(handle, to, static_cast<std::uint32_t>(count), &moved) != 0)
        failed = true;
    return std::min<std::size_t>(moved, count);
}

// Uses the kept bytes until a message of `label` with a payload is taken (its length), or what
// is left is the start of a message still arriving (0). Each step either gives up one byte that
// cannot start a message or uses a whole well-framed message.
std::int32_t TakeFromKept(ReceiveState& s, std::uint8_t label, std::uint8_t* buffer,
                          std::size_t capacity, std::int32_t expectedLength) {
    while (s.Kept() > 0) {
        const std::uint8_t* m = s.bytes.data() + s.begin;
        const std::size_t kept = s.Kept();
        if (m[0] != kStartDelimiter) {
            const auto* next =
                static_cast<const std::uint8_t*>(std::memchr(m, kStartDelimiter, kept));
            s.begin = next != nullptr ? static_cast<std::size_t>(next - s.bytes.data()) : s.end;
            continue;
        }
        // m[0] 7E, m[1] label, m[2] length low, m[3] length high, payload, then E7.
        if (kept < 4) break;
        const std::size_t length = m[2] + 256u * m[3];
        const bool ours = m[1] == label;
        const std::size_t longest =
            std::min<std::size_t>(kLongestWidgetPayload, ours ? capacity : SIZE_MAX);
        if (length > longest) {
            ++s.begin;  // no message: its other bytes are searched again
            continue;
        }
        if (kept < length + 5) break;
        if (m[length + 4] != kEndDelimiter) {
            ++s.begin;
            continue;
        }
        s.begin += length + 5;  // well framed: used whole, whatever it holds
        const bool wanted = expectedLength == 0 || std::cmp_equal(expectedLength, length);
        if (ours && length > 0 && wanted) {
            std::memcpy(buffer, m + 4, length);
            return static_cast<std::int32_t>(length);
        }
    }
    if (s.Kept() == 0) s.Clear();
    return 0;
}

// Moves what is kept to the front of the store, to make room behind it.
void Compact(ReceiveState& s) {
    if (s.begin == 0) return;
    std::memmove(s.bytes.data(), s.bytes.data() + s.begin, s.Kept());
    s.end -= s.begin;
    s.begin = 0;
}

}  // namespace

std::int32_t ReceiveWidgetMessage(const Driver& driver, FT_HANDLE handle, ReceiveState& state,
                                  int label, std::uint8_t* buffer, std::size_t capacity,
                                  std::int32_t expectedLength) {
    // Only what is queued now is read, so no read waits; a failed query (-1) counts as none.
    const std::int32_t queued = QueueLength(driver, handle);
    if (queued < 0) state.deviceFailed = true;
    std::size_t readable = queued > 0 ? static_cast<std::size_t>(queued) : 0;
    if (state.Kept() + readable < kLeastAvailable) return 0;
    const auto wanted = static_cast<std::uint8_t>(label);
    for (;;) {
        const std::int32_t length = TakeFromKept(state, wanted, buffer, capacity, expectedLength);
        if (length > 0 || readable == 0) return length;
        // Only the start of one unfinished message is kept, far less than the store holds.
        Compact(state);
        const std::size_t room = state.bytes.size() - state.end;
        const std::size_t moved = ReadQueued(driver, handle, state.bytes.data() + state.end,
                                             std::min(readable, room), state.deviceFailed);
        if (moved == 0) return 0;
        state.end += moved;
        readable -= moved;
    }
}

std::uint8_t PurgeReceive(const Driver& driver, FT_HANDLE handle, ReceiveState& state) {
    state.Clear();
    state.deviceFailed = false;
    return PurgeBuffers(driver, handle);
}

}  // namespace tavrel
