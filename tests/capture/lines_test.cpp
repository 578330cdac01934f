// A capture over several connected widgets: each line delivers its own widget's frames, the loop
// waits on every line's descriptor however many there are, and a line pulled out mid-capture
// is named on the health line while the others go on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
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

class LinesTest : public test::CaptureTest {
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

TEST_F(LinesTest, TwoWidgetsConnectedTogetherBothDeliver) {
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
    EXPECT_EQ(gui.Text(kHealthLabel), "2 lignes · Interface : DMX USB PRO · USB TAV00001");
}

TEST_F(LinesTest, ALinePulledMidCaptureIsNamedAndTheOtherGoesOn) {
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
    EXPECT_TRUE(healthAfter.starts_with("Ligne 2 débranchée : DMX USB PRO · USB TAV00002  ·  "
                                        "2 lignes  ·  "))
        << healthAfter;
    EXPECT_EQ(coloursAfter, (test::FakeGui::Colours{kWarningBackground, kWarningText}));
    // Once over, line 2 is no more; line 1 stays connected and named.
    EXPECT_EQ(ConnectedLines(P()).size(), 1u);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0) << "the selection was the widget pulled out";
    EXPECT_EQ(gui.Text(kHealthLabel), "Interface : DMX USB PRO · USB TAV00001");
    EXPECT_EQ(P().detector.Lost(), false) << "line 1's detector heard no Gone";
}

// More descriptors than any fixed table would hold: every one is waited on.
TEST_F(LinesTest, TheLoopWaitsOnEveryLinesDescriptor) {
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

}  // namespace
}  // namespace tavrel
