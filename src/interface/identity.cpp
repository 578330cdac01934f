#include "interface/identity.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace tavrel {

std::string DecodeSerialNumber(std::span<const std::uint8_t> payload) {
    // Label 10 reply: 4 bytes of packed BCD, least significant byte first, and within a byte
    // the low nibble the less significant digit (12 00 00 00 reads 00000012).
    if (payload.size() != 4) return {};
    std::string digits;
    for (std::size_t i = 4; i-- > 0;) {
        for (const int nibble : {payload[i] >> 4, payload[i] & 0x0F}) {
            if (nibble > 9) return {};  // not BCD
            digits.push_back(static_cast<char>('0' + nibble));
        }
    }
    return digits;
}

bool DecodeParameters(std::span<const std::uint8_t> payload, WidgetIdentity& identity) {
    // Label 3 reply: [0] firmware minor, [1] firmware major, [2] break time, [3] mark after
    // break time, [4] output rate, then as many user configuration bytes as were asked for
    // (none here).
    if (payload.size() < 5) return false;
    identity.hasFirmware = true;
    identity.firmwareMinor = payload[0];
    identity.firmwareMajor = payload[1];
    return true;
}

namespace {

// The end of the wait, by two clocks: the program's tick counter (which tests set by hand) and
// the real one, so that neither a stuck nor a racing counter can make the wait endless.
class Deadline {
  public:
    explicit Deadline(TickCounter& ticks)
        : ticks_(ticks), startTick_(ticks.Now()), start_(std::chrono::steady_clock::now()) {}
    // Milliseconds left, 0 once either clock has passed the end.
    int Left() {
        const std::uint32_t byTicks = ticks_.Now() - startTick_;  // right across a wrap
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start_)
                              .count();
        const std::int64_t spent = std::max<std::int64_t>(byTicks, real);
        return static_cast<int>(std::max<std::int64_t>(0, kIdentityWaitMs - spent));
    }

  private:
    TickCounter& ticks_;
    std::uint32_t startTick_;
    std::chrono::steady_clock::time_point start_;
};

// Sleeps until bytes may have come: on the readiness descriptor when the queue is empty and the
// library has one, else for a millisecond (bytes of an unfinished message keep it readable).
void AwaitBytes(const Driver& driver, FT_HANDLE handle, std::int32_t queued, int leftMs) {
    const int fd = queued == 0 ? ReadinessFd(driver, handle) : -1;
    pollfd watched{fd, POLLIN, 0};
    ::poll(fd >= 0 ? &watched : nullptr, fd >= 0 ? 1 : 0, fd >= 0 ? std::min(leftMs, 50) : 1);
}

using Decoder = bool (*)(std::span<const std::uint8_t>, WidgetIdentity&);

// Sends one request and waits for its reply; replies that do not decode are passed over.
// False when nothing more can come: the request could not be written or the device is gone.
bool Ask(const Driver& driver, FT_HANDLE handle, ReceiveState& state, Deadline& deadline, int label,
         std::span<const std::uint8_t> request, Decoder decode, WidgetIdentity& identity) {
    if (SendWidgetMessage(driver, handle, label, request.data(),
                          static_cast<std::int32_t>(request.size())) != 1)
        return false;
    std::array<std::uint8_t, kLongestWidgetPayload> reply{};
    for (;;) {
        const std::int32_t length =
            ReceiveWidgetMessage(driver, handle, state, label, reply.data(), reply.size(), 0);
        if (length > 0 && decode({reply.data(), static_cast<std::size_t>(length)}, identity))
            return true;
        if (length > 0) continue;  // malformed: another may follow
        const int left = deadline.Left();
        if (left == 0) return true;
        const std::int32_t queued = QueueLength(driver, handle);
        if (queued < 0) return false;
        AwaitBytes(driver, handle, queued, left);
    }
}

bool TakeSerial(std::span<const std::uint8_t> payload, WidgetIdentity& identity) {
    identity.serialNumber = DecodeSerialNumber(payload);
    return !identity.serialNumber.empty();
}

}  // namespace

WidgetIdentity AskWidgetIdentity(const Driver& driver, FT_HANDLE handle, ReceiveState& state,
                                 TickCounter& ticks) {
    WidgetIdentity identity;
    // Whatever the widget queued before is not an answer to these requests.
    PurgeReceive(driver, handle, state);
    Deadline deadline(ticks);
    if (!Ask(driver, handle, state, deadline, kWidgetSerialNumberRequest, {}, TakeSerial, identity))
        return identity;
    // Parameters request: the number of user configuration bytes wanted, 16 bits: none.
    const std::uint8_t noUserBytes[2] = {0, 0};
    Ask(driver, handle, state, deadline, kWidgetParametersRequest, noUserBytes, DecodeParameters,
        identity);
    return identity;
}

}  // namespace tavrel
