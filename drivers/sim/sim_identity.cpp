// The widget's answers to the host's identity requests: its serial number and its parameters
// (which carry the firmware version), as a real DMX USB Pro sends them.
#include <cstdint>
#include <vector>

#include "drivers/sim/sim_device.h"

namespace tavrel::sim {
namespace {

constexpr std::uint8_t kParametersLabel = 3;
constexpr std::uint8_t kSerialNumberLabel = 10;
// Firmware 1.44, reported as minor then major byte.
constexpr std::uint8_t kFirmwareMinor = 44;
constexpr std::uint8_t kFirmwareMajor = 1;

void QueueMessage(SimDevice& d, std::uint8_t label, const std::vector<std::uint8_t>& payload) {
    // 7E, label, length low, length high, payload, E7.
    std::vector<std::uint8_t> bytes{0x7E, label, static_cast<std::uint8_t>(payload.size() & 0xFF),
                                    static_cast<std::uint8_t>(payload.size() >> 8)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(0xE7);
    d.rx.Append(bytes.data(), bytes.size());
}

// The last eight decimal digits of the serial string, as four BCD bytes, least significant
// first ("TAV00012" gives 12 00 00 00).
std::vector<std::uint8_t> SerialBcd(const std::string& serial) {
    std::vector<int> digits;
    for (char c : serial) {
        if (c >= '0' && c <= '9') digits.push_back(c - '0');
    }
    std::vector<std::uint8_t> bcd(4, 0);
    for (int i = 0; i < 8 && i < static_cast<int>(digits.size()); ++i) {
        int digit = digits[digits.size() - 1 - static_cast<std::size_t>(i)];
        bcd[static_cast<std::size_t>(i / 2)] |= static_cast<std::uint8_t>(digit << (4 * (i % 2)));
    }
    return bcd;
}

}  // namespace

void AnswerHostMessage(SimDevice& d, const HostMessage& message) {
    if (!d.identityReplies) return;
    if (message.label == kSerialNumberLabel && message.payload.empty()) {
        QueueMessage(d, kSerialNumberLabel, SerialBcd(d.serialNumber));
    } else if (message.label == kParametersLabel && message.payload.size() == 2) {
        // Firmware version, break time (10.67 us units), mark-after-break time, output rate;
        // no user configuration bytes.
        QueueMessage(d, kParametersLabel, {kFirmwareMinor, kFirmwareMajor, 9, 1, 40});
    }
}

}  // namespace tavrel::sim
