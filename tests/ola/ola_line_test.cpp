// An OLA universe heard as a widget: every frame as the widget's frame message, or the change
// messages a widget sends for the same frames.
#include "interface/ola/ola_line.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "capture/capture_common.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(OlaChangeMessages, AreTheWidgetsWindowsOfFortySlots) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::uint8_t>> levels;  // slot, level; the rest 0
        int count;                                         // slots, start code included
        std::vector<Bytes> messages;
    };
    const Case cases[] = {
        {"nothing changed", {}, 513, {}},
        {"16 and 18 in the window from 16",
         {{16, 0xFF}, {18, 0x10}},
         513,
         {{2, 0x05, 0, 0, 0, 0, 0xFF, 0x10}}},
        {"a change past the window opens the next one from its own block",
         {{1, 7}, {40, 8}, {47, 9}},
         513,
         {{0, 0x02, 0, 0, 0, 0, 7}, {5, 0x81, 0, 0, 0, 0, 8, 9}}},
        {"the last channel", {{512, 3}}, 513, {{64, 0x01, 0, 0, 0, 0, 3}}},
        {"a slot past the frame's end is not looked at", {{30, 5}}, 20, {}},
    };
    for (const Case& c : cases) {
        Bytes levels(static_cast<std::size_t>(c.count), 0);
        for (const auto& [slot, level] : c.levels)
            if (slot < c.count) levels[static_cast<std::size_t>(slot)] = level;
        std::array<std::uint8_t, kOlaLineSlots> known{};
        const auto messages = ChangeMessages(levels.data(), levels.size(), known);
        EXPECT_EQ(messages, c.messages) << c.what;
    }
}

TEST(OlaChangeMessages, ReplayedGiveEachFrameExactly) {
    // Random universes of random lengths, decoded the way the listening modes decode a widget.
    std::mt19937 random(26);
    std::array<std::uint8_t, kOlaLineSlots> known{};
    LiveSnapshot live{};
    Bytes previous(kOlaLineSlots, 0);
    for (int n = 0; n < 300; ++n) {
        const std::size_t count = 1 + random() % kOlaLineSlots;
        Bytes levels = previous;
        levels.resize(kOlaLineSlots);
        const int changes = static_cast<int>(random() % 60);
        for (int i = 0; i < changes; ++i)
            levels[1 + random() % (count - 1 + (count == 1))] = static_cast<std::uint8_t>(random());
        levels[0] = 0;
        for (const auto& message : ChangeMessages(levels.data(), count, known)) {
            EXPECT_LE(message.size(), 46u);
            DecodeChangeOfState(message, live);
        }
        for (std::size_t s = 0; s < kOlaLineSlots; ++s) {
            const std::uint8_t expected = s < count ? levels[s] : previous[s];
            ASSERT_EQ(live[s], expected) << "frame " << n << ", slot " << s;
        }
        for (std::size_t s = 0; s < count; ++s) previous[s] = levels[s];
    }
}

TEST(OlaLine, GivesTheWidgetsMessagesOfTheModeItIsIn) {
    OlaFrameQueue queue;
    OlaLine line(queue);
    std::array<std::uint8_t, 1024> buffer{};
    const Bytes first{10, 20, 30};
    queue.Push(1, 120, first.data(), first.size());
    // Every frame: status 0, start code 0, the channels.
    ASSERT_EQ(line.Receive(5, buffer.data(), buffer.size()), 5);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{0, 0, 10, 20, 30}));
    EXPECT_EQ(line.LastPriority(), 120);
    EXPECT_EQ(line.LastLength(), 3);
    EXPECT_EQ(line.Receive(5, buffer.data(), buffer.size()), 0);

    // Changes only, from all zero: the first frame in full, then only what moved.
    line.SetChangesOnly(true);
    queue.Push(1, 100, first.data(), first.size());
    const Bytes second{10, 21, 30};
    queue.Push(1, 100, second.data(), second.size());
    queue.Push(1, 100, second.data(), second.size());  // no change: no message
    ASSERT_EQ(line.Receive(9, buffer.data(), buffer.size()), 9);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 9), (Bytes{0, 0x0E, 0, 0, 0, 0, 10, 20, 30}));
    ASSERT_EQ(line.Receive(9, buffer.data(), buffer.size()), 7);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 7), (Bytes{0, 0x04, 0, 0, 0, 0, 21}));
    EXPECT_EQ(line.Receive(9, buffer.data(), buffer.size()), 0);

    // A message of another label is passed over, as the widget's receive does; a purge drops
    // what waits, and a short buffer is never written past.
    queue.Push(1, 100, first.data(), first.size());
    EXPECT_EQ(line.Receive(5, buffer.data(), buffer.size()), 0);
    queue.Push(1, 100, second.data(), second.size());
    line.Purge();
    EXPECT_EQ(line.Receive(9, buffer.data(), buffer.size()), 0);
    line.SetChangesOnly(false);
    queue.Push(1, 100, first.data(), first.size());
    std::array<std::uint8_t, 4> small{};
    EXPECT_EQ(line.Receive(5, small.data(), small.size()), 4);
}

}  // namespace
}  // namespace tavrel
