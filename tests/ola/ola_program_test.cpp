// The program on an OLA universe, against a real olad of the test's own: the interface window's
// list and buttons, S, R and E records against what the test sent, olad absent, killed during
// S and back again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "app/capture_commands.h"
#include "app/file_commands.h"
#include "app/interface_commands.h"
#include "app/program.h"
#include "platform/vocabulary.h"
#include "tests/ola/refusing_olad.h"
#include "tests/ola/test_olad.h"
#include "tests/recording/temp_folder.h"
#include "tests/support/program_fixture.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Runs the program's own commands on an OLA universe, with a real olad delivering frames and a
// fake GUI standing in for the user. A test starts olad, connects a universe through the interface
// window's commands, then lets RunWhile start a capture mode, send frames from inside it and press
// the stop key. Results are read from FrameLog and from the texts, lists and bars the GUI kept.
// olad has to be running before the universes are listed, since the list is what gives a universe
// its index.
class OlaProgramTest : public test::ProgramTest {
  protected:
    // The skip comes first because it returns from here, so a machine that cannot run olad never
    // sets up the program.
    void SetUp() override {
        if (!test::OlaSkipReason().empty()) GTEST_SKIP() << test::OlaSkipReason();
        ProgramTest::SetUp();
    }
    void StartOlad() { ASSERT_TRUE(olad_.Start()) << olad_.Log(); }

    // The list index of OLA's first universe: after the widgets.
    std::int32_t FirstUniverse() { return P().interfaceCount > 0 ? P().interfaceCount : 0; }
    // The order matters: the window's command builds the list that FirstUniverse indexes,
    // selection makes the universe current, and connect acts on the selection.
    void ConnectUniverse() {
        CommandInterface(P());
        CommandSelectInterface(P(), FirstUniverse());
        CommandConnect(P());
        ASSERT_EQ(SelectedInterfaceConnected(P()), 1);
    }

    // Runs `command` while `feed` sends frames; stops the mode with `stopKey` once `done` holds,
    // or after three seconds.
    void RunWhile(void (*command)(Program&), int stopKey, const std::function<void()>& feed,
                  const std::function<bool()>& done) {
        bool fed = false;
        bool stopped = false;
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        // The command below does not return until its mode ends, so this hook is the one place
        // where the test can act meanwhile. Feeding from here also means that no frame is sent
        // before the mode has begun polling.
        gui.onPoll = [&](test::FakeGui& g) {
            // The fake Gui's waits return at once: a short sleep instead of a spinning loop.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (!fed) {
                fed = true;
                feed();
            }
            // The two flags keep feeding and stopping to one time each. Past the deadline the mode
            // is stopped even if `done` never held, so a missing frame ends in a failed check and
            // not in a hang.
            if (!stopped && (done() || Clock::now() > deadline)) {
                stopped = true;
                g.events.push_back(CommandEvent(stopKey));
            }
        };
        command(P());
        // The hook refers to this function's locals, so it must be gone before they are.
        gui.onPoll = nullptr;
    }

    std::string Text(int id) { return gui.Text(id); }
    std::int32_t Records() { return P().FrameLog.SnapshotCount(); }
    const FrameSnapshot& Record(std::size_t i) { return P().FrameLog.At(i); }

    test::TestOlad olad_;
};

// Levels wrap at 256, and each channel differs by 11 from one frame to the next: channel 1 is 1 in
// frame 0 and 12 in frame 1. A record taken from the wrong frame cannot match.
Bytes Pattern(int n, std::size_t length) {
    Bytes levels(length);
    for (std::size_t i = 0; i < length; ++i) levels[i] = static_cast<std::uint8_t>(n * 11 + i + 1);
    return levels;
}

TEST_F(OlaProgramTest, WithoutOladTheListHoldsTheWidgetsAndTheWindowSaysSo) {
    CommandInterface(P());
    ASSERT_EQ(gui.lists.at(kInterfaceList).size(), static_cast<std::size_t>(P().interfaceCount));
    EXPECT_EQ(Text(kOlaStateLabel), "OLA ne répond pas (olad n'est pas lancé)");
}

