// The watch over two lines: a trigger on line 2 makes one moment named for it, whose file holds
// both lines' spans on one time base with each line's events; line 2 gone leaves the watch on
// line 1; a long watch keeps both logs to the span held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "app/commands.h"
#include "app/watch_command.h"
#include "recording/log_file.h"
#include "recording/log_span.h"
#include "tests/recording/temp_folder.h"
#include "tests/support/playback_source.h"
#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

using K = LineEventKind;

// A PlaybackSource that lets one frame through each time it is made due.
class Paced final : public DmxSource {
  public:
    Paced(TickCounter& ticks, std::vector<std::vector<std::uint8_t>> frames)
        : inner(ticks, std::move(frames)) {}
    test::PlaybackSource inner;
    bool due = false;

    void Start(Feed feed) override { inner.Start(feed); }
    Delivery Take() override {
        if (!due) return Delivery::Nothing;
        due = false;
        return inner.Take();
    }
    const DmxFrame& Frame() const override { return inner.Frame(); }
    const SlotChanges& Changes() const override { return inner.Changes(); }
    SourceWait Wait() override { return inner.Wait(); }
};

// Frames of channel 1 at 100, but at 250 in frame `high` (none when past the end).
std::vector<std::vector<std::uint8_t>> Frames(std::size_t count, std::size_t high = SIZE_MAX) {
    std::vector<std::vector<std::uint8_t>> frames(count, {0, 100, 10, 10});
    if (high < count) frames[high][1] = 250;
    return frames;
}

class WatchLinesTest : public test::ProgramTest {
  protected:
    test::TempFolder folder;
    test::TempFolder config;

    void SetUp() override {
        ProgramTest::SetUp();
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        P().refreshClock = &ticks;
        Connect();  // the selected widget the watch needs; the lines are the sources below
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        ProgramTest::TearDown();
    }

    // Runs W over `lines` for `ms`, 5 ms a turn: each line is due a frame every 25 ms while
    // `sends(line, t)`. W again ends it; `each` is called every turn.
    void Watch(std::vector<Paced*> lines, std::int32_t ms,
               const std::function<bool(std::size_t, int)>& sends,
               const std::function<void()>& each = {}) {
        P().sources.assign(lines.begin(), lines.end());
        ticks.Set(0);
        int t = 0;
        gui.onPoll = [&](test::FakeGui& g) {
            if (t > ms) return;
            if (each) each();
            if (t == ms) {
                g.events.push_back(CommandEvent(kCmdWatch));
                t += 5;
                return;
            }
            ticks.Set(static_cast<std::uint32_t>(t));
            for (std::size_t line = 0; line < lines.size(); ++line)
                if (t % 25 == 0 && sends(line, t)) lines[line]->due = true;
            t += 5;
        };
        HandleIdleCommand(P(), kCmdWatch);
        gui.onPoll = nullptr;
        ranTo = t;
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names = folder.Entries();
        std::sort(names.begin(), names.end());
        return names;
    }
    int ranTo = 0;
};

std::vector<K> Kinds(const EventLog& events) {
    std::vector<K> kinds;
    for (const LineEvent& e : events.Events()) kinds.push_back(e.kind);
    return kinds;
}

struct QuietCase {
    const char* name;
    bool gone;  // the source goes away, else it falls silent for a second
};

void PrintTo(const QuietCase& c, std::ostream* os) {
    *os << c.name;
}

class LineTwoQuiet : public WatchLinesTest, public ::testing::WithParamInterface<QuietCase> {};

// Line 2 loses its signal at 5 s: one moment, named for line 2, holding a second before and
// after of both lines, and the loss among line 2's events alone.
TEST_P(LineTwoQuiet, MakesOneMomentOfBothLinesNamedForIt) {
    const QuietCase& c = GetParam();
    P().watchSettings = {"lost", 1, 1, folder.path()};
    Paced one(ticks, Frames(1));
    Paced two(ticks, Frames(c.gone ? 201 : 1));  // gone after its frame at 5 s
    two.inner.goneAtEnd = c.gone;
    Watch({&one, &two}, 10'000,
          [&](std::size_t line, int t) { return line == 0 || c.gone || t <= 5000 || t > 6000; });
    EXPECT_GT(ranTo, 10'000) << "the watch went on with line 1";
    EXPECT_EQ(P().lines.Count(), 2u);

    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("_ligne-2-perte-signal.tavrel"), std::string::npos) << files[0];
    SpanLines opened;
    ASSERT_TRUE(OpenIntoLines(folder.File(files[0]), opened.lines).ok());
    ASSERT_EQ(opened.lines.Count(), 2u);
    const FrameLog& first = opened.lines.Log(0);
    const FrameLog& second = opened.lines.Log(1);
    ASSERT_GT(first.Size(), 0u);
    ASSERT_GT(second.Size(), 0u);
    // Both lines from the span's start (the frame after it: a loss is timed when it is
    // seen) on the one time base; line 1 to its end.
    EXPECT_LT(first.At(0).timeMs, 25);
    EXPECT_EQ(second.At(0).timeMs, first.At(0).timeMs) << "their frames came at once";
    EXPECT_NEAR(first.At(first.Size() - 1).timeMs, 2000, 25);
    EXPECT_GE(first.Size(), 75u) << "every frame of line 1 in the span";
    EXPECT_GE(second.Size(), 35u) << "line 2's second before the loss";
    EXPECT_TRUE(Kinds(opened.lines.Events(0)).empty());
    EXPECT_EQ(Kinds(opened.lines.Events(1)), std::vector<K>{K::SignalLost});
    EXPECT_EQ(opened.lines.Info(1).startUtcMs, opened.lines.Info(0).startUtcMs);
}

INSTANTIATE_TEST_SUITE_P(Watch, LineTwoQuiet,
                         ::testing::Values(QuietCase{"Silent", false}, QuietCase{"Gone", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LongCase {
    const char* name;
    bool gone;  // line 2 goes away at 5 s, else channel 1 is above 200 on it once a minute
    std::size_t moments;
    const char* cause;
};

void PrintTo(const LongCase& c, std::ostream* os) {
    *os << c.name;
}

class LongWatch : public WatchLinesTest, public ::testing::WithParamInterface<LongCase> {};

// Ten minutes: each moment named for line 2, and each line's log holds the span and no more,
// whether line 2 fires all along or is long gone.
TEST_P(LongWatch, KeepsEachLineToTheSpan) {
    const LongCase& c = GetParam();
    P().watchSettings = {"ch1>200,lost", 1, 1, folder.path()};
    Paced one(ticks, Frames(1));
    Paced two(ticks, c.gone ? Frames(201) : Frames(2400, 1200));  // 250 at 30 s, 90 s...
    two.inner.goneAtEnd = c.gone;
    std::size_t most[2] = {};
    int turns = 0;
    Watch(
        {&one, &two}, 600'000, [](std::size_t, int) { return true; },
        [&] {
            if (P().lines.Count() != 2) return;
            if (++turns == 590'000 / 5) P().watchRun->Settle();
            for (std::size_t line = 0; line < 2; ++line) {
                // A chunk still being packed cannot be dropped: on a loaded machine the packer
                // may lag by a chunk, which is not what this measures.
                P().lines.Log(line).FinishPacking();
                most[line] = std::max(most[line], P().lines.Log(line).Size());
            }
        });
    ASSERT_EQ(P().lines.Count(), 2u);
    EXPECT_GE(P().lines.Log(0).DroppedRecords(), FrameLog::kChunkRecords);
    for (std::size_t line = 0; line < 2; ++line)
        EXPECT_LE(most[line], 2 * FrameLog::kChunkRecords) << line;
    if (!c.gone) {
        EXPECT_GE(P().lines.Log(1).DroppedRecords(), FrameLog::kChunkRecords);
    }
    const std::vector<std::string> files = Files();
    EXPECT_EQ(files.size(), c.moments);
    for (const std::string& f : files) EXPECT_NE(f.find(c.cause), std::string::npos) << f;
}

INSTANTIATE_TEST_SUITE_P(Watch, LongWatch,
                         ::testing::Values(LongCase{"Firing", false, 10, "_ligne-2-canal1-sup200"},
                                           LongCase{"Gone", true, 1, "_ligne-2-perte-signal"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel
