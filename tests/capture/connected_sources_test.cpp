// A capture over several connected widgets: each line delivers its own widget's frames, the loop
// waits on every line's descriptor however many there are, and a line pulled out mid-capture
// is named on the health line while the others go on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_loop.h"
#include "app/capture_status.h"
#include "app/capture_watch.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/playback_source.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::DmxPacket;

// Steps that note each delivery's line and first channel, and stop on Escape.
struct NotingSteps final : CaptureSteps {
    std::vector<std::pair<std::size_t, int>> taken;
    Receipt Take(std::size_t line, DmxSource& source, Delivery delivery) override {
        if (delivery == Delivery::Frame) taken.emplace_back(line, source.Frame().levels[1]);
        return Receipt::Taken;
    }
    bool Command(int command) override { return command == kCmdEscape; }
};

class ConnectedSourcesTest : public test::CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        CommandSelectInterface(P(), 1);
        CommandConnect(P());
        ASSERT_EQ(ConnectedLines(P()).size(), 2u);
        sim.ClearHostRecord(test::kSerial1);
    }
    // Runs a capture of every frame over the filled sources; `each` runs before each poll.
    void Capture(NotingSteps& steps, const std::function<void(long poll)>& each) {
        ASSERT_FALSE(RefuseWithoutInterface(P()));
        for (DmxSource* source : P().sources) source->Start(DmxSource::Feed::Frames);
        gui.onPoll = [&](test::FakeGui& g) { each(g.polls); };
        RunCapture(P(), steps, true);
    }
    void Send(const char* serial, std::uint8_t level) {
        const Bytes m = DmxPacket({0, level});
        sim.Inject(serial, m.data(), static_cast<std::uint32_t>(m.size()));
    }
};

TEST_F(ConnectedSourcesTest, TwoWidgetsConnectedTogetherBothDeliver) {
    NotingSteps steps;
    Capture(steps, [&](long poll) {
        if (poll <= 3) Send(test::kSerial0, static_cast<std::uint8_t>(10 + poll));
        if (poll <= 2) Send(test::kSerial1, static_cast<std::uint8_t>(20 + poll));
        if (poll == 5) gui.events.push_back(CommandEvent(kCmdEscape));
    });
    EXPECT_EQ(steps.taken, (std::vector<std::pair<std::size_t, int>>{
                               {0, 11}, {1, 21}, {0, 12}, {1, 22}, {0, 13}}));
    // Each widget was asked for every frame on its own handle.
    for (const char* serial : {test::kSerial0, test::kSerial1}) EXPECT_EQ(sim.Mode(serial), 0);
    EXPECT_EQ(P().sources[1]->Identity().serial, test::kSerial1);
    // The selection is the second widget: line 1's record is still named by the first.
    EXPECT_EQ(CaptureStarting(RecordingMode::Raw, P()).widgetSerial, test::kSerial0);
    EXPECT_EQ(gui.Text(kHealthLabel), "2 lignes · Interface : DMX USB PRO · USB TAV00001");
}

TEST_F(ConnectedSourcesTest, ALinePulledMidCaptureIsNamedAndTheOtherGoesOn) {
    NotingSteps steps;
    std::string healthAfter;
    test::FakeGui::Colours coloursAfter;
    Capture(steps, [&](long poll) {
        Send(test::kSerial0, static_cast<std::uint8_t>(poll));
        if (poll == 1) Send(test::kSerial1, 100);
        if (poll == 2) sim.RemoveDevice(test::kSerial1);
        if (poll == 4) {
            healthAfter = gui.Text(kHealthLabel);
            coloursAfter = gui.labelColours[kHealthLabel];
        }
        if (poll == 6) gui.events.push_back(CommandEvent(kCmdEscape));
    });
    EXPECT_EQ(steps.taken, (std::vector<std::pair<std::size_t, int>>{
                               {0, 1}, {1, 100}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}));
    EXPECT_TRUE(
        healthAfter.starts_with("Ligne 2 débranchée : DMX USB PRO · USB TAV00002  ·  "
                                "2 lignes  ·  "))
        << healthAfter;
    EXPECT_EQ(coloursAfter, (test::FakeGui::Colours{kWarningBackground, kWarningText}));
    // Once over, line 2 is no more; line 1 stays connected and named.
    EXPECT_EQ(ConnectedLines(P()).size(), 1u);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0) << "the selection was the widget pulled out";
    EXPECT_EQ(gui.Text(kHealthLabel), "Interface : DMX USB PRO · USB TAV00001");
    EXPECT_EQ(P().detector.Lost(), false) << "line 1's detector heard no Gone";
}

