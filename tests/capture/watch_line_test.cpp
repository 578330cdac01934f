// A watch over a capture's lines: S frames compared with the line's last clean frame of start
// code 0, R and E changes on the universe they build, the detector's events, and how much of the
// log the watch keeps while moments and events under way may still need it.
#include "capture/watch_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

std::vector<WatchCondition> Conditions(const char* text) {
    WatchParse p = ParseWatchConditions(text);
    EXPECT_TRUE(p.ok()) << p.error;
    return p.conditions;
}

std::vector<std::string> Causes(WatchLine& w) {
    std::vector<std::string> causes;
    for (const Moment& m : w.TakeComplete(1'000'000'000)) causes.push_back(m.cause);
    return causes;
}

// Far apart, so that each fire makes a moment of its own.
constexpr std::int32_t kApartMs = 100'000;

TEST(WatchLine, FramesAreComparedWithTheLastCleanFrame) {
    WatchLine w(Conditions("ch1>100,ch2:diff>50"), {});
    w.Start();
    std::vector<std::uint8_t> slots(513, 0);
    std::int32_t t = 0;
    auto frame = [&](std::uint8_t status, std::uint8_t code, int ch1, int ch2) {
        slots[0] = code;
        slots[1] = static_cast<std::uint8_t>(ch1);
        slots[2] = static_cast<std::uint8_t>(ch2);
        w.Frame(t += kApartMs, DmxFrame{1, status, slots});
    };
    frame(0, 0, 0, 0);
    frame(0, 0, 150, 0);   // ch1 goes above
    frame(2, 0, 0, 0);     // flagged: not levels
    frame(0, 0xCC, 0, 0);  // another start code: not levels
    frame(0, 0, 150, 0);   // stays above the last clean frame's
    frame(0, 0, 150, 60);  // ch2 jumps
    frame(0, 0, 0, 60);    // ch1 back down
    frame(0, 0, 101, 60);  // and above again
    EXPECT_EQ(Causes(w),
              (std::vector<std::string>{"canal1-sup100", "canal2-ecart50", "canal1-sup100"}));
    EXPECT_EQ(w.Fires(), 3u);
    // A short frame carries no channel 2: the next full one is not compared with it there.
    const std::vector<std::uint8_t> shortFrame(2, 0);
    w.Frame(t += kApartMs, DmxFrame{1, 0, shortFrame});
    frame(0, 0, 0, 255);
    EXPECT_TRUE(Causes(w).empty());
}

TEST(WatchLine, ChangesBuildTheUniverseTheyAreComparedOn) {
    WatchLine w(Conditions("ch5>100,ch5-6:change"), {});
    w.Start();
    std::int32_t t = 0;
    auto change = [&](const std::vector<SlotChange>& set) {
        SlotChanges c;
        for (const SlotChange& s : set) c.changes[static_cast<std::size_t>(c.count++)] = s;
        w.Changes(t += kApartMs, c);
    };
    change({{5, 200}});            // above, and a change
    change({{6, 1}});              // a change of 6; 5 stays above
    change({{5, 200}});            // the same level again: nothing
    change({{0, 0xCC}, {5, 50}});  // the start code is no channel; 5 changes
    EXPECT_EQ(Causes(w),
              (std::vector<std::string>{"canal5-sup100", "canal6-change", "canal5-change"}));
    change({{5, 200}});
    Causes(w);
    w.Start();
    change({{5, 200}});
    EXPECT_EQ(Causes(w), std::vector<std::string>{"canal5-sup100"}) << "all zero again";
}

TEST(WatchLine, EventsFireTheirKinds) {
    WatchLine w(Conditions("lost"), {});
    w.Start();
    w.Event({kApartMs, LineEventKind::Stall});
    w.Event({2 * kApartMs, LineEventKind::SignalLost});
    std::vector<std::uint8_t> slots(513, 255);
    w.Frame(3 * kApartMs, DmxFrame{1, 0, slots});  // no level condition: frames unseen
    EXPECT_EQ(Causes(w), std::vector<std::string>{"perte-signal"});
}

// Two lines of different levels, their frames in turn: each line is compared with its own last
// frame, its changes on its own universe, and each fire names its line.
TEST(WatchLine, EachLineIsComparedWithItsOwnLevels) {
    WatchLine w(Conditions("ch1:change,lost"), {});
    w.Start(2);
    std::int32_t t = 0;
    std::vector<std::uint8_t> slots(2, 0);
    auto frame = [&](std::size_t line, std::uint8_t ch1) {
        slots[1] = ch1;
        w.Frame(t += kApartMs, DmxFrame{1, 0, slots}, line);
    };
    for (int i = 0; i < 3; ++i) frame(0, 10), frame(1, 20);
    frame(1, 30);
    w.Event({t += kApartMs, LineEventKind::SignalLost}, 0);
    EXPECT_EQ(Causes(w),
              (std::vector<std::string>{"Ligne 2 : canal1-change", "Ligne 1 : perte-signal"}));
    auto change = [&](std::size_t line, std::uint8_t level) {
        SlotChanges c;
        c.changes[static_cast<std::size_t>(c.count++)] = {1, level};
        w.Changes(t += kApartMs, c, line);
    };
    w.Start(2);
    change(0, 10), change(1, 10), change(0, 10), change(1, 10);
    EXPECT_EQ(Causes(w),
              (std::vector<std::string>{"Ligne 1 : canal1-change", "Ligne 2 : canal1-change"}))
        << "each from its own zero, then the same level again";
}

TEST(WatchLine, TheLogKeptCoversMomentsAndEventsStillToBeSaid) {
    const WatchSpans s{30'000, 30'000, 600'000};
    WatchLine w(Conditions("lost"), s);
    w.Start();
    EXPECT_EQ(w.KeepSpanMs(50'000, 50'000), 30'000) << "the span before now";
    w.Event({40'000, LineEventKind::SignalLost});
    EXPECT_EQ(w.KeepSpanMs(50'000, 50'000), 40'000) << "the moment's start, 10 s";
    EXPECT_EQ(w.KeepSpanMs(50'000, 0), 80'000) << "an event under way since 0";
    EXPECT_EQ(w.KeepSpanMs(8'000'000, 0), 630'000) << "never more than the longest and before";
}

}  // namespace
}  // namespace tavrel
