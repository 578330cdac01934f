// The simulated widget as a DMX line: whole frames after label 8 with 0, change-of-state messages
// that rebuild the frames after label 8 with 1, the sources, and the pacings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cstdlib>
#include <fstream>

#include "interface/framing.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

using test::Bytes;
using Universe = std::array<std::uint8_t, kSlots>;

// Frames as the file source reads them: 2-byte little-endian slot count, then the slots.
std::string WriteFrames(const std::string& name, const std::vector<Bytes>& frames) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    for (const Bytes& f : frames) {
        out.put(static_cast<char>(f.size() & 0xff)).put(static_cast<char>(f.size() >> 8));
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    return path;
}

// Applies one label-9 payload to `state`, checking that it is a well-formed window.
void ApplyChange(const std::uint8_t* p, std::int32_t length, Universe& state) {
    ASSERT_GE(length, 7) << "a message carries at least one change";
    const int first = p[0] * 8;
    ASSERT_LE(first, 512);
    ASSERT_NE(p[1], 0) << "a window starts at the 8-slot group of its first change";
    int value = 6;
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 8; ++j) {
            if (!((p[1 + k] >> j) & 1)) continue;
            const int position = first + 8 * k + j;
            ASSERT_LE(position, 512);
            ASSERT_LT(value, length);
            state[static_cast<std::size_t>(position)] = p[value++];
        }
    ASSERT_EQ(value, length) << "one value per marked slot";
}

class SimLineTest : public test::ProgramTest {
  protected:
    FT_HANDLE h = nullptr;
    void Open(int pacing, int source) {
        sim.SetPacing(test::kSerial0, pacing);
        if (source >= 0) sim.SetSource(test::kSerial0, source);
        ASSERT_EQ(OpenBySerial(P().driver, test::kSerial0, &h), 1);
    }
    void SetMode(std::uint8_t mode) { SendWidgetMessage(P().driver, h, 8, &mode, 1); }
    std::int32_t Receive(int label) {
        return ReceiveWidgetMessage(P().driver, h, P().receiveState, label,
                                    P().receiveBuffer.data(), P().receiveBuffer.size(), 0);
    }
    const std::uint8_t* Payload() { return P().receiveBuffer.data(); }
    // As fast as read, one frame is queued whenever the queue is found empty: let exactly one
    // frame's messages in, then hold the line so that they can be told apart.
    void NextFrame() {
        sim.SetPacing(test::kSerial0, TAVREL_SIM_PACING_AS_FAST_AS_READ);
        QueueLength(P().driver, h);
        sim.SetPacing(test::kSerial0, TAVREL_SIM_PACING_NONE);
    }
    // Takes every queued change message into `state`; returns how many there were.
    int DrainChanges(Universe& state) {
        int n = 0;
        for (std::int32_t len; (len = Receive(9)) > 0; ++n) ApplyChange(Payload(), len, state);
        return n;
    }
};

TEST_F(SimLineTest, EveryFrameModeSendsEachFrameAsOneLabel5Message) {
    Open(TAVREL_SIM_PACING_AS_FAST_AS_READ, TAVREL_SIM_SOURCE_FULL_FRAMES);
    SetMode(0);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(QueueLength(P().driver, h), 519) << "7E 05 02 02, 514 payload bytes, E7";
        ASSERT_EQ(Receive(5), 514);
        EXPECT_EQ(Payload()[0], 0) << "receive status";
        EXPECT_EQ(Payload()[1], 0) << "start code";
        for (int c = 1; c <= 512; ++c) ASSERT_EQ(Payload()[1 + c], (frame + c) & 0xff) << c;
    }
    EXPECT_EQ(sim.FramesSent(test::kSerial0), 3u);
    EXPECT_EQ(sim.MessagesSent(test::kSerial0), 3u);
}

