// Faults of the widget in each capture mode: unplugged in the middle of a message, writes failing
// in the mode switch sent at start, reads moving fewer bytes than asked, and a listing that fails
// while the interface window is shown.
#include <gtest/gtest.h>

#include <tuple>

#include "app/capture_watch.h"
#include "app/interface_commands.h"
#include "tests/capture/fault_fixture.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::Concat;
using test::FakeGui;
using test::kModes;
using test::kSerial0;
using test::ModeCase;

// Mode, and how many bytes of the third message had arrived when the widget vanished: part of
// the header, or the header and part of the payload. Either is kept unfinished, never taken.
class UnplugTest : public test::FaultTest,
                   public ::testing::WithParamInterface<std::tuple<ModeCase, int>> {};

// The mode waits for its stop key with the unplug named on the health line, however many
// refreshes come meanwhile, keeps what it recorded, and leaves the widget's record cleared, so
// that the next capture is refused.
TEST_P(UnplugTest, ModeGoesOnAndKeepsWhatItRecorded) {
    const auto& [mode, cut] = GetParam();
    const Bytes m1 = Good(mode, 1), m2 = Good(mode, 2), m3 = Good(mode, 3);
    const Bytes partial(m3.begin(), m3.begin() + cut);
    ManualTickCounter refresh;
    P().refreshClock = &refresh;
    std::string healthSeen;
    FakeGui::Colours coloursSeen;
    RunMode(mode, {[&] {
                       Inject(Concat({m1, m2, partial}));
                   },
                   [&] { sim.RemoveDevice(kSerial0); },
                   // Long after the last message: the refresh would call it silence.
                   [&] { refresh.Set(kSilentAfterMs + 4 * kRefreshEveryMs); },
                   [&] {
                       healthSeen = Text(kHealthLabel);
                       coloursSeen = gui.labelColours[kHealthLabel];
                   }});
    ExpectTaken(mode, {m1, m2});
    EXPECT_EQ(sim.QueueLength(kSerial0), -1) << "the widget is gone";
    EXPECT_EQ(healthSeen, "Interface débranchée");
    EXPECT_EQ(coloursSeen, (FakeGui::Colours{kWarningBackground, kWarningText}));

    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    EXPECT_EQ(P().activeHandle, nullptr);
    EXPECT_EQ(Text(kHealthLabel), "Aucune interface connectée");
    const std::int32_t records = Records();
    mode.command(P());
    EXPECT_TRUE(gui.MessageShown("Erreur", "Interface Non connecté"));
    EXPECT_EQ(Records(), records) << "the refused capture keeps the recording";
}

INSTANTIATE_TEST_SUITE_P(Modes, UnplugTest,
                         ::testing::Combine(::testing::ValuesIn(kModes), ::testing::Values(3, 9)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_cut" +
                                    std::to_string(std::get<1>(info.param));
                         });

class ReplugTest : public test::FaultTest {};

TEST_F(ReplugTest, AfterAnUnplugTheWidgetIsSeenGoneAndCanBeConnectedAgain) {
    const ModeCase& raw = kModes[0];
    RunMode(raw, {[&] { Inject(Good(raw, 1)); }, [&] { sim.RemoveDevice(kSerial0); }});
    ASSERT_EQ(Records(), 1);

    CommandInterface(P());  // the probe finds the widget gone
    EXPECT_EQ(Text(kConnectionLabel), "Déconnecté");
    CommandRawRecording(P());
    EXPECT_TRUE(gui.MessageShown("Erreur", "Interface Non connecté"));
    EXPECT_EQ(Records(), 1) << "the refused S keeps the recording";

    // Plugged in again: listed last, connected anew, recording again.
    ASSERT_EQ(sim.AddDevice(kSerial0, "DMX USB PRO"), 0);
    sim.SetPacing(kSerial0, TAVREL_SIM_PACING_NONE);
    CommandInterface(P());
    CommandSelectInterface(P(), 1);
    CommandConnect(P());
    ASSERT_EQ(SelectedInterfaceConnected(P()), 1);
    gui.textHistory.clear();
    gui.messages.clear();
    const Bytes m = Good(raw, 2);
    RunMode(raw, {[&] { Inject(m); }});
    ExpectTaken(raw, {m});
}

