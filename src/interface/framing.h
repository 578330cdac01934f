// Framing of the messages exchanged with the DMX USB Pro widget.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "interface/driver.h"

namespace tavrel {

inline constexpr std::uint8_t kStartDelimiter = 0x7E;
inline constexpr std::uint8_t kEndDelimiter = 0xE7;
inline constexpr int kReceivedDmxPacket = 5;
inline constexpr int kReceiveOnChangeMode = 8;
inline constexpr int kChangeOfStatePacket = 9;

// The longest payload a widget sends (a DMX frame of 512 slots with its status byte and start
// code is 514); a header announcing more is not a message.
inline constexpr std::int32_t kLongestWidgetPayload = 600;
// Start, label, two length bytes, payload, end.
inline constexpr std::size_t kLongestWidgetMessage = kLongestWidgetPayload + 5;

// Bytes the receive has read from the driver but not used yet: they come before anything still
// queued. One per connection, owned by the caller, and emptied whenever the driver's buffers are
// purged. Room for a whole message and several more, so that one read takes a few messages.
struct ReceiveState {
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t begin = 0;  // first byte not yet used
    std::size_t end = 0;    // one past the last byte read

    // The driver failed a queue query or a read (the device gone): set by a receive, cleared
    // by the purge.
    bool deviceFailed = false;

    std::size_t Kept() const { return end - begin; }
    void Clear() { begin = end = 0; }
};
// Between receives at most the start of one message is kept: a read always finds room.
static_assert(sizeof(ReceiveState::bytes) > kLongestWidgetMessage);

// Empties the driver's buffers and the bytes kept from them, so that nothing the widget queued
// before counts; returns the purge's status as PurgeBuffers does.
std::uint8_t PurgeReceive(const Driver& driver, FT_HANDLE handle, ReceiveState& state);

// Frames and sends one message; 0 when a header byte could not be written, else 1.
int SendWidgetMessage(const Driver& driver, FT_HANDLE handle, int label,
                      const std::uint8_t* payload, std::int32_t length);

// Takes the next message of the expected label from the kept bytes and the receive queue into
// `buffer` (which holds `capacity` bytes); `expectedLength` 0 accepts any length. Returns the
// payload length, or 0 when no message with a payload was taken. Never writes past `capacity`.
//
// A well-framed message (7E, label, length of at most 600, payload, E7) is taken whole: one of
// another label, of a refused length or with an empty payload is dropped and the search goes
// on; its bytes are never read as the start of another. A header announcing more than 600
// bytes (more than `capacity` for the expected label), or a message whose end byte is not E7,
// gives up only its start byte, so a message among such bytes is still found. Reads only bytes
// already queued, and none at all while fewer than six are kept and queued together.
std::int32_t ReceiveWidgetMessage(const Driver& driver, FT_HANDLE handle, ReceiveState& state,
                                  int label, std::uint8_t* buffer, std::size_t capacity,
                                  std::int32_t expectedLength);

}  // namespace tavrel