TEST_F(OlaProgramTest, TheWindowSaysWhatOladAnsweredWhenItRefusedTheListing) {
    {
        test::RefusingOlad refusing(9010, "Universe list unavailable");
        ASSERT_TRUE(refusing.Ready());
        CommandInterface(P());
        EXPECT_EQ(Text(kOlaStateLabel), "OLA a répondu : Universe list unavailable");
        EXPECT_EQ(gui.lists.at(kInterfaceList).size(),
                  static_cast<std::size_t>(P().interfaceCount));
    }
    // olad itself there once the window opens again: its universes, and no word of the refusal.
    StartOlad();
    test::UniverseKeeper universes(9010, {1});
    CommandInterface(P());
    EXPECT_EQ(Text(kOlaStateLabel), "");
    EXPECT_EQ(gui.lists.at(kInterfaceList).size(),
              static_cast<std::size_t>(P().interfaceCount) + 1);
}

TEST_F(OlaProgramTest, UniversesFollowTheWidgetsAndConnectLikeOne) {
    StartOlad();
    test::UniverseKeeper universes(9010, {1, 4});
    ASSERT_TRUE(universes.Ready());
    ASSERT_TRUE(test::NameUniverse(9010, 1, "Scène"));
    CommandInterface(P());
    const std::vector<std::string>& list = gui.lists.at(kInterfaceList);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(P().interfaceCount) + 2);
    EXPECT_EQ(list[static_cast<std::size_t>(FirstUniverse())], "OLA · univers 1 · Scène");
    EXPECT_EQ(list.back().rfind("OLA · univers 4 · ", 0), 0u) << list.back();
    EXPECT_EQ(Text(kOlaStateLabel), "");

    CommandSelectInterface(P(), FirstUniverse());
    EXPECT_EQ(Text(kConnectionLabel), "Déconnecté");
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    CommandConnect(P());
    EXPECT_EQ(Text(kConnectionLabel), "Connecté");
    EXPECT_EQ(Text(kSerialValueLabel), "127.0.0.1:9010");
    EXPECT_EQ(Text(kFirmwareValueLabel), "fusion LTP");
    EXPECT_EQ(Text(kHealthLabel), "OLA univers 1 · Scène");
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);

    // Another entry and back: the universe stays connected, as a held widget does.
    CommandSelectInterface(P(), FirstUniverse() + 1);
    EXPECT_EQ(Text(kConnectionLabel), "Déconnecté");
    CommandSelectInterface(P(), FirstUniverse());
    EXPECT_EQ(Text(kConnectionLabel), "Connecté");

    // A widget plugged in before it: the universe's entry moves and stays the selection.
    ASSERT_EQ(sim.AddDevice("TAV00099", "DMX USB PRO"), 0);
    RelistInterfaces(P());
    ASSERT_NE(OlaUniverseAt(P(), P().selectedInterface), nullptr);
    EXPECT_EQ(OlaUniverseAt(P(), P().selectedInterface)->id, 1u);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);

    CommandDisconnect(P());
    EXPECT_EQ(Text(kConnectionLabel), "Déconnecté");
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0);
    EXPECT_EQ(P().ola.clients[0]->HeldCount(), 0u);
}

