// Framing of the messages exchanged with the DMX USB Pro widget.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/driver.h"

namespace tavrel {

inline constexpr std::uint8_t kStartDelimiter = 0x7E;
inline constexpr std::uint8_t kEndDelimiter = 0xE7;
inline constexpr int kReceivedDmxPacket = 5;
inline constexpr int kReceiveOnChangeMode = 8;
inline constexpr int kChangeOfStatePacket = 9;

// Frames and sends one message; 0 when a header byte could not be written, else 1.
int SendWidgetMessage(const Driver& driver, FT_HANDLE handle, int label,
                      const std::uint8_t* payload, std::int32_t length);

// Takes one message of the expected label from the receive queue into `buffer` (which holds
// `capacity` bytes). `expectedLength` 0 accepts any length. Returns the payload length, or 0
// when no acceptable message was taken. Never writes past `capacity`.
std::int32_t ReceiveWidgetMessage(const Driver& driver, FT_HANDLE handle, int label,
                                  std::uint8_t* buffer, std::size_t capacity,
                                  std::int32_t expectedLength);

}  // namespace tavrel
