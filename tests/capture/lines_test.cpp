// A capture of several sources: source i records as line i, each with its own records, header and
// events, all timed on the capture's one clock; one source going leaves the others recording; E
// keeps each line's levels; the memory budget covers every line together; R keeps no lines.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "capture/capture_clock.h"
#include "tests/capture/capture_fixture.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::Cmd;
using test::Idle;

// Frames stamped by the source itself at their own ticks, as a reader thread stamps them on
// arrival; one delivery a Take. In Changes, each frame's changes carry its tick. Gone after the
// last frame when asked.
class StampedSource final : public DmxSource {
  public:
    using Frames = std::vector<std::pair<std::uint32_t, Bytes>>;
    explicit StampedSource(Frames frames, SourceIdentity id = {})
        : frames_(std::move(frames)), id_(std::move(id)) {}
    bool goneAtEnd = false;

    void Start(Feed feed) override {
        feed_ = feed;
        next_ = 0;
        gone_ = pending_ = false;
        changes_.Reset();
    }
    Delivery Take() override {
        if (feed_ == Feed::Frames) {
            if (next_ >= frames_.size()) return End();
            frame_.tick = frames_[next_].first;
            frame_.levels = frames_[next_++].second;
            return Delivery::Frame;
        }
        for (;;) {
            if (pending_ && changes_.Next(slotChanges_)) {
                slotChanges_.tick = frames_[next_ - 1].first;
                return Delivery::Change;
            }
            if (next_ >= frames_.size()) return End();
            changes_.NewFrame(frames_[next_++].second);
            pending_ = true;
        }
    }
    const DmxFrame& Frame() const override { return frame_; }
    const SlotChanges& Changes() const override { return slotChanges_; }
    SourceWait Wait() override { return {-1, 50}; }
    SourceIdentity Identity() const override { return id_; }

  private:
    Delivery End() {
        if (!goneAtEnd || gone_) return Delivery::Nothing;
        gone_ = true;
        return Delivery::Gone;
    }
    Frames frames_;
    SourceIdentity id_;
    Feed feed_ = Feed::Frames;
    std::size_t next_ = 0;
    bool gone_ = false;
    bool pending_ = false;
    FrameChanges changes_;
    DmxFrame frame_;
    SlotChanges slotChanges_;
};

// Frames of one channel's level, at the given ticks.
StampedSource::Frames LevelsAt(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> at) {
    StampedSource::Frames frames;
    for (const auto& [tick, level] : at) frames.emplace_back(tick, Bytes{0, level});
    return frames;
}

SourceIdentity OlaThree() {
    return {SourceIdentity::Kind::OlaUniverse, "OLA univers 3 · Scène", "127.0.0.1:9010", 3};
}

std::vector<std::int32_t> Times(const FrameLog& log) {
    std::vector<std::int32_t> times;
    for (std::size_t i = 0; i < log.Size(); ++i) times.push_back(log.At(i).timeMs);
    return times;
}

class LinesTest : public test::CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        ticks.Set(1000);  // the capture's start
    }
    void RunS(int idleTurns) {
        for (int i = 0; i < idleTurns; ++i) Play({Idle()});
        Play({Cmd(kCmdRawRecording)});
        CommandRawRecording(P());
    }
};

TEST(CaptureClockTest, TimesEachReadingFromTheStartInAnyOrderAcrossAWrap) {
    CaptureClock clock;
    clock.Start(0xFFFFFF00u);
    const std::vector<std::pair<std::uint32_t, std::int32_t>> readings = {
        {0xFFFFFF80u, 0x80},
        {0x00000080u, 0x180},  // across the wrap
        {0xFFFFFFF0u, 0xF0},   // behind the latest: its own time
        {0xFFFFFE00u, 0},      // before the start
        {0x00000100u, 0x200}};
    for (const auto& [tick, ms] : readings) EXPECT_EQ(clock.Elapsed(tick), ms) << tick;
}

TEST(LineTimesTest, ALinesTimesNeverGoBackWhateverTheOthersDo) {
    LineTimes times;
    times.Start(1000, 2);
    EXPECT_EQ(times.Of(0, 1050), 50);
    EXPECT_EQ(times.Of(1, 1020), 20) << "behind line 0's latest: its own time";
    EXPECT_EQ(times.Of(0, 1040), 50) << "stamped out of order on its own line";
    EXPECT_EQ(times.Of(1, 1030), 30);
    EXPECT_EQ(times.LatestMs(), 50);
}

