// Several OLA universes connected at once, from two olads of the test's own: both listed, each
// universe connected beside the others and let go alone, each recorded by S as a line of its
// own beside the widgets, and one olad killed during S while the other's universe goes on
// recording.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/capture_commands.h"
#include "app/commands.h"
#include "app/interface_commands.h"
#include "app/program.h"
#include "platform/vocabulary.h"
#include "tests/ola/test_olad.h"
#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kFirst = 9010;
constexpr std::uint16_t kSecond = 9011;

class OlaLinesTest : public test::ProgramTest {
  protected:
    void SetUp() override {
        if (!test::OlaSkipReason().empty()) GTEST_SKIP() << test::OlaSkipReason();
        ProgramTest::SetUp();
        ASSERT_TRUE(first_.Start()) << first_.Log();
        ASSERT_TRUE(second_.Start()) << second_.Log();
        P().ola.setting = OlaAddressesFrom("127.0.0.1:9010,127.0.0.1:9011");
    }
    // The list index of the entry that reads `text`, after its line's mark if it has one.
    std::int32_t Entry(const std::string& text) {
        const std::vector<std::string>& list = gui.lists.at(kInterfaceList);
        const auto found = std::ranges::find_if(list, [&](const std::string& entry) {
            return entry == text || (entry.starts_with("[L") && entry.ends_with("] " + text) &&
                                     entry.find("] ") + 2 + text.size() == entry.size());
        });
        return found == list.end() ? -1 : static_cast<std::int32_t>(found - list.begin());
    }
    void ConnectEntry(const std::string& text) {
        const std::int32_t entry = Entry(text);
        ASSERT_GE(entry, 0) << text << " in "
                            << ::testing::PrintToString(gui.lists[kInterfaceList]);
        CommandSelectInterface(P(), entry);
        CommandConnect(P());
        ASSERT_EQ(SelectedInterfaceConnected(P()), 1) << text;
    }
    // S until `done` holds, or five seconds; `turn` on every turn of the capture loop.
    void RecordWhile(const std::function<void()>& turn, const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        bool stopped = false;
        gui.onPoll = [&](test::FakeGui& g) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            turn();
            if (!stopped && (done() || Clock::now() > deadline)) {
                stopped = true;
                g.events.push_back(CommandEvent(kCmdRawRecording));
            }
        };
        CommandRawRecording(P());
        gui.onPoll = nullptr;
    }
    // Every line's records, whether the universes record into lines of their own or into one.
    std::int32_t Records() {
        std::int32_t records = 0;
        for (std::size_t line = 0; line < P().lines.Count(); ++line)
            records += P().lines.Log(line).SnapshotCount();
        return records;
    }
    bool SourceLost() {
        for (std::size_t line = 0; line < P().lines.Count(); ++line)
            for (const LineEvent& event : P().lines.Events(line).Events())
                if (event.kind == LineEventKind::SignalLost) return true;
        return false;
    }

    test::TestOlad first_{{kFirst}};
    test::TestOlad second_{{kSecond}};
};

TEST_F(OlaLinesTest, UniversesOfTwoOladsAreListedAndConnectedBesideEachOther) {
    test::UniverseKeeper onFirst(kFirst, {1, 2});
    test::UniverseKeeper onSecond(kSecond, {1});
    ASSERT_TRUE(onFirst.Ready() && onSecond.Ready());
    ASSERT_TRUE(test::NameUniverse(kFirst, 1, "Scène"));
    ASSERT_TRUE(test::NameUniverse(kFirst, 2, "Face"));
    ASSERT_TRUE(test::NameUniverse(kSecond, 1, "Salle"));
    CommandInterface(P());
    const std::string firstOne = "OLA 127.0.0.1:9010 · univers 1 · Scène";
    const std::string secondOne = "OLA 127.0.0.1:9010 · univers 2 · Face";
    const std::string other = "OLA 127.0.0.1:9011 · univers 1 · Salle";
    EXPECT_EQ(Entry(firstOne), P().interfaceCount);
    EXPECT_EQ(Entry(secondOne), P().interfaceCount + 1);
    EXPECT_EQ(Entry(other), P().interfaceCount + 2);
    ConnectEntry(other);
    EXPECT_EQ(gui.Text(kSerialValueLabel), "127.0.0.1:9011") << "the olad that has it";
    ConnectEntry(firstOne);
    ConnectEntry(secondOne);
    EXPECT_EQ(P().ola.lines.size(), 3u);
    EXPECT_EQ(P().ola.clients[0]->HeldCount(), 2u);
    EXPECT_EQ(P().ola.clients[1]->HeldCount(), 1u);

    // Each stays connected as the selection moves; one let go leaves the others.
    CommandSelectInterface(P(), Entry(other));
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);
    CommandSelectInterface(P(), Entry(firstOne));
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);
    CommandDisconnect(P());
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    EXPECT_EQ(P().ola.lines.size(), 2u);
    EXPECT_FALSE(P().ola.clients[0]->Holds(1));
    EXPECT_TRUE(P().ola.clients[0]->Holds(2));
    EXPECT_TRUE(P().ola.clients[1]->Holds(1));
    CommandSelectInterface(P(), Entry(secondOne));
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);
}

