// The widget's own identity, asked for once a widget is connected: its serial number and its
// parameters, which carry the firmware version.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "interface/driver.h"
#include "interface/framing.h"
#include "platform/tick.h"

namespace tavrel {

inline constexpr int kWidgetParametersRequest = 3;     // reply: the same label
inline constexpr int kWidgetSerialNumberRequest = 10;  // reply: the same label
// The longest the program waits for both replies together.
inline constexpr std::uint32_t kIdentityWaitMs = 500;

struct WidgetIdentity {
    std::string serialNumber;  // the widget's eight decimal digits; empty when it did not say
    bool hasFirmware = false;
    std::uint8_t firmwareMajor = 0;
    std::uint8_t firmwareMinor = 0;
    bool operator==(const WidgetIdentity&) const = default;
};

// The serial number reply's four BCD bytes as eight digits, or empty when it is not that.
std::string DecodeSerialNumber(std::span<const std::uint8_t> payload);
// The firmware version of a parameters reply into `identity`; false when it is not one.
bool DecodeParameters(std::span<const std::uint8_t> payload, WidgetIdentity& identity);

// Purges the handle, asks for the serial number and then the parameters, and waits for each
// reply among whatever else the widget sends, kIdentityWaitMs at most in all, by the tick
// counter and by the real clock alike (either ends the wait). What did not come stays empty.
WidgetIdentity AskWidgetIdentity(const Driver& driver, FT_HANDLE handle, ReceiveState& state,
                                 TickCounter& ticks);

}  // namespace tavrel