TEST(SourceLinesTest, EachSourceAfterTheFirstGetsALineWithLine0sStart) {
    ManualTickCounter ticks;
    CaptureState state(ticks);
    state.recording.startUtcMs = 1234;
    StampedSource first({});
    StampedSource second({}, OlaThree());
    DmxSource* sources[] = {&first, &second, &second};
    ASSERT_TRUE(AddSourceLines(state, sources, RecordingMode::ChangeOfState));
    ASSERT_EQ(state.lines.Count(), 3u);
    for (std::size_t line : {1u, 2u}) {
        EXPECT_EQ(state.lines.Info(line).startUtcMs, 1234);
        EXPECT_EQ(state.lines.Info(line).universe, 3u);
        EXPECT_EQ(state.lines.Info(line).mode, RecordingMode::ChangeOfState);
    }
}

TEST_F(LinesTest, TwoSourcesRecordTwoLinesOnOneClock) {
    StampedSource first(LevelsAt({{1010, 1}, {1020, 2}, {1030, 3}, {1040, 4}}));
    // Stamped before the first source's frame taken just ahead of it in each turn, the first
    // one before the capture started.
    StampedSource second(LevelsAt({{995, 5}, {1013, 6}, {1023, 7}, {1033, 8}}), OlaThree());
    P().sources = {&first, &second};
    RunS(5);

    ASSERT_EQ(P().lines.Count(), 2u);
    EXPECT_EQ(Times(P().lines.Log(0)), (std::vector<std::int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(Times(P().lines.Log(1)), (std::vector<std::int32_t>{0, 13, 23, 33}));
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(P().lines.Log(0).At(r).levels[1], r + 1);
        EXPECT_EQ(P().lines.Log(1).At(r).levels[1], r + 5);
    }
    const RecordingInfo& info = P().lines.Info(1);
    EXPECT_EQ(info.mode, RecordingMode::Raw);
    EXPECT_EQ(info.source, LineSourceKind::OlaUniverse);
    EXPECT_EQ(info.universe, 3u);
    EXPECT_EQ(info.widgetDescription, "OLA univers 3 · Scène");
    EXPECT_EQ(info.widgetSerial, "127.0.0.1:9010");
    EXPECT_EQ(info.startUtcMs, P().recording.startUtcMs) << "one start for every line";
    EXPECT_EQ(P().recording.source, LineSourceKind::Widget) << "line 0's header is the widget's";
    // The counters: every line's frames, the latest time of any line.
    EXPECT_EQ(Text(kFrameCountLabel), "8 trames");
    EXPECT_EQ(Text(kElapsedLabel), "40ms");
}

TEST_F(LinesTest, ANewCaptureStartsFromItsOwnSources) {
    StampedSource first(LevelsAt({{1010, 1}}));
    StampedSource second(LevelsAt({{1010, 2}}));
    P().sources = {&first, &second};
    RunS(2);
    ASSERT_EQ(P().lines.Count(), 2u);
    P().sources = {&first};
    RunS(2);
    EXPECT_EQ(P().lines.Count(), 1u) << "the last recording's line 1 is not this one's";
    EXPECT_EQ(P().FrameLog.Size(), 1u);
}

class GoneLine : public LinesTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(GoneLine, EndsThatLineAloneWithItsLoss) {
    const std::size_t gone = GetParam();
    const std::size_t other = 1 - gone;
    StampedSource sources[2] = {
        StampedSource(LevelsAt({{1010, 1}, {1020, 2}, {1030, 3}, {1040, 4}, {1050, 5}})),
        StampedSource(LevelsAt({{1010, 1}, {1020, 2}, {1030, 3}, {1040, 4}, {1050, 5}}))};
    sources[gone] = StampedSource(LevelsAt({{1012, 9}, {1022, 9}}));
    sources[gone].goneAtEnd = true;
    P().sources = {&sources[0], &sources[1]};
    RunS(7);

    EXPECT_EQ(P().lines.Log(other).Size(), 5u) << "the other line records on";
    EXPECT_EQ(P().lines.Log(gone).Size(), 2u);
    const std::vector<LineEvent>& lost = P().lines.Events(gone).Events();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].kind, LineEventKind::SignalLost);
    EXPECT_GE(lost[0].timeMs, 22);
    EXPECT_EQ(P().lines.Events(other).Count(LineEventKind::SignalLost), 0u);
    EXPECT_TRUE(P().Detector(gone).Lost());
    EXPECT_FALSE(P().Detector(other).Lost());
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1) << "the widget is still there";
}

INSTANTIATE_TEST_SUITE_P(Lines, GoneLine, ::testing::Values(0u, 1u));