// Mode, and which of the six writes of its mode switch (7E 08 01 00 value E7) fails.
class FailingWriteTest : public test::FaultTest,
                         public ::testing::WithParamInterface<std::tuple<ModeCase, int>> {};

TEST_P(FailingWriteTest, ModeStillStartsAndRecords) {
    const auto& [mode, write] = GetParam();
    const std::uint8_t value = mode.label == 5 ? 0 : 1;
    Bytes sent = {0x7E, 0x08, 0x01, 0x00, value, 0xE7};
    if (write <= 4) {
        sent.resize(static_cast<std::size_t>(write - 1));  // a header byte failed: no more
    } else {
        sent.erase(sent.begin() + write - 1);  // the payload or end byte failed alone
    }
    sim.FailWrite(kSerial0, static_cast<std::uint32_t>(write));
    const Bytes m1 = Good(mode, 1), m2 = Good(mode, 2);
    RunMode(mode, {[&] { Inject(Concat({m1, m2})); }});
    ExpectTaken(mode, {m1, m2});
    EXPECT_EQ(sim.HostBytesOf(kSerial0), std::string(sent.begin(), sent.end()));
}

INSTANTIATE_TEST_SUITE_P(EachWrite, FailingWriteTest,
                         ::testing::Combine(::testing::ValuesIn(kModes), ::testing::Range(1, 7)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_write" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Mode, and the most bytes a read moves: every byte that moved is kept, so reads that fall
// short lose nothing.
class ShortReadTest : public test::FaultTest,
                      public ::testing::WithParamInterface<std::tuple<ModeCase, int>> {};

TEST_P(ShortReadTest, EveryMessageIsTaken) {
    const auto& [mode, cap] = GetParam();
    const Bytes m1 = Good(mode, 1), m2 = Good(mode, 2), m3 = Good(mode, 3), m4 = Good(mode, 4);
    sim.SetReadCap(kSerial0, static_cast<std::uint32_t>(cap));
    RunMode(mode, {[&] {
                       Inject(Concat({m1, m2}));
                   },
                   [&] {
                       sim.SetReadCap(kSerial0, 0);
                       Inject(Concat({m3, m4}));
                   }});
    ExpectTaken(mode, {m1, m2, m3, m4});
}

INSTANTIATE_TEST_SUITE_P(Caps, ShortReadTest,
                         ::testing::Combine(::testing::ValuesIn(kModes),
                                            ::testing::Values(1, 2, 9)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_cap" +
                                    std::to_string(std::get<1>(info.param));
                         });

class FailingListingTest : public test::FaultTest {
  protected:
    std::vector<std::string> List() { return gui.lists[kInterfaceList]; }
};

TEST_F(FailingListingTest, WindowKeepsTheLastListAndTheConnectionWorks) {
    const std::vector<std::string> before = {"N°0-DMX USB PRO-TAV00001",
                                             "N°1-DMX USB PRO-TAV00002"};
    CommandInterface(P());
    ASSERT_EQ(List(), before);
    sim.FailListings(1);
    CommandInterface(P());
    EXPECT_EQ(List(), before);
    EXPECT_EQ(gui.ListSelection(kInterfaceList), 0);
    EXPECT_EQ(Text(kConnectionLabel), "Connecté");
    EXPECT_EQ(P().interfaceCount, 2);

    const ModeCase& raw = kModes[0];
    gui.textHistory.clear();
    const Bytes m = Good(raw, 1);
    RunMode(raw, {[&] { Inject(m); }});
    ExpectTaken(raw, {m});
}

TEST_F(FailingListingTest, WidgetGoneMeanwhileIsFoundByTheProbeAndTheNextListing) {
    sim.RemoveDevice(kSerial0);
    sim.FailListings(1);
    CommandInterface(P());
    EXPECT_EQ(List().size(), 2u) << "the last listing stands";
    EXPECT_EQ(Text(kConnectionLabel), "Déconnecté");
    CommandRawRecording(P());
    EXPECT_TRUE(gui.MessageShown("Erreur", "Interface Non connecté"));

    CommandInterface(P());
    EXPECT_EQ(List(), (std::vector<std::string>{"N°0-DMX USB PRO-TAV00002"}));
    EXPECT_EQ(Text(kConnectionLabel), "Déconnecté");
}

}  // namespace
}  // namespace tavrel