// In S a line of several that stays silent is named while line 1 goes on, until it is heard.
TEST_F(ConnectedSourcesTest, ASilentLineIsNamedUntilHeardAgain) {
    ManualTickCounter refresh(0);
    P().refreshClock = &refresh;
    NotingSteps steps;
    std::vector<std::string> health;
    Capture(steps, [&](long poll) {
        Send(test::kSerial0, static_cast<std::uint8_t>(poll));
        if (poll == 1 || poll == 6) Send(test::kSerial1, 100);
        if (poll == 3) refresh.Set(2500);
        if (poll == 7) refresh.Set(3000);
        if (poll == 5 || poll == 9) health.push_back(gui.Text(kHealthLabel));
        if (poll == 9) gui.events.push_back(CommandEvent(kCmdEscape));
    });
    ASSERT_EQ(health.size(), 2u);
    EXPECT_TRUE(health[0].starts_with("Ligne 2 : Aucun signal depuis 2 s  ·  2 lignes  ·  "))
        << health[0];
    EXPECT_TRUE(health[1].starts_with("2 lignes  ·  ")) << health[1];
}

// More descriptors than any fixed table would hold: every one is waited on.
TEST_F(ConnectedSourcesTest, TheLoopWaitsOnEveryLinesDescriptor) {
    std::vector<std::unique_ptr<test::PlaybackSource>> quiet;
    std::vector<int> pipes;
    for (int i = 0; i < 12; ++i) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pipes.insert(pipes.end(), {fds[0], fds[1]});
        quiet.push_back(std::make_unique<test::PlaybackSource>(ticks, std::vector<Bytes>{}));
        quiet.back()->fd = fds[0];
        P().sources.push_back(quiet.back().get());
    }
    NotingSteps steps;
    Capture(steps, [&](long poll) {
        if (poll == 2) gui.events.push_back(CommandEvent(kCmdEscape));
    });
    ASSERT_FALSE(gui.waitSets.empty());
    std::vector<int> expected = {ReadinessFd(P().driver, InterfaceRecordAt(P(), 0)->handle),
                                 ReadinessFd(P().driver, InterfaceRecordAt(P(), 1)->handle)};
    for (std::size_t i = 0; i < pipes.size(); i += 2) expected.push_back(pipes[i]);
    EXPECT_EQ(gui.waitSets.front(), expected) << "both widgets, then the twelve given sources";
    for (int fd : pipes) close(fd);
}

// Read on threads of their own, as the program reads them: the loop takes what each line's
// thread stamped, and goes on with line 1 once line 2 is pulled out.
class ThreadedSourcesTest : public ::testing::Test {
  protected:
    test::WaitRecordingGui gui;
    SteadyTickCounter steady;  // read by the readers' threads
    std::unique_ptr<Program> program;
    test::SimControl& sim = test::Sim();

    void SetUp() override {
        sim.Quiet();
        program = std::make_unique<Program>(gui, steady);
        Program& p = *program;
        p.driver.path = test::kSimPath;
        p.receiveBuffer.assign(kReceiveBufferSize, 0);
        p.readOnThread = true;
        ASSERT_EQ(LoadDriver(p.driver), 1);
        ListInterfaces(p);
        for (int entry : {0, 1}) {
            CommandSelectInterface(p, entry);
            CommandConnect(p);
        }
        ASSERT_EQ(ConnectedLines(p).size(), 2u);
        gui.pollLimit = 2'000'000;
    }
    void TearDown() override {
        program.reset();
        UnloadDriver(driver);
    }
    Driver driver;
};