TEST_F(LinesTest, EKeepsEachLinesLevelsAndTheBankShowsLine0) {
    StampedSource first({{1010, {0, 10}}, {1020, {0, 10, 20}}});
    StampedSource second({{1005, {0, 0, 0, 7}}, {1015, {0, 0, 0, 8}}}, OlaThree());
    P().sources = {&first, &second};
    Play({Idle(), Idle(), Idle(), Cmd(kCmdListenRecord)});
    CommandListenAndRecord(P());

    ASSERT_EQ(P().lines.Count(), 2u);
    const FrameLog& zero = P().lines.Log(0);
    const FrameLog& one = P().lines.Log(1);
    ASSERT_EQ(zero.Size(), 3u) << "the all-zero first record, then a change a record";
    ASSERT_EQ(one.Size(), 3u);
    EXPECT_EQ(Times(zero), (std::vector<std::int32_t>{0, 10, 20}));
    EXPECT_EQ(Times(one), (std::vector<std::int32_t>{0, 5, 15}));
    EXPECT_EQ(zero.At(0).levels, FrameSnapshot{}.levels);
    EXPECT_EQ(one.At(0).levels, FrameSnapshot{}.levels);
    EXPECT_EQ(zero.At(2).levels[1], 10);
    EXPECT_EQ(zero.At(2).levels[2], 20);
    EXPECT_EQ(zero.At(2).levels[3], 0) << "line 1's change is not line 0's";
    EXPECT_EQ(one.At(2).levels[1], 0);
    EXPECT_EQ(one.At(2).levels[3], 8);
    EXPECT_EQ(P().lines.Info(1).mode, RecordingMode::ChangeOfState);
    EXPECT_EQ(LevelText(1), "10");
    EXPECT_EQ(LevelText(3), "0") << "the bank is line 0's";
    EXPECT_EQ(Text(kFrameCountLabel), "6 trames");
}

TEST_F(LinesTest, RHearsEveryLineAndLeavesTheRecordingsLines) {
    StampedSource first(LevelsAt({{1010, 1}, {1020, 2}}));
    StampedSource second(LevelsAt({{1010, 5}, {1020, 6}}));
    P().sources = {&first, &second};
    RunS(3);
    ASSERT_EQ(P().lines.Count(), 2u);

    Play({Idle(), Idle(), Idle(), Cmd(kCmdListen)});
    CommandListen(P());
    EXPECT_EQ(P().lines.Count(), 2u) << "R keeps no recording, nor drops one";
    EXPECT_EQ(Times(P().lines.Log(1)), (std::vector<std::int32_t>{10, 20}));
    EXPECT_EQ(LevelText(1), "2");
    EXPECT_EQ(P().Detector(1).LastDeliveryMs(), 20) << "line 1's finder heard it";
}

struct BudgetCase {
    const char* name;
    int command;
    double chunks;  // the one budget, in plain chunks
    bool full;
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
    *os << c.name;
}

class LinesBudget : public LinesTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(LinesBudget, CoversEveryLineTogether) {
    const BudgetCase& c = GetParam();
    const auto budget = static_cast<std::size_t>(c.chunks * FrameLog::kChunkBytes);
    P().FrameLog.SetBudget(budget);
    StampedSource first({{1010, {0, 1}}, {1020, {0, 2}}});
    StampedSource second({{1012, {0, 3}}, {1022, {0, 4}}});
    P().sources = {&first, &second};
    Play({Idle(), Idle(), Idle(), Cmd(c.command)});
    if (c.command == kCmdRawRecording)
        CommandRawRecording(P());
    else
        CommandListenAndRecord(P());

    const std::size_t held = P().lines.Log(0).BytesHeld() + P().lines.Log(1).BytesHeld();
    EXPECT_LE(held, budget);
    EXPECT_EQ(P().FrameLog.Budget(), budget) << "line 0 holds the whole budget again";
    if (!c.full) {
        EXPECT_TRUE(gui.messages.empty());
        EXPECT_GE(P().lines.Log(1).Size(), 2u);
        return;
    }
    EXPECT_EQ(P().lines.Log(1).Size(), 0u) << "no room left for line 1's first record";
    EXPECT_EQ(P().lines.Log(0).Size(), 1u);
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].text, "Mémoire pleine, enregistrement arrêté");
}

INSTANTIATE_TEST_SUITE_P(Modes, LinesBudget,
                         ::testing::Values(BudgetCase{"SFull", kCmdRawRecording, 1.5, true},
                                           BudgetCase{"EFull", kCmdListenRecord, 1.5, true},
                                           BudgetCase{"SRoom", kCmdRawRecording, 2.5, false},
                                           BudgetCase{"ERoom", kCmdListenRecord, 2.5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel
