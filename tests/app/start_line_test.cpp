// The lines named by --connect, every one there connected at start in the order named;
// each one waited for while it is not plugged in and connected the moment it appears, again after
// it is pulled and plugged back, until the user chooses another; and a run started with --watch,
// which asks nothing and writes the welcome text to its log.
#include "app/start_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/startup.h"
#include "app/texts.h"
#include "app/windows.h"
#include "display/interface_window.h"
#include "tests/recording/temp_folder.h"
#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

class StartLineTest : public test::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ticks.SetStep(250);  // the identity request after a connection ends by the ticks
        ListInterfaces(P());
        OpenInterfaceWindow(P(), P());
    }
    void Start(const std::string& id) {
        P().start.connect = {*ParseConnectTarget(id)};
        ConnectAtStart(P());
    }
    // The toolkit's event for the device list, as the idle loop dispatches it.
    void ListChanged() {
        ASSERT_EQ(gui.watches[kDeviceListWatch], DeviceListFd(P().driver))
            << "the device list is not watched";
        HandleIdleControl(P(), kDeviceListWatch);
    }
    // The serial numbers of the connected set, line 1 first.
    std::vector<std::string> LineSerials() {
        std::vector<std::string> serials;
        for (const ConnectedLine& line : ConnectedLines(P()))
            if (const InterfaceRecord* r = InterfaceRecordAt(P(), line.entry))
                serials.push_back(r->serialNumber);
        return serials;
    }
    bool Connected(const char* serial) {
        const InterfaceRecord* r = InterfaceRecordAt(P(), P().selectedInterface);
        return r != nullptr && r->serialNumber == serial && SelectedInterfaceConnected(P()) == 1;
    }
};

TEST_F(StartLineTest, APluggedWidgetIsConnectedAtStart) {
    Start(test::kSerial1);
    EXPECT_TRUE(Connected(test::kSerial1));
    EXPECT_EQ(sim.CallCount("FT_OpenEx"), 1u);
    EXPECT_EQ(gui.Text(kConnectionLabel), "Connecté");
    EXPECT_EQ(gui.listSelection.at(kInterfaceList), 1);
    EXPECT_EQ(gui.Text(kHealthLabel).rfind("Interface : ", 0), 0u) << gui.Text(kHealthLabel);
    EXPECT_EQ(gui.watches[kConnectRetryWatch], -1) << "nothing to retry";
}

// Several named: each there joins the set in the order named, an absent one is waited for.
TEST_F(StartLineTest, EveryLineNamedIsConnectedInTheOrderNamed) {
    P().start.connect = {*ParseConnectTarget(test::kSerial1), *ParseConnectTarget("TAV09999"),
                         *ParseConnectTarget(test::kSerial0)};
    ConnectAtStart(P());
    std::vector<std::int32_t> entries;
    for (const ConnectedLine& line : ConnectedLines(P())) entries.push_back(line.entry);
    EXPECT_EQ(entries, (std::vector<std::int32_t>{1, 0})) << "line 1 the first named";
    EXPECT_TRUE(Connected(test::kSerial1)) << "the selection back on the first";
    EXPECT_EQ(gui.listSelection.at(kInterfaceList), 1);
    EXPECT_EQ(gui.lists.at(kInterfaceList).front().rfind("[L2] ", 0), 0u);
    EXPECT_EQ(P().wantedLine->serial, test::kSerial1);
}

// A later line absent at start joins the set at its end when it comes, and again each time it
// is pulled and plugged back; the health line names the first waited for and how many others.
TEST_F(StartLineTest, ALaterLineIsWaitedForAndJoinsEachTimeItComes) {
    sim.RemoveDevice(test::kSerial0);
    RelistInterfaces(P());
    P().start.connect = {*ParseConnectTarget(test::kSerial1), *ParseConnectTarget(test::kSerial0),
                         *ParseConnectTarget("TAV09999")};
    ConnectAtStart(P());
    EXPECT_EQ(LineSerials(), (std::vector<std::string>{test::kSerial1}));
    EXPECT_EQ(gui.Text(kHealthLabel), "En attente de l'interface TAV00001 (et 1 autre)");
    for (int plug = 0; plug < 2; ++plug) {
        SCOPED_TRACE(plug == 0 ? "plugged in after start" : "plugged back");
        sim.AddDevice(test::kSerial0, "DMX USB PRO");
        ListChanged();
        EXPECT_EQ(LineSerials(), (std::vector<std::string>{test::kSerial1, test::kSerial0}));
        EXPECT_TRUE(Connected(test::kSerial1)) << "the selection stays on the first";
        EXPECT_EQ(gui.Text(kHealthLabel), "En attente de l'interface TAV09999");
        sim.RemoveDevice(test::kSerial0);
        ListChanged();
        EXPECT_EQ(LineSerials(), (std::vector<std::string>{test::kSerial1}));
        EXPECT_EQ(gui.Text(kHealthLabel), "En attente de l'interface TAV00001 (et 1 autre)");
    }
}

