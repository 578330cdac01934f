// OLA's frames turned into the widget's messages.
#include "interface/ola/ola_line.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

namespace {
constexpr std::size_t kWindowSlots = 40;  // 5 mask bytes of 8 bits
constexpr int kEveryFrameLabel = 5;
constexpr int kChangeLabel = 9;
}  // namespace

std::vector<std::vector<std::uint8_t>> ChangeMessages(
    const std::uint8_t* levels, std::size_t count, std::array<std::uint8_t, kOlaLineSlots>& known) {
    std::vector<std::vector<std::uint8_t>> messages;
    count = std::min(count, kOlaLineSlots);
    std::size_t slot = 0;
    while (slot < count) {
        if (levels[slot] == known[slot]) {
            ++slot;
            continue;
        }
        // Label 9 payload: [0] block number, the window starting at slot 8 * block; [1..5] the
        // change mask, bit j of byte 1 + k for slot start + 8k + j; [6..] the new levels of the
        // marked slots in ascending order.
        const std::size_t start = slot & ~std::size_t{7};
        std::vector<std::uint8_t> payload(6, 0);
        payload[0] = static_cast<std::uint8_t>(start / 8);
        for (std::size_t i = 0; i < kWindowSlots && start + i < count; ++i) {
            const std::size_t s = start + i;
            if (levels[s] == known[s]) continue;
            payload[1 + i / 8] = static_cast<std::uint8_t>(payload[1 + i / 8] | (1u << (i % 8)));
            payload.push_back(levels[s]);
            known[s] = levels[s];
        }
        messages.push_back(std::move(payload));
        slot = start + kWindowSlots;
    }
    return messages;
}

void OlaLine::SetChangesOnly(bool changesOnly) {
    changesOnly_ = changesOnly;
    known_.fill(0);
    messages_.clear();
}

void OlaLine::Purge() {
    OlaFrame dropped;
    while (frames_.Pop(dropped)) {
    }
    messages_.clear();
}

std::int32_t OlaLine::Receive(int label, std::uint8_t* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    const int wanted = changesOnly_ ? kChangeLabel : kEveryFrameLabel;
    OlaFrame frame;
    while (messages_.empty()) {
        if (!frames_.Pop(frame)) return 0;
        lastPriority_ = frame.priority;
        lastLength_ = frame.length;
        // olad delivers start-code-0 frames only.
        std::array<std::uint8_t, kOlaLineSlots> levels{};
        std::copy_n(frame.levels.begin(), frame.length, levels.begin() + 1);
        if (changesOnly_) {
            for (auto& message : ChangeMessages(levels.data(), 1u + frame.length, known_))
                messages_.push_back(std::move(message));
        } else if (frame.length > 0) {
            std::vector<std::uint8_t> payload(2 + frame.length, 0);
            std::copy_n(frame.levels.begin(), frame.length, payload.begin() + 2);
            messages_.push_back(std::move(payload));
        }
    }
    // Like the widget's receive, a message of another label is passed over.
    std::vector<std::uint8_t> message = std::move(messages_.front());
    messages_.pop_front();
    if (label != wanted) return 0;
    const std::size_t length = std::min(message.size(), size);
    std::memcpy(buffer, message.data(), length);
    return static_cast<std::int32_t>(length);
}

}  // namespace tavrel