TEST_F(SimLineTest, ChangesOnlyModeRebuildsEveryFrame) {
    std::vector<Bytes> frames(5, Bytes(kSlots, 0));
    for (int s = 0; s < kSlots; ++s) frames[0][s] = static_cast<std::uint8_t>((s * 29 + 1) % 251);
    frames[1] = frames[0];
    for (int s : {0, 7, 8, 47, 48, 511, 512}) frames[1][s] ^= 0x5A;  // window edges and ends
    frames[2] = frames[1];                                           // nothing changes
    frames[3] = frames[2];
    frames[3][39] = 1, frames[3][40] = 2;  // both in the window starting at 32
    frames[4] = Bytes(kSlots, 0);
    Open(TAVREL_SIM_PACING_AS_FAST_AS_READ, -1);
    ASSERT_EQ(sim.SetSourceFile(test::kSerial0, WriteFrames("changes.frames", frames).c_str()), 0);
    SetMode(1);
    Universe state{};  // the widget reports against all zero after the switch
    for (int round = 0; round < 12; ++round) {
        NextFrame();
        ASSERT_GT(DrainChanges(state), 0);
        const Bytes& want = frames[(sim.FramesSent(test::kSerial0) - 1) % frames.size()];
        ASSERT_TRUE(std::equal(want.begin(), want.end(), state.begin())) << "round " << round;
    }
}

TEST_F(SimLineTest, FullFramesGiveThirteenWindowsPerFrame) {
    Open(TAVREL_SIM_PACING_AS_FAST_AS_READ, TAVREL_SIM_SOURCE_FULL_FRAMES);
    SetMode(1);
    Universe state{};
    NextFrame();
    DrainChanges(state);
    NextFrame();  // every slot but the start code differs from the frame before
    std::vector<int> blocks;
    for (std::int32_t len; (len = Receive(9)) > 0;) {
        blocks.push_back(Payload()[0]);
        ApplyChange(Payload(), len, state);
    }
    EXPECT_EQ(blocks, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
    for (int c = 1; c <= 512; ++c) ASSERT_EQ(state[c], (1 + c) & 0xff) << c;
}

TEST_F(SimLineTest, ShortFramesFromAFileKeepTheirLength) {
    Open(TAVREL_SIM_PACING_AS_FAST_AS_READ, -1);
    Bytes frame(25, 9);
    frame[0] = 0xCC;
    ASSERT_EQ(sim.SetSourceFile(test::kSerial0, WriteFrames("short.frames", {frame}).c_str()), 0);
    SetMode(0);
    ASSERT_EQ(Receive(5), 26);
    EXPECT_EQ(Payload()[1], 0xCC);
    EXPECT_EQ(sim.SetSourceFile(test::kSerial0, "/nonexistent/frames"), -1);
}

TEST_F(SimLineTest, LightShowMovesInTheDefaultViewAndLeavesStretchesStill) {
    Open(TAVREL_SIM_PACING_AS_FAST_AS_READ, TAVREL_SIM_SOURCE_LIGHT_SHOW);
    SetMode(0);
    std::bitset<kSlots> changed;
    Universe previous{}, peak{};
    for (int frame = 0; frame < 440; ++frame) {  // 10 s of show
        ASSERT_EQ(Receive(5), 514);
        ASSERT_EQ(Payload()[1], 0) << "start code";
        for (int c = 1; c <= 512; ++c) {
            if (frame > 0 && Payload()[1 + c] != previous[c]) changed.set(c);
            previous[c] = Payload()[1 + c];
            peak[c] = std::max(peak[c], previous[c]);
        }
    }
    int moving = 0;
    for (int c = 1; c <= 48; ++c) moving += changed[c];
    EXPECT_GE(moving, 36) << "channels 1 to 48 are alive";
    int longestStill = 0;
    for (int c = 1, run = 0; c <= 512; ++c)
        longestStill = std::max(longestStill, run = changed[c] ? 0 : run + 1);
    EXPECT_GE(longestStill, 48);
    EXPECT_EQ(*std::max_element(peak.begin() + 33, peak.begin() + 37), 255) << "full-scale strobe";
}

TEST_F(SimLineTest, RealTimeBacklogStaysBounded) {
    Open(TAVREL_SIM_PACING_REALTIME, TAVREL_SIM_SOURCE_FULL_FRAMES);
    sim.SetFrameRate(test::kSerial0, 1e6);
    SetMode(0);
    usleep(30'000);  // tens of thousands of frames fall due
    QueueLength(P().driver, h);
    sim.SetPacing(test::kSerial0, TAVREL_SIM_PACING_NONE);  // freeze what was queued
    const std::int32_t queued = QueueLength(P().driver, h);
    EXPECT_GT(queued, 519);
    EXPECT_LE(queued, 64 * 1024);
    // What is left starts at a message boundary and holds whole frames only.
    while (QueueLength(P().driver, h) > 0) ASSERT_EQ(Receive(5), 514);
}

TEST_F(SimLineTest, DefaultIsTheLightShowInRealTime) {
    sim.Reset();
    sim.SetFrameRate(test::kSerial0, 2000);
    ASSERT_EQ(OpenBySerial(P().driver, test::kSerial0, &h), 1);
    EXPECT_EQ(QueueLength(P().driver, h), 0) << "nothing before the first frame is due";
    usleep(20'000);
    ASSERT_EQ(Receive(5), 514);
    EXPECT_GE(sim.FramesSent(test::kSerial0), 2u);
}

TEST_F(SimLineTest, NothingIsGeneratedWithoutPacingOrSource) {
    Open(TAVREL_SIM_PACING_NONE, TAVREL_SIM_SOURCE_LIGHT_SHOW);
    EXPECT_EQ(QueueLength(P().driver, h), 0);
    sim.SetPacing(test::kSerial0, TAVREL_SIM_PACING_AS_FAST_AS_READ);
    sim.SetSource(test::kSerial0, TAVREL_SIM_SOURCE_NONE);
    EXPECT_EQ(QueueLength(P().driver, h), 0);
    EXPECT_EQ(sim.FramesSent(test::kSerial0), 0u);
}

// What the real program's tests set through the environment: a widget's line started again from
// its first frame at each purge, another's held back, and a widget pulled out once the host has
// set its receive mode.
TEST_F(SimLineTest, TheEnvironmentDelaysALineAndPullsAWidgetOut) {
    setenv("TAVREL_SIM_START_DELAYS", "TAV00001=0,TAV00002=3600000", 1);
    setenv("TAVREL_SIM_UNPLUG_AFTER", "TAV00001=0", 1);
    sim.Reset();  // the widgets made now take the settings
    unsetenv("TAVREL_SIM_START_DELAYS");
    unsetenv("TAVREL_SIM_UNPLUG_AFTER");
    FT_HANDLE late = nullptr;
    for (const char* serial : {test::kSerial0, test::kSerial1}) {
        sim.SetSource(serial, TAVREL_SIM_SOURCE_FULL_FRAMES);  // no two frames alike
        sim.SetFrameRate(serial, 2000);
    }
    ASSERT_EQ(OpenBySerial(P().driver, test::kSerial0, &h), 1);
    ASSERT_EQ(OpenBySerial(P().driver, test::kSerial1, &late), 1);
    usleep(20'000);
    ASSERT_EQ(Receive(5), 514);
    const Bytes first(Payload(), Payload() + 514);
    EXPECT_EQ(QueueLength(P().driver, late), 0) << "held back an hour";
    PurgeReceive(P().driver, h, P().receiveState);
    usleep(20'000);
    ASSERT_EQ(Receive(5), 514);
    EXPECT_EQ(Bytes(Payload(), Payload() + 514), first) << "from the first frame again";
    SetMode(0);
    EXPECT_EQ(QueueLength(P().driver, h), -1) << "pulled out once the mode is set";
    EXPECT_GE(QueueLength(P().driver, late), 0);
}

// The whole chain: E on a line whose frames change one 8-slot group each time records them all.
class SimLineCaptureTest : public test::CaptureTest {};

TEST_F(SimLineCaptureTest, ListenAndRecordCapturesEveryFrameOfTheLine) {
    std::vector<Bytes> frames;
    for (int k = 0; k < 10; ++k) {
        Bytes f(kSlots, 0);
        for (int j = 1; j <= 8; ++j) f[j] = static_cast<std::uint8_t>(k * 8 + j);
        frames.push_back(f);
    }
    sim.SetPacing(test::kSerial0, TAVREL_SIM_PACING_AS_FAST_AS_READ);
    ASSERT_EQ(sim.SetSourceFile(test::kSerial0, WriteFrames("e.frames", frames).c_str()), 0);
    for (int i = 0; i < 30; ++i) Play({test::Idle()});
    Play({test::Cmd(kCmdEscape)});
    CommandListenAndRecord(P());
    const auto messages = sim.MessagesSent(test::kSerial0);
    EXPECT_EQ(messages, 31u) << "one per turn";
    ASSERT_EQ(static_cast<std::uint64_t>(Records()), messages + 1) << "no message lost";
    for (std::size_t r = 1; r < messages + 1; ++r) {
        const Bytes& want = frames[(r - 1) % frames.size()];
        ASSERT_TRUE(std::equal(want.begin(), want.end(), Record(r).levels.begin()))
            << "record " << r;
    }
    EXPECT_EQ(gui.activityWaits, 0);
}

}  // namespace
}  // namespace tavrel