TEST_F(ThreadedSourcesTest, EachLinesThreadDeliversAndOneGoneLeavesTheOther) {
    Program& p = *program;
    driver = p.driver;
    NotingSteps steps;
    std::vector<std::uint32_t> ticks[2];
    struct TickingSteps final : CaptureSteps {
        NotingSteps& inner;
        std::vector<std::uint32_t>* ticks;
        TickingSteps(NotingSteps& n, std::vector<std::uint32_t>* t) : inner(n), ticks(t) {}
        Receipt Take(std::size_t line, DmxSource& source, Delivery delivery) override {
            if (delivery == Delivery::Frame) ticks[line].push_back(source.Frame().tick);
            return inner.Take(line, source, delivery);
        }
        bool Command(int command) override { return inner.Command(command); }
    } ticking(steps, ticks);
    ASSERT_FALSE(RefuseWithoutInterface(p));
    for (DmxSource* source : p.sources) source->Start(DmxSource::Feed::Frames);
    auto send = [&](const char* serial, std::uint8_t level) {
        const Bytes m = DmxPacket({0, level});
        sim.Inject(serial, m.data(), static_cast<std::uint32_t>(m.size()));
    };
    int phase = -1;  // the first turn starts the readers
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    gui.onPoll = [&](test::FakeGui& g) {
        const auto taken = [&](std::size_t line) { return ticks[line].size(); };
        if (phase == -1) {
            phase = 0;
        } else if (phase == 0) {
            send(test::kSerial0, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            send(test::kSerial1, 2);
            phase = 1;
        } else if (phase == 1 && taken(0) == 1 && taken(1) == 1) {
            sim.RemoveDevice(test::kSerial1);
            send(test::kSerial0, 3);
            phase = 2;
        } else if ((phase == 2 && taken(0) == 2 && ConnectedLines(p).size() == 1) ||
                   (phase < 3 && std::chrono::steady_clock::now() > deadline)) {
            g.events.push_back(CommandEvent(kCmdEscape));
            phase = 3;
        }
        if (phase < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    RunCapture(p, ticking, true);
    EXPECT_EQ(steps.taken, (std::vector<std::pair<std::size_t, int>>{{0, 1}, {1, 2}, {0, 3}}));
    ASSERT_EQ(ticks[1].size(), 1u);
    EXPECT_GE(static_cast<std::int32_t>(ticks[1][0] - ticks[0][0]), 15)
        << "the 30 ms between the two widgets, as they arrived";
    EXPECT_EQ(ConnectedLines(p).size(), 1u) << "line 2 is gone, line 1 still connected";
    EXPECT_EQ(InterfaceRecordAt(p, 0)->connected, 1);
}

// What a line's thread took in before the stop but the loop had yet to take: given only once
// stopped, as a reader's queue holds it.
struct HeldSource final : DmxSource {
    std::vector<std::uint8_t> levels{0, 42};
    int held = 0;
    void Start(Feed) override { held = 0; }
    Delivery Take() override {
        if (held == 0) return Delivery::Nothing;
        --held;
        return Delivery::Frame;
    }
    const DmxFrame& Frame() const override { return frame; }
    const SlotChanges& Changes() const override { return changes; }
    SourceWait Wait() override { return {}; }
    bool Stop() override {
        held = 2;
        return true;
    }
    DmxFrame frame{7, 0, levels};
    SlotChanges changes;
};

TEST_F(ConnectedSourcesTest, WhatArrivedBeforeTheStopIsTaken) {
    HeldSource held;
    P().sources.push_back(&held);
    NotingSteps steps;
    Capture(steps, [&](long poll) {
        if (poll == 2) gui.events.push_back(CommandEvent(kCmdEscape));
    });
    EXPECT_EQ(steps.taken, (std::vector<std::pair<std::size_t, int>>{{2, 42}, {2, 42}}));
}

// A reading a little earlier than the last one (another line's, stamped before but taken after)
// is timed as it was, never a whole wrap-around later.
TEST(CaptureClockTest, AnEarlierReadingGivesItsOwnTime) {
    CaptureClock clock;
    clock.Start(0xFFFFFF00u);
    EXPECT_EQ(clock.Elapsed(0xFFFFFF00u + 100), 100);
    EXPECT_EQ(clock.Elapsed(0xFFFFFF00u + 400), 400) << "across the wrap";
    EXPECT_EQ(clock.Elapsed(0xFFFFFF00u + 390), 390);
    EXPECT_EQ(clock.Elapsed(0xFFFFFF00u + 401), 401) << "the earlier reading moved nothing";
    EXPECT_EQ(clock.Elapsed(0xFFFFFEFFu), 0) << "never before the start";
}

}  // namespace
}  // namespace tavrel
