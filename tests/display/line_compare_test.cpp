// Comparing two lines: the lag of matched changes, the frames without counterpart and the
// channels that differ, on two copies of one show, one of them delayed, short of a frame or
// wrong on a channel.
#include "display/line_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {
namespace {

constexpr std::int32_t kPeriodMs = 25;
constexpr int kFrames = 400;
constexpr int kChannels = 24;

// Frame i of the show: every channel fades at its own pace, so every frame is new.
std::uint8_t ShowLevel(int frame, int channel) {
    return static_cast<std::uint8_t>(frame * (channel % 5 + 1) + channel * 7);
}

// Appends the show's frames `frames` (0 to kFrames - 1) at their times plus `delay(i)`, with
// `level(i, c)` for their levels; records whose time is past `endMs` are not made.
void Record(
    FrameLog& log, const std::function<std::int32_t(int)>& delay,
    const std::function<std::uint8_t(int, int)>& level = ShowLevel,
    const std::function<bool(int)>& keep = [](int) { return true; },
    std::int32_t endMs = kFrames * kPeriodMs) {
    for (int i = 0; i < kFrames; ++i) {
        const std::int32_t t = i * kPeriodMs + delay(i);
        if (!keep(i) || t > endMs) continue;
        FrameSnapshot* s = log.AppendSnapshot();
        ASSERT_NE(s, nullptr);
        s->timeMs = t;
        s->slotCount = kChannels + 1;
        for (int c = 1; c <= kChannels; ++c) s->levels[static_cast<std::size_t>(c)] = level(i, c);
    }
}

std::int32_t NoDelay(int) {
    return 0;
}
// 23 ms behind, one frame in four 47 ms behind (yet before the next): the median is 23, the
// most 47.
std::int32_t Delayed(int i) {
    return i % 4 == 3 ? 47 : 23;
}

TEST(LineCompareTest, ADelayedCopyFollowsByItsMedianAndMaximumWithNothingDiffering) {
    FrameLog first, second;
    Record(first, NoDelay);
    Record(second, Delayed);  // its last frames fall after the capture's end
    const LineComparison c = CompareLines(first, second);
    EXPECT_EQ(c.medianLagMs, 23);
    EXPECT_EQ(c.maxLagMs, 47);
    EXPECT_GT(c.matched, std::uint64_t{kFrames} * kChannels * 9 / 10);
    EXPECT_TRUE(c.channels.empty());
    // The first line's last frames had their counterparts after the end: not missing.
    EXPECT_EQ(c.unmatched[0], 0u);
    EXPECT_EQ(c.unmatched[1], 0u);
    EXPECT_EQ(ComparisonSummary(c, 0, 1),
              "Ligne 2 suit la ligne 1 de 23 ms (max 47) · aucun canal ne diffère");
}

TEST(LineCompareTest, ALineAheadPrecedesTheOther) {
    FrameLog first, second;
    Record(first, [](int) { return 30; });
    Record(second, [](int) { return 12; });
    const LineComparison c = CompareLines(first, second);
    EXPECT_EQ(c.medianLagMs, -18);
    EXPECT_EQ(c.maxLagMs, -18);
    EXPECT_EQ(ComparisonSummary(c, 2, 0),
              "Ligne 1 précède la ligne 3 de 18 ms (max 18) · aucun canal ne diffère");
}

TEST(LineCompareTest, AFrameMissingFromOneLineIsNamedAndDiffersNoChannel) {
    FrameLog first, second;
    Record(first, NoDelay);
    Record(second, Delayed, ShowLevel, [](int i) { return i != 200; });
    const LineComparison c = CompareLines(first, second);
    EXPECT_EQ(c.unmatched[0], 1u);
    EXPECT_EQ(c.unmatched[1], 0u);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].line, 0);
    EXPECT_EQ(c.frames[0].timeMs, 200 * kPeriodMs);
    EXPECT_TRUE(c.channels.empty());  // the levels it passed over are no difference
    EXPECT_EQ(c.medianLagMs, 23);
    EXPECT_EQ(ComparisonSummary(c, 0, 1),
              "Ligne 2 suit la ligne 1 de 23 ms (max 47) · aucun canal ne diffère · 1 trame de "
              "la ligne 1 sans pendant");
}

