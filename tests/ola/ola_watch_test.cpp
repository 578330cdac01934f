// The watch on an OLA universe against a real olad of the test's own: olad down at the start
// and killed mid-watch is waited for, and the watch starts again each time it serves the
// universe; olad killed between captures is noticed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/commands.h"
#include "app/program.h"
#include "app/start_line.h"
#include "platform/vocabulary.h"
#include "tests/ola/test_olad.h"
#include "tests/recording/temp_folder.h"
#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;

class OlaWatchTest : public test::ProgramTest {
  protected:
    test::TempFolder folder;
    test::TempFolder config;

    void SetUp() override {
        if (!test::OlaSkipReason().empty()) GTEST_SKIP() << test::OlaSkipReason();
        ProgramTest::SetUp();
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        P().watchSettings = {"lost", 1, 1, folder.path()};
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        if (program) ProgramTest::TearDown();
    }

    // Runs the idle event `control`; a watch it starts is fed frames, and ended by olad killed
    // (`kill`) or by W, within five seconds. True when a watch ran.
    bool Run(int control, bool kill) {
        bool watched = false;
        bool ended = false;
        int sent = 0;
        test::TestSender desk;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        gui.onPoll = [&](test::FakeGui& g) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (P().watchRun == nullptr || ended) return;
            watched = true;
            if (sent < 20)
                desk.Send(1, std::vector<std::uint8_t>(24, static_cast<std::uint8_t>(++sent)));
            if (P().FrameLog.SnapshotCount() >= 5 && kill) {
                olad_.Stop(SIGKILL);
                ended = true;
            } else if (!kill || Clock::now() > deadline) {
                g.events.push_back(CommandEvent(kCmdWatch));
                ended = true;
            }
        };
        HandleIdleControl(P(), control);
        gui.onPoll = nullptr;
        return watched;
    }

    test::TestOlad olad_;
};

TEST_F(OlaWatchTest, OladDownAtStartOrKilledMidWatchIsWaitedForAndWatchedAgain) {
    P().start.connect = {*ParseConnectTarget("ola:1")};
    P().watchDue = true;
    ConnectAtStart(P());
    EXPECT_EQ(gui.Text(kHealthLabel), "En attente de l'univers OLA 1 (olad ne répond pas)");
    ASSERT_GE(gui.watches[kConnectRetryWatch], 0);

    ASSERT_TRUE(olad_.Start()) << olad_.Log();
    {
        test::UniverseKeeper universe(9010, {1});
        ASSERT_TRUE(universe.Ready());
        ASSERT_TRUE(Run(kConnectRetryWatch, true)) << "olad there: watched";
    }
    const std::string health = gui.Text(kHealthLabel);
    EXPECT_EQ(health.rfind("En attente de l'univers OLA 1", 0), 0u) << health;
    EXPECT_NE(health.find("la surveillance reprendra à son retour"), std::string::npos) << health;
    EXPECT_TRUE(P().watchResumes);
    ASSERT_GE(gui.watches[kConnectRetryWatch], 0) << "olad is looked for again";
    ASSERT_EQ(folder.Entries().size(), 1u);
    EXPECT_NE(folder.Entries()[0].find("perte-signal"), std::string::npos);

    EXPECT_FALSE(Run(kConnectRetryWatch, false)) << "olad still down";
    ASSERT_TRUE(olad_.Start()) << olad_.Log();
    test::UniverseKeeper universe(9010, {1});
    ASSERT_TRUE(universe.Ready());
    EXPECT_TRUE(Run(kConnectRetryWatch, false)) << "olad back: watched again";
    EXPECT_FALSE(P().watchResumes);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);
}

TEST_F(OlaWatchTest, OladKilledBetweenCapturesIsNoticed) {
    ASSERT_TRUE(olad_.Start()) << olad_.Log();
    test::UniverseKeeper universe(9010, {1});
    ASSERT_TRUE(universe.Ready());
    ListInterfaces(P());
    ListOlaUniverses(P());
    CommandSelectInterface(P(), std::max(P().interfaceCount, 0));
    CommandConnect(P());
    ASSERT_EQ(SelectedInterfaceConnected(P()), 1);
    ASSERT_GE(gui.watches[kHeldUniverseWatch], 0) << "a universe held is looked at";
    HandleIdleControl(P(), kHeldUniverseWatch);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1) << "olad still there";
    ASSERT_GE(gui.watches[kHeldUniverseWatch], 0) << "and looked at again";

    olad_.Stop(SIGKILL);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (P().ola.clients[0]->HeldCount() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    HandleIdleControl(P(), kHeldUniverseWatch);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    EXPECT_EQ(gui.Text(kHealthLabel), "Source OLA perdue");
    EXPECT_EQ(gui.watches[kHeldUniverseWatch], -1) << "nothing held to look at";
}

}  // namespace
}  // namespace tavrel