TEST_F(OlaLinesTest, AnOladAddedFromTheWindowIsListedWithTheFirst) {
    test::UniverseKeeper onFirst(kFirst, {1});
    test::UniverseKeeper onSecond(kSecond, {1});
    ASSERT_TRUE(test::NameUniverse(kFirst, 1, "Scène"));
    ASSERT_TRUE(test::NameUniverse(kSecond, 1, "Salle"));
    P().ola.setting = OlaAddressesFrom("127.0.0.1:9010");
    CommandInterface(P());
    EXPECT_EQ(Entry("OLA · univers 1 · Scène"), P().interfaceCount);

    gui.textAnswers = {"127.0.0.1:9011", "127.0.0.1:9011", "olad.local"};
    HandleIdleControl(P(), kAddOladButton);
    EXPECT_EQ(Entry("OLA 127.0.0.1:9010 · univers 1 · Scène"), P().interfaceCount);
    EXPECT_EQ(Entry("OLA 127.0.0.1:9011 · univers 1 · Salle"), P().interfaceCount + 1);
    ConnectEntry("OLA 127.0.0.1:9011 · univers 1 · Salle");
    // Twice, or no address: said, and the list stays.
    HandleIdleControl(P(), kAddOladButton);
    EXPECT_EQ(gui.Text(kConnectionReasonLabel), "olad 127.0.0.1:9011 est déjà dans la liste");
    HandleIdleControl(P(), kAddOladButton);
    EXPECT_EQ(gui.Text(kConnectionReasonLabel), "Adresse d'olad invalide : olad.local");
    EXPECT_EQ(P().ola.setting.addresses.size(), 2u);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);
}

TEST_F(OlaLinesTest, OneOladKilledDuringSLeavesTheOtherUniverseRecording) {
    {
        test::UniverseKeeper onFirst(kFirst, {1});
        test::UniverseKeeper onSecond(kSecond, {1});
        CommandInterface(P());
        const auto first = static_cast<std::size_t>(P().interfaceCount);
        ConnectEntry(gui.lists[kInterfaceList][first]);
        ConnectEntry(gui.lists[kInterfaceList][first + 1]);
    }
    ASSERT_EQ(P().ola.lines.size(), 2u);
    test::TestSender firstDesk(kFirst);
    test::TestSender secondDesk(kSecond);
    const std::vector<std::uint8_t> levels(24, 50);
    int sent = 0;
    bool killed = false;
    Clock::time_point killedAt;
    RecordWhile(
        [&] {
            if (!killed && sent == 10 && Records() == 20) {
                // Every frame sent to it taken: the second olad goes.
                second_.Stop(SIGKILL);
                killed = true;
                killedAt = Clock::now();
            }
            // The next frame once the last ones are recorded; none to the second after the loss.
            if (sent >= 20 || (sent == 10 && !killed) || Records() < sent + std::min(sent, 10))
                return;
            ++sent;
            firstDesk.Send(1, levels);
            if (!killed) secondDesk.Send(1, levels);
        },
        [&] {
            return killed && sent == 20 && Records() == 30 &&
                   Clock::now() - killedAt > std::chrono::milliseconds(600);
        });
    ASSERT_TRUE(killed);
    EXPECT_EQ(Records(), 30) << "the first universe's frames after the loss are all there";
    EXPECT_TRUE(P().ola.lines[0]->Held());
    EXPECT_FALSE(P().ola.lines[1]->Held());
    EXPECT_TRUE(SourceLost()) << "the recording's events say the universe went";

    // That olad back: the same source takes its universe again, for whatever holds it.
    const OlaUniverseSource* lost = P().ola.lines[1].get();
    ASSERT_TRUE(second_.Start()) << second_.Log();
    test::UniverseKeeper again(kSecond, {1});
    CommandInterface(P());
    ConnectEntry(gui.lists[kInterfaceList][static_cast<std::size_t>(P().interfaceCount) + 1]);
    ASSERT_EQ(P().ola.lines.size(), 2u);
    EXPECT_EQ(P().ola.lines[1].get(), lost);
    EXPECT_TRUE(lost->Held());
}