TEST_F(OlaProgramTest, RawRecordingKeepsEveryFrameOlaDelivers) {
    StartOlad();
    test::UniverseKeeper universes(9010, {1});
    ConnectUniverse();
    test::TestSender desk;
    constexpr int kFrames = 30;
    RunWhile(
        CommandRawRecording, kCmdRawRecording,
        [&] {
            // The longest frame goes first and shorter ones follow, 25 channels for n = 1, so
            // levels left over from an earlier frame would show up past the end of a later one.
            for (int n = 0; n < kFrames; ++n) desk.Send(1, Pattern(n, n == 0 ? 512 : 24 + n), 130);
        },
        [&] { return Records() >= kFrames; });
    ASSERT_EQ(Records(), kFrames);
    for (int n = 0; n < kFrames; ++n) {
        const FrameSnapshot& r = Record(static_cast<std::size_t>(n));
        const Bytes sent = Pattern(n, n == 0 ? 512 : 24 + n);
        EXPECT_EQ(r.status, 0);
        // One more than the channels sent, for the start code: 512 channels make 513 slots.
        EXPECT_EQ(r.slotCount, sent.size() + 1) << n;
        EXPECT_EQ(r.levels[0], 0) << "start code";
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), r.levels.begin() + 1)) << n;
        // Looks at the slot just after the frame's last channel. When that index would fall
        // outside the record, slot 0 is read in its place, whose start code is 0 too.
        EXPECT_EQ(r.levels[sent.size() + 1 < kSlots ? sent.size() + 1 : 0], 0) << n;
    }
    EXPECT_EQ(Text(kFrameCountLabel), std::to_string(kFrames) + " trames");
}

TEST_F(OlaProgramTest, FramesTheQueueCouldNotHoldAreCountedOnTheHealthLine) {
    StartOlad();
    test::UniverseKeeper universes(9010, {1});
    ConnectUniverse();
    // The connected universe's own queue, as libola's thread fills it.
    const auto queue = P().ola.clients[0]->Subscribe(1);
    ASSERT_NE(queue, nullptr);
    const std::size_t sent = queue->Capacity() + 44;
    const auto started = Clock::now();
    RunWhile(
        CommandRawRecording, kCmdRawRecording,
        [&] {
            // Faster than any capture takes them: all before its first turn.
            const Bytes levels = Pattern(1, 8);
            for (std::size_t n = 0; n < sent; ++n)
                queue->Push(1, 100, 0, levels.data(), levels.size());
        },
        [&] {
            return Records() == static_cast<std::int32_t>(queue->Capacity()) &&
                   Clock::now() - started > std::chrono::milliseconds(1000);
        });
    EXPECT_EQ(Records(), static_cast<std::int32_t>(queue->Capacity()));
    const auto& health = gui.textHistory[kHealthLabel];
    EXPECT_NE(std::find_if(health.begin(), health.end(),
                           [](const std::string& text) {
                               return text.rfind("44 trames perdues (file OLA pleine) · ", 0) == 0;
                           }),
              health.end())
        << ::testing::PrintToString(health);
}

TEST_F(OlaProgramTest, ListeningRecordsTheChangesAWidgetWouldSend) {
    StartOlad();
    test::UniverseKeeper universes(9010, {1});
    ConnectUniverse();
    test::TestSender desk;
    // Channels 1 and 100 lie in two windows of a widget's change messages: two records; the
    // same frame again changes nothing; then channel 2 alone.
    Bytes first(120, 0);
    // Index 0 of the sent frame is channel 1, which a record keeps in slot 1 because slot 0 holds
    // the start code. So first[99] is read back below as slot 100.
    first[0] = 10;
    first[99] = 200;
    Bytes third = first;
    third[1] = 33;
    RunWhile(
        CommandListenAndRecord, kCmdListenRecord,
        [&] {
            desk.Send(1, first);
            desk.Send(1, first);
            desk.Send(1, third);
        },
        [&] { return Records() >= 4; });
    ASSERT_EQ(Records(), 4);  // the all-zero first record, then one per change message
    auto level = [&](std::size_t record, std::size_t slot) { return Record(record).levels[slot]; };
    EXPECT_EQ(level(0, 1), 0);
    EXPECT_EQ(level(1, 1), 10);
    // The first frame arrives as two messages, each recorded by itself, so the record made after
    // channel 1's window does not have channel 100 yet.
    EXPECT_EQ(level(1, 100), 0);
    EXPECT_EQ(level(2, 100), 200);
    EXPECT_EQ(level(2, 2), 0);
    EXPECT_EQ(level(3, 2), 33);
    // A change message carries just its own window's changes, so channel 1 keeps the level of the
    // earlier records.
    EXPECT_EQ(level(3, 1), 10);

    // R shows the same levels live and records nothing.
    const std::int32_t kept = Records();
    Bytes fourth = third;
    fourth[2] = 44;
    // Bars count from 0 and channels from 1: the bar at offset 2 shows channel 3, the one this
    // frame changes. Listening ends once it reads 44.
    RunWhile(
        CommandListen, kCmdListen, [&] { desk.Send(1, fourth); },
        [&] { return gui.BarValue(kLevelBarBase + 2) == 44; });
    EXPECT_EQ(gui.BarValue(kLevelBarBase + 0), 10);
    EXPECT_EQ(gui.BarValue(kLevelBarBase + 1), 33);
    EXPECT_EQ(gui.BarValue(kLevelBarBase + 2), 44);
    EXPECT_EQ(Records(), kept);
}