TEST_F(StartLineTest, AnAbsentWidgetIsWaitedForAndConnectedEachTimeItComes) {
    sim.RemoveDevice(test::kSerial1);
    RelistInterfaces(P());
    Start(test::kSerial1);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    EXPECT_EQ(sim.CallCount("FT_OpenEx"), 0u) << "TAV00001 is not taken in its place";
    EXPECT_EQ(gui.Text(kHealthLabel), "En attente de l'interface TAV00002");
    EXPECT_FALSE(P().interfaceWindowShown) << "watched with the window hidden";

    sim.AddDevice("TAV00009", "DMX USB PRO");  // another one: still waiting
    ListChanged();
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    EXPECT_EQ(gui.Text(kHealthLabel), "En attente de l'interface TAV00002");

    sim.AddDevice(test::kSerial1, "DMX USB PRO");
    ListChanged();
    EXPECT_TRUE(Connected(test::kSerial1));
    EXPECT_EQ(gui.Text(kHealthLabel).rfind("Interface : ", 0), 0u) << gui.Text(kHealthLabel);

    sim.RemoveDevice(test::kSerial1);  // pulled: waited for again
    ListChanged();
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    EXPECT_EQ(gui.Text(kHealthLabel), "En attente de l'interface TAV00002");
    sim.AddDevice(test::kSerial1, "DMX USB PRO");
    ListChanged();
    EXPECT_TRUE(Connected(test::kSerial1));
    EXPECT_EQ(sim.CallCount("FT_OpenEx"), 2u);
}

TEST_F(StartLineTest, TheUsersChoiceEndsTheWait) {
    sim.RemoveDevice(test::kSerial1);
    RelistInterfaces(P());
    Start(test::kSerial1);
    gui.listSelection[kInterfaceList] = 0;
    HandleIdleControl(P(), kInterfaceList);
    HandleIdleControl(P(), kConnectButton);
    ASSERT_TRUE(Connected(test::kSerial0));
    sim.AddDevice(test::kSerial1, "DMX USB PRO");
    ListChanged();  // the held widget is watched
    EXPECT_TRUE(Connected(test::kSerial0)) << "the user's line stays";
    EXPECT_EQ(sim.CallCount("FT_OpenEx"), 1u);
}

// A universe of an olad that does not answer is waited for by a retry timer.
TEST_F(StartLineTest, AUniverseIsRetriedWhileOladDoesNotAnswer) {
    setenv("TAVREL_OLA_ADDRESS", "127.0.0.1:1", 1);  // nothing listens there
    P().ola.setting = OlaAddressFromEnvironment();
    Start("ola:3");
    unsetenv("TAVREL_OLA_ADDRESS");
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    const std::string health = gui.Text(kHealthLabel);
    EXPECT_EQ(health.rfind("En attente de l'univers OLA 3", 0), 0u) << health;
    const int timer = gui.watches[kConnectRetryWatch];
    ASSERT_GE(timer, 0);
    HandleIdleControl(P(), kConnectRetryWatch);
    EXPECT_EQ(gui.watches[kConnectRetryWatch], timer) << "asked again for the next period";
    HandleIdleControl(P(), kDisconnectButton);
    EXPECT_EQ(gui.watches[kConnectRetryWatch], -1) << "the user acted: no more retries";
}

// Through start-up: no welcome box with --watch, its text in the log; without a condition saved
// or given, no watch; with one, the watch runs on the line connected at start.
TEST(StartWatchTest, AWatchingRunAsksNothingAndLogsTheWelcome) {
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "--watch-on lost" : "no condition");
        test::TempFolder state;
        const char* before = std::getenv("XDG_STATE_HOME");
        const std::string kept = before != nullptr ? before : "";
        setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const std::string keptConfig = config != nullptr ? config : "";
        setenv("XDG_CONFIG_HOME", state.path().c_str(), 1);
        test::FakeGui gui;
        ManualTickCounter ticks;
        ticks.SetStep(250);
        test::Sim().Quiet();
        {
            Program p{gui, ticks};
            p.driver.path = test::kSimPath;
            p.start.watch = true;
            p.start.connect = {*ParseConnectTarget(test::kSerial1)};
            if (given) {
                p.start.conditions = ParseWatchConditions("lost").conditions;
                p.start.momentsFolder = state.path() + "/moments";
            }
            bool checked = false;
            bool watched = false;
            gui.onPoll = [&](test::FakeGui& g) {
                // The watch started: W stops it, and the run ends as before.
                if (p.watchRun != nullptr && !watched) g.events.push_back(CommandEvent(kCmdWatch));
                watched = watched || p.watchRun != nullptr;
                if (checked) return;
                checked = true;
                const InterfaceRecord* r = InterfaceRecordAt(p, p.selectedInterface);
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->serialNumber, test::kSerial1);
                EXPECT_EQ(SelectedInterfaceConnected(p), 1);
            };
            EXPECT_EQ(RunToEnd(p), 0);
            EXPECT_TRUE(checked);
            EXPECT_EQ(watched, given);
        }
        EXPECT_TRUE(gui.messages.empty()) << gui.messages[0].text;
        const std::string log = test::ReadWhole(state.path() + "/tavrel/tavrel.log");
        EXPECT_NE(log.find("tavrel : Voulez-vous continuer?"), std::string::npos) << log;
        EXPECT_NE(log.find("Connecté : l'interface TAV00002"), std::string::npos) << log;
        EXPECT_NE(log.find(given ? "Surveillance lancée : lost" : "Surveillance non lancée"),
                  std::string::npos)
            << log;
        std::filesystem::remove_all(state.path() + "/tavrel");
        std::filesystem::remove_all(state.path() + "/moments");
        if (before != nullptr)
            setenv("XDG_STATE_HOME", kept.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        if (config != nullptr)
            setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace tavrel