TEST_F(OlaLinesTest, TwoUniversesRecordAsTwoLinesAndOneLetGoLeavesTheOther) {
    test::UniverseKeeper universes(kFirst, {3, 5});
    ASSERT_TRUE(universes.Ready());
    CommandInterface(P());
    const auto first = static_cast<std::size_t>(P().interfaceCount);
    const std::string three = gui.lists[kInterfaceList][first];
    const std::string five = gui.lists[kInterfaceList][first + 1];
    ConnectEntry(five);
    ConnectEntry(three);
    EXPECT_EQ(gui.lists[kInterfaceList][first], "[L2] " + three);
    EXPECT_EQ(gui.lists[kInterfaceList][first + 1], "[L1] " + five);

    test::TestSender desk(kFirst);
    int sent = 0;
    RecordWhile(
        [&] {
            if (sent == 5 || Records() < 2 * sent) return;
            ++sent;
            desk.Send(5, std::vector<std::uint8_t>(10, 5));
            desk.Send(3, std::vector<std::uint8_t>(20, 3));
        },
        [&] { return sent == 5 && Records() == 10; });
    ASSERT_EQ(P().lines.Count(), 2u);
    EXPECT_EQ(P().lines.Info(0).universe, 5u) << "line 1 the first connected";
    EXPECT_EQ(P().lines.Info(1).universe, 3u);
    EXPECT_EQ(P().lines.Log(0).SnapshotCount(), 5);
    EXPECT_EQ(P().lines.Log(1).SnapshotCount(), 5);
    ASSERT_GT(P().lines.Log(1).SnapshotCount(), 0);
    EXPECT_EQ(P().lines.Log(1).At(0).slotCount, 21) << "each line its own universe's frames";

    // Line 1 let go: its source goes with it, and the other is line 1 alone.
    CommandSelectInterface(P(), Entry(five));
    CommandDisconnect(P());
    ASSERT_EQ(ConnectedLines(P()).size(), 1u);
    ASSERT_EQ(P().sources.size(), 1u) << "no source left of the universe let go";
    EXPECT_EQ(P().sources[0]->Identity().universe, 3u);
    EXPECT_EQ(gui.lists[kInterfaceList][first], three) << "one line alone is not marked";
    sent = 0;
    RecordWhile(
        [&] {
            if (sent == 3 || Records() < sent) return;
            ++sent;
            desk.Send(5, std::vector<std::uint8_t>(10, 5));
            desk.Send(3, std::vector<std::uint8_t>(20, 3));
        },
        [&] { return sent == 3 && Records() == 3; });
    ASSERT_EQ(P().lines.Count(), 1u);
    EXPECT_EQ(P().lines.Info(0).universe, 3u);
    EXPECT_EQ(Records(), 3);
}

TEST_F(OlaLinesTest, AWidgetAndAUniverseAreLinesOneAndTwo) {
    test::UniverseKeeper universes(kFirst, {7});
    ASSERT_TRUE(universes.Ready());
    ticks.SetStep(250);  // the widget's identity request ends by the ticks
    CommandInterface(P());
    ASSERT_GT(P().interfaceCount, 0);
    const std::string universe =
        gui.lists[kInterfaceList][static_cast<std::size_t>(P().interfaceCount)];
    CommandSelectInterface(P(), 0);
    CommandConnect(P());
    ASSERT_EQ(SelectedInterfaceConnected(P()), 1);
    ConnectEntry(universe);
    EXPECT_EQ(gui.lists[kInterfaceList].front().substr(0, 5), "[L1] ");

    test::TestSender desk(kFirst);
    int sent = 0;
    RecordWhile(
        [&] {
            if (sent == 4 || Records() < sent) return;
            ++sent;
            desk.Send(7, std::vector<std::uint8_t>(16, 7));
        },
        [&] { return sent == 4 && Records() == 4; });
    ASSERT_EQ(P().lines.Count(), 2u);
    EXPECT_EQ(P().lines.Info(0).source, LineSourceKind::Widget);
    EXPECT_EQ(P().lines.Info(0).universe, std::nullopt);
    EXPECT_EQ(P().lines.Info(1).source, LineSourceKind::OlaUniverse);
    EXPECT_EQ(P().lines.Info(1).universe, 7u);
    EXPECT_EQ(P().lines.Log(1).SnapshotCount(), 4) << "the universe's frames on line 2";
}

}  // namespace
}  // namespace tavrel