// What OLA's own reader says of a show file.
std::string Verified(const std::string& show) {
    FILE* out = popen(("ola_recorder --verify " + show + " 2>&1").c_str(), "r");
    if (out == nullptr) return "popen failed";
    std::string said;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        said.append(buffer, n);
    if (pclose(out) != 0) said += " (exit code not 0)";
    return said;
}

TEST_F(OlaProgramTest, TheShowExportNamesTheUniverseTheRecordingCameFrom) {
    StartOlad();
    test::UniverseKeeper universes(9010, {4});
    ConnectUniverse();
    test::TestSender desk;
    RunWhile(
        CommandRawRecording, kCmdRawRecording,
        [&] {
            for (int n = 0; n < 5; ++n) desk.Send(4, Pattern(n, 12));
        },
        [&] { return Records() >= 5; });
    ASSERT_EQ(Records(), 5);
    test::TempFolder folder;
    const std::string fromOla = folder.File("ola.show");
    gui.fileAnswers.push_back(FileChoice{fromOla, 2});
    CommandExport(P());
    const std::string said = Verified(fromOla);
    EXPECT_NE(said.find("Universe 4: 5 frames"), std::string::npos) << said;
    EXPECT_EQ(said.find("exit code"), std::string::npos) << said;

    // Then S on a widget: its recording is no universe's, and exports as universe 1.
    CommandDisconnect(P());
    CommandSelectInterface(P(), 0);
    CommandConnect(P());
    ASSERT_EQ(SelectedInterfaceConnected(P()), 1);
    ASSERT_EQ(OlaUniverseAt(P(), P().selectedInterface), nullptr);
    RunWhile(
        CommandRawRecording, kCmdRawRecording, [] {}, [] { return true; });
    FrameSnapshot* record = P().FrameLog.AppendSnapshot();
    ASSERT_NE(record, nullptr);
    record->slotCount = 3;
    record->levels[1] = 9;
    const std::string fromWidget = folder.File("widget.show");
    gui.fileAnswers.push_back(FileChoice{fromWidget, 2});
    CommandExport(P());
    EXPECT_EQ(test::ReadWhole(fromWidget), "OLA Show\n1 9,0\n");
}

