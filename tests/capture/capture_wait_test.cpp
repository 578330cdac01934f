// The capture loops sleep only after a turn that found nothing: on the readiness descriptor when
// the library has one, briefly without, briefly on a partial message, never while work waits.
#include <gtest/gtest.h>

#include "app/capture_watch.h"
#include "tests/capture/capture_fixture.h"

namespace tavrel {
namespace {

using test::Arrive;
using test::Bytes;
using test::Cmd;
using test::Idle;

struct ModeCase {
    const char* name;
    void (*command)(Program&);
    test::Bytes message;  // one message the mode takes
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

const ModeCase kModes[] = {
    {"Raw", CommandRawRecording, test::DmxPacket({0, 1, 2})},
    {"Listen", CommandListen, test::Change(0, {0x02, 0, 0, 0, 0}, {9})},
    {"ListenAndRecord", CommandListenAndRecord, test::Change(0, {0x02, 0, 0, 0, 0}, {9})},
};

class CaptureWaitTest : public test::CaptureTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CaptureWaitTest, IdleTurnsWaitOnTheReadinessDescriptor) {
    Play({Idle(), Idle(), Idle(), Cmd(kCmdEscape)});
    GetParam().command(P());
    ASSERT_EQ(gui.activityWaits, 3);
    for (auto [fd, timeoutMs] : gui.waitArgs) {
        EXPECT_GE(fd, 0);
        EXPECT_GT(timeoutMs, 0) << "bounded, so that a vanished device cannot hold the loop";
        EXPECT_LE(timeoutMs, 1000);
        // A silent line wakes the program only for the health line's refreshes.
        EXPECT_GE(timeoutMs, static_cast<int>(kRefreshEveryMs) / 2);
    }
}

TEST_P(CaptureWaitTest, NoWaitWhileMessagesAreQueued) {
    const Bytes& m = GetParam().message;
    Play({Arrive(test::Concat({m, m, m, m, m})), Idle(), Idle(), Idle(), Cmd(kCmdEscape)});
    GetParam().command(P());
    EXPECT_EQ(gui.activityWaits, 0);
    EXPECT_EQ(sim.QueueLength(test::kSerial0), 0) << "one message per turn, all five taken";
}

TEST_P(CaptureWaitTest, PartialMessageWaitsBrieflyWithoutTheDescriptor) {
    const Bytes& m = GetParam().message;
    const Bytes head(m.begin(), m.begin() + 3), rest(m.begin() + 3, m.end());
    Play({Arrive(head), Idle(), Idle(), Arrive(rest), Idle(), Cmd(kCmdEscape)});
    GetParam().command(P());
    // The readable descriptor would wake at once: the waits on the stuck head must not use it.
    ASSERT_GE(gui.waitArgs.size(), 2u);
    for (std::size_t i = 0; i + 1 < gui.waitArgs.size(); ++i) {
        EXPECT_EQ(gui.waitArgs[i].first, -1) << "wait " << i;
        EXPECT_LE(gui.waitArgs[i].second, 5) << "wait " << i;
    }
    EXPECT_GE(gui.waitArgs.back().first, 0) << "after the message: the descriptor again";
    EXPECT_EQ(sim.QueueLength(test::kSerial0), 0) << "the completed message was taken";
}

TEST_P(CaptureWaitTest, WithoutADescriptorTheWaitIsShort) {
    P().driver.readinessFd = nullptr;  // as with the vendor's library
    Play({Idle(), Idle(), Cmd(kCmdEscape)});
    GetParam().command(P());
    ASSERT_EQ(gui.waitArgs.size(), 2u);
    for (auto [fd, timeoutMs] : gui.waitArgs) {
        EXPECT_EQ(fd, -1);
        EXPECT_LE(timeoutMs, 5);
    }
}

TEST_P(CaptureWaitTest, VanishedDeviceNeitherHangsNorSpins) {
    Play({Arrive(GetParam().message), Idle(), Idle(), Idle(), Cmd(kCmdEscape)});
    gui.onPoll = [this, inner = gui.onPoll](test::FakeGui& g) {
        inner(g);
        if (g.polls == 2) sim.RemoveDevice(test::kSerial0);
    };
    GetParam().command(P());
    EXPECT_EQ(gui.activityWaits, 3) << "every turn after the unplug waits";
    EXPECT_TRUE(gui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, CaptureWaitTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel
