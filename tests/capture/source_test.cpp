// The capture loop over sources other than the widget: a frames-only source whose changes are
// computed gives E the records the widget's own changes give, the loop waits on every
// source's descriptor, and the capture hook sees the start, each turn and the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/capture_loop.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/playback_source.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::Cmd;
using test::Idle;

class SourceTest : public test::CaptureTest {
  protected:
    // Runs E for `turns` idle turns, then Escape; the levels of every record.
    std::vector<LiveSnapshot> RecordE(int turns) {
        for (int i = 0; i < turns; ++i) Play({Idle()});
        Play({Cmd(kCmdEscape)});
        CommandListenAndRecord(P());
        std::vector<LiveSnapshot> levels;
        levels.reserve(static_cast<std::size_t>(Records()));
        for (std::int32_t r = 0; r < Records(); ++r)
            levels.push_back(Record(static_cast<std::size_t>(r)).levels);
        return levels;
    }
};

// Frames that test the windows: edges of 8-slot groups, a window of 40 holding changes at both
// ends, the start code, channel 512, a frame that changes nothing, a short frame (the slots past
// it keep their levels) and a return to all zero.
std::vector<Bytes> EdgeFrames() {
    std::vector<Bytes> frames(7, Bytes(kSlots, 0));
    for (int s = 1; s < kSlots; ++s) frames[0][s] = static_cast<std::uint8_t>((s * 29 + 1) % 251);
    frames[1] = frames[0];
    for (int s : {0, 7, 8, 47, 48, 511, 512}) frames[1][s] ^= 0x5A;
    frames[2] = frames[1];
    frames[3] = frames[2];
    frames[3][32] = 1, frames[3][71] = 2, frames[3][72] = 3;
    frames[4] = Bytes(frames[3].begin(), frames[3].begin() + 20);
    for (auto& level : frames[4]) level = static_cast<std::uint8_t>(level + 1);
    return frames;  // frames[5] and [6]: all zero
}

TEST_F(SourceTest, ComputedChangesGiveTheRecordsOfTheWidgetsOwn) {
    const std::vector<Bytes> frames = EdgeFrames();
    const std::string path = ::testing::TempDir() + "edge.frames";
    {
        std::ofstream out(path, std::ios::binary);
        for (const Bytes& f : frames) {
            out.put(static_cast<char>(f.size() & 0xff)).put(static_cast<char>(f.size() >> 8));
            out.write(reinterpret_cast<const char*>(f.data()),
                      static_cast<std::streamsize>(f.size()));
        }
    }
    sim.SetPacing(test::kSerial0, TAVREL_SIM_PACING_AS_FAST_AS_READ);
    ASSERT_EQ(sim.SetSourceFile(test::kSerial0, path.c_str()), 0);
    const std::vector<LiveSnapshot> widget = RecordE(80);
    ASSERT_GT(widget.size(), 40u) << "the file went round more than once";

    test::PlaybackSource playback(ticks, frames);
    P().sources = {&playback};
    const std::vector<LiveSnapshot> computed = RecordE(80);
    ASSERT_GE(computed.size(), widget.size());
    for (std::size_t r = 0; r < widget.size(); ++r)
        ASSERT_EQ(computed[r], widget[r]) << "record " << r;
}

TEST_F(SourceTest, TheLoopStartsTakesFromAndWaitsOnEverySource) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    test::PlaybackSource quiet(ticks, {});
    quiet.fd = fds[0];
    test::PlaybackSource frames(ticks, {Bytes{0, 10, 20}, Bytes{0, 30}});
    frames.goneAtEnd = true;
    P().sources = {&P().widgetSource, &quiet, &frames};
    Play({Idle(), Idle(), Idle(), Idle(), Cmd(kCmdRawRecording)});
    CommandRawRecording(P());
    close(fds[0]);
    close(fds[1]);

    EXPECT_EQ(quiet.starts, 1);
    EXPECT_EQ(frames.starts, 1);
    // Source i is line i: the player's two frames, one a turn, are line 2's alone.
    ASSERT_EQ(P().lines.Count(), 3u);
    EXPECT_EQ(Records(), 0);
    EXPECT_EQ(P().lines.Log(1).Size(), 0u);
    ASSERT_EQ(P().lines.Log(2).Size(), 2u);
    EXPECT_EQ(P().lines.Log(2).At(1).levels[1], 30);
    // Turns 1 and 2 took a frame; 3 found the player gone and 4 nothing: both waited.
    ASSERT_EQ(gui.waitSets.size(), 2u);
    const int widgetFd = ReadinessFd(P().driver, P().activeHandle);
    for (const auto& set : gui.waitSets) EXPECT_EQ(set, (std::vector<int>{widgetFd, fds[0]}));
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1)
        << "a source other than the widget going leaves the widget's record alone";
}

// What the hook saw: the records at each call.
struct RecordingHook final : CaptureHook {
    std::vector<std::pair<char, std::int32_t>> calls;
    void Started(const Program& p) override { calls.emplace_back('S', p.FrameLog.SnapshotCount()); }
    void Turn(const Program& p) override { calls.emplace_back('T', p.FrameLog.SnapshotCount()); }
    void Ended(const Program& p) override { calls.emplace_back('E', p.FrameLog.SnapshotCount()); }
};

TEST_F(SourceTest, TheHookSeesTheStartEachTurnAndTheEnd) {
    RecordingHook hook;
    P().captureHook = &hook;
    Play({Idle(), test::Arrive(test::Change(0, {0x02, 0, 0, 0, 0}, {200})), Idle(),
          Cmd(kCmdEscape)});
    CommandListenAndRecord(P());
    EXPECT_EQ(hook.calls, (std::vector<std::pair<char, std::int32_t>>{
                              {'S', 1}, {'T', 1}, {'T', 2}, {'T', 2}, {'T', 2}, {'E', 2}}));
}

}  // namespace
}  // namespace tavrel