TEST_F(OlaProgramTest, OladKilledDuringRawRecordingIsSaidAndWhatWasRecordedStays) {
    StartOlad();
    {
        test::UniverseKeeper universes(9010, {1});
        ConnectUniverse();
    }
    test::TestSender desk;
    bool killed = false;
    Clock::time_point killedAt;
    RunWhile(
        CommandRawRecording, kCmdRawRecording,
        [&] {
            for (int n = 0; n < 10; ++n) desk.Send(1, Pattern(n, 16));
        },
        [&] {
            // olad is killed only after all ten frames are recorded, so the loss cannot be blamed
            // for a missing record. The 600 ms that follow leave time for two refreshes of the
            // health line.
            if (!killed && Records() >= 10) {
                olad_.Stop(SIGKILL);
                killed = true;
                killedAt = Clock::now();
            }
            // The health line is refreshed four times a second.
            return killed && Clock::now() - killedAt > std::chrono::milliseconds(600);
        });
    EXPECT_EQ(Records(), 10);
    EXPECT_TRUE(gui.textHistory[kHealthLabel].size() > 0);
    const auto& health = gui.textHistory[kHealthLabel];
    EXPECT_NE(std::find(health.begin(), health.end(), "Source OLA perdue"), health.end());
    EXPECT_EQ(SelectedInterfaceConnected(P()), 0) << "a lost universe is not connected";

    CommandInterface(P());
    EXPECT_EQ(Text(kOlaStateLabel), "OLA ne répond pas (olad n'est pas lancé)");
    EXPECT_EQ(Records(), 10) << "the recording outlives olad";

    // olad back: the universe can be connected again.
    StartOlad();
    // The restarted olad is given its universe anew, so that the window has one to list and
    // connect.
    test::UniverseKeeper universes(9010, {1});
    ConnectUniverse();
    EXPECT_EQ(Text(kOlaStateLabel), "");
}

// S on a universe finds a stall and a flicker in what olad delivers, and olad killed is the
// source lost. Each frame is sent at its time on the capture's clock once the one before came.
TEST_F(OlaProgramTest, EventsOfAUniverseAndOfOladKilled) {
    StartOlad();
    {
        test::UniverseKeeper universes(9010, {1});
        ConnectUniverse();
    }
    test::TestSender desk;
    std::vector<std::pair<std::uint32_t, Bytes>> frames;
    std::uint32_t t = 0;
    auto frame = [&](std::uint32_t gap, std::uint8_t level) {
        t += gap;
        Bytes levels(24, 100);
        levels[0] = level;
        levels[23] = static_cast<std::uint8_t>(frames.size());  // no two frames alike
        frames.emplace_back(t, levels);
    };
    for (int n = 0; n < 12; ++n) frame(23, 100);
    frame(300, 100);  // a stall before it
    for (int n = 0; n < 12; ++n) frame(23, 100);
    const std::uint32_t flickerMs = t + 23;
    frame(23, 200);
    for (int n = 0; n < 6; ++n) frame(23, 100);
    ticks.Set(0);  // the capture's start
    std::size_t next = 0;
    Clock::time_point killedAt;
    RunWhile(
        CommandRawRecording, kCmdRawRecording, [] {},
        [&] {
            if (next < frames.size() &&
                (next == 0 || P().detector.LastDeliveryMs() ==
                                  static_cast<std::int32_t>(frames[next - 1].first))) {
                ticks.Set(frames[next].first);
                desk.Send(1, frames[next++].second);
            } else if (next == frames.size() && Records() == static_cast<std::int32_t>(next)) {
                olad_.Stop(SIGKILL);
                killedAt = Clock::now();
                ++next;
            }
            return next > frames.size() && Clock::now() - killedAt > std::chrono::milliseconds(600);
        });
    ASSERT_EQ(Records(), static_cast<std::int32_t>(frames.size()));
    const std::vector<LineEvent> found = P().events.Events();
    ASSERT_EQ(found.size(), 3u) << "stall, flicker, lost";
    EXPECT_EQ(found[0].kind, LineEventKind::Stall);
    EXPECT_EQ(found[0].to, 300);
    EXPECT_EQ(found[1], (LineEvent{static_cast<std::int32_t>(flickerMs), LineEventKind::Flicker, 1,
                                   100, 200, 23}));
    EXPECT_EQ(found[2].kind, LineEventKind::SignalLost);
    // Said when the loop notices olad gone: from the last frame on, by the real clock of the
    // quiet turns since (a few ms on a loaded machine), within the 600 ms the test waits.
    EXPECT_GE(found[2].timeMs, static_cast<std::int32_t>(t));
    EXPECT_LE(found[2].timeMs, static_cast<std::int32_t>(t) + 600);
}

}  // namespace
}  // namespace tavrel