TEST(LineCompareTest, RepeatedFramesStillCountTheOneMissing) {
    // Every frame the same: which one went is a guess, but that one went is not.
    FrameLog first, second;
    const auto still = [](int, int c) { return static_cast<std::uint8_t>(c); };
    Record(first, NoDelay, still);
    Record(second, Delayed, still, [](int i) { return i != 100; });
    const LineComparison c = CompareLines(first, second);
    EXPECT_EQ(c.unmatched[0] + c.unmatched[1], 1u);
    EXPECT_EQ(c.unmatched[0], 1u);
    EXPECT_EQ(c.matched, 0u);  // no change at all
    EXPECT_EQ(ComparisonSummary(c, 0, 1).rfind("Lignes 1 et 2 : aucun changement commun", 0), 0u);
}

TEST(LineCompareTest, AChannelWrongOnTheOtherLineDiffersOncePerSpell) {
    // Channel 12 of the second line: a wrong level for one frame at 100 and at 150, and stuck
    // at 0 from frame 300 to 310; each spell once, however many frames it lasts.
    const auto wrong = [](int i, int c) -> std::uint8_t {
        if (c != 12) return ShowLevel(i, c);
        if (i == 100 || i == 150) return static_cast<std::uint8_t>(ShowLevel(i, c) + 40);
        if (i >= 300 && i <= 310) return 0;
        return ShowLevel(i, c);
    };
    FrameLog first, second;
    Record(first, NoDelay);
    Record(second, Delayed, wrong);
    const LineComparison c = CompareLines(first, second);
    ASSERT_EQ(c.channels.size(), 1u);
    EXPECT_EQ(c.channels[0].channel, 12);
    EXPECT_EQ(c.channels[0].times, 3u);
    EXPECT_EQ(c.channels[0].firstMs, 100 * kPeriodMs + Delayed(100));
    EXPECT_GE(c.channels[0].most, 40);
    // Each wrong frame and the frame it stood for have no counterpart.
    EXPECT_EQ(c.unmatched[1], 13u);
    EXPECT_EQ(c.unmatched[0], 13u);
    EXPECT_EQ(c.medianLagMs, 23);
    EXPECT_EQ(ComparisonSummary(c, 0, 1),
              "Ligne 2 suit la ligne 1 de 23 ms (max 47) · canal 12 diffère 3 fois · 13 trames "
              "de la ligne 1 et 13 de la ligne 2 sans pendant");
}

TEST(LineCompareTest, AFlashOnOneLineDiffersOnceAndItsReturnNotAtAll) {
    // Still levels; channel 3 of the first line flashes to 99 for one frame. Its way back to 50
    // is the level the other line holds: no second difference.
    const auto still = [](int, int c) { return static_cast<std::uint8_t>(c == 3 ? 50 : c); };
    const auto flash = [&](int i, int c) {
        return i == 250 && c == 3 ? std::uint8_t{99} : still(i, c);
    };
    FrameLog first, second;
    Record(first, NoDelay, flash);
    Record(second, Delayed, still);
    const LineComparison c = CompareLines(first, second);
    ASSERT_EQ(c.channels.size(), 1u);
    EXPECT_EQ(c.channels[0].channel, 3);
    EXPECT_EQ(c.channels[0].times, 1u);
    EXPECT_EQ(c.channels[0].most, 49);
    EXPECT_EQ(c.channels[0].firstMs, 250 * kPeriodMs);
    EXPECT_EQ(ComparisonSummary(c, 0, 1),
              "Lignes 1 et 2 : aucun changement commun · canal 3 diffère 1 fois · 1 trame de la "
              "ligne 1 sans pendant");
}

TEST(LineCompareTest, ALineGoneMidwayLacksNothingAfterItWent) {
    // The second line unplugged at 5 s: what the first recorded after is not missing from it.
    FrameLog first, second;
    Record(first, NoDelay);
    Record(
        second, Delayed, ShowLevel, [](int) { return true; }, 5000);
    const LineComparison c = CompareLines(first, second);
    EXPECT_EQ(c.unmatched[0] + c.unmatched[1], 0u);
    EXPECT_TRUE(c.channels.empty());
    EXPECT_EQ(c.medianLagMs, 23);
}

TEST(LineCompareTest, EmptyOrLoneLinesCompareToNothing) {
    FrameLog empty, show;
    Record(show, NoDelay);
    for (const auto& [a, b] :
         {std::pair<FrameLog*, FrameLog*>{&empty, &empty}, {&show, &empty}, {&empty, &show}}) {
        const LineComparison c = CompareLines(*a, *b);
        EXPECT_EQ(c.matched, 0u);
        EXPECT_TRUE(c.channels.empty());
        // No frame is missing from a line that recorded nothing to miss it in.
        EXPECT_EQ(c.unmatched[0] + c.unmatched[1], 0u);
    }
}

}  // namespace
}  // namespace tavrel
