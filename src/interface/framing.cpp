#include "interface/framing.h"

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

std::int32_t ReceiveWidgetMessage(const Driver& driver, FT_HANDLE handle, int label,
                                  std::uint8_t* buffer, std::size_t capacity,
                                  std::int32_t expectedLength) {
    // Never wait for a header that has not fully arrived.
    if (QueueLength(driver, handle) < 6) return 0;
    std::uint8_t byte = 0;
    if (ReadExact(driver, handle, &byte, 1) != 1 || byte != kStartDelimiter) return 0;
    if (ReadExact(driver, handle, &byte, 1) != 1 || byte != static_cast<std::uint8_t>(label))
        return 0;
    std::uint8_t low = 0, high = 0;
    if (ReadExact(driver, handle, &low, 1) != 1 || ReadExact(driver, handle, &high, 1) != 1)
        return 0;
    const std::int32_t length = low + 256 * high;
    if (expectedLength != 0 && expectedLength != length) return 0;
    // A length the buffer cannot hold is refused after the header; the payload stays queued, so
    // the stream is read on from there instead of being swallowed.
    if (static_cast<std::size_t>(length) > capacity) return 0;
    if (length > 0 && ReadExact(driver, handle, buffer, length) != 1) return 0;
    if (ReadExact(driver, handle, &byte, 1) != 1 || byte != kEndDelimiter) return 0;
    return length;
}

}  // namespace tavrel
