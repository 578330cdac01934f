// The watch as the user runs it: its settings asked and refused, a scripted line watched to the
// moment files it must write, its frame log bounded over a long watch, and its folder's budget.
#include "app/watch_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>

#include "app/commands.h"
#include "app/watch_settings.h"
#include "recording/log_file.h"
#include "tests/recording/temp_folder.h"
#include "tests/support/program_fixture.h"
#include "tests/support/widget_bytes.h"

namespace tavrel {
namespace {

using K = LineEventKind;

// A DMX frame of 24 channels, channel 1 at `level`, the others at 10.
test::Bytes Frame(std::uint8_t level) {
    test::Bytes payload(26, 10);
    payload[0] = 0;  // the widget's status
    payload[1] = 0;  // the start code
    payload[2] = level;
    return test::Framed(5, payload);
}

class WatchCommandTest : public test::ProgramTest {
  protected:
    test::TempFolder folder;
    test::TempFolder config;

    void SetUp() override {
        ProgramTest::SetUp();
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        P().refreshClock = &ticks;
        P().watchSettings = {"ch1>200,lost", 1, 1, folder.path()};
    }
    void TearDown() override {
        unsetenv("TAVREL_MOMENTS_LIMIT");
        unsetenv("XDG_CONFIG_HOME");
        ::unlink(config.File("tavrel/watch.conf").c_str());
        ::rmdir(config.File("tavrel").c_str());
        ProgramTest::TearDown();
    }

    // Runs W over a line of one frame each 25 ms, 5 ms a turn, for `ms`: `level(t)` gives
    // channel 1 of the frame at t, nothing when no frame comes then. W again ends it; `each`
    // is called every turn.
    void Watch(std::int32_t ms, const std::function<std::optional<std::uint8_t>(int)>& level,
               const std::function<void()>& each = {}) {
        ticks.Set(0);
        int t = 0;
        bool stopped = false;
        gui.onPoll = [&](test::FakeGui& g) {
            if (stopped) return;
            if (each) each();
            if (t >= ms) {
                g.events.push_back(CommandEvent(kCmdWatch));
                stopped = true;
                return;
            }
            ticks.Set(static_cast<std::uint32_t>(t));
            if (t % 25 == 0)
                if (const std::optional<std::uint8_t> l = level(t)) {
                    const test::Bytes f = Frame(*l);
                    sim.Inject(test::kSerial0, f.data(), static_cast<std::uint32_t>(f.size()));
                }
            t += 5;
        };
        HandleIdleCommand(P(), kCmdWatch);
        gui.onPoll = nullptr;
        ASSERT_TRUE(stopped);
    }

    // The files in the folder, by name.
    std::vector<std::string> Files() {
        std::vector<std::string> names = folder.Entries();
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(WatchCommandTest, SettingsAreAskedAndAWrongOneChangesNothing) {
    struct Case {
        std::vector<std::string> answers;
        std::string refusal;  // the start of the box's text; empty: taken
    };
    const std::vector<Case> cases = {
        {{"ch600>3"}, "Condition inconnue : « ch600>3 »"},
        {{"lost", "trente"}, "Durée non valide : trente"},
        {{"lost", "30", "3601"}, "Durée non valide : 3601"},
        {{"lost", "30", "30", "moments"}, "Dossier non valide"},
        {{"lost, ch12>200", " 5 ", "60", "/tmp/m"}, ""},
    };
    for (const Case& c : cases) {
        P().watchSettings = {};
        gui.messages.clear();
        gui.askedTexts.clear();
        for (const std::string& a : c.answers) gui.textAnswers.emplace_back(a);
        gui.choiceAnswers = {1};  // the notification: the second entry, "Oui"
        const bool taken = AskWatchSettings(P());
        EXPECT_EQ(taken, c.refusal.empty()) << c.answers.front();
        EXPECT_EQ(gui.askedTexts.size(), c.answers.size());
        if (!taken) {
            ASSERT_EQ(gui.messages.size(), 1u) << c.answers.back();
            EXPECT_EQ(gui.messages[0].title, "Surveillance");
            EXPECT_EQ(gui.messages[0].text.rfind(c.refusal, 0), 0u) << gui.messages[0].text;
            EXPECT_TRUE(P().watchSettings.conditions.empty()) << "nothing changed";
        }
    }
    EXPECT_EQ(P().watchSettings.conditions, "lost, ch12>200");
    EXPECT_EQ(P().watchSettings.beforeSeconds, 5);
    EXPECT_EQ(P().watchSettings.afterSeconds, 60);
    EXPECT_EQ(P().watchSettings.folder, "/tmp/m");
    EXPECT_TRUE(P().watchSettings.notify);
    // Kept for the next run, and read back as they were given.
    ASSERT_EQ(WatchSettingsPath(), config.File("tavrel/watch.conf"));
    const WatchSettings kept = LoadWatchSettings(WatchSettingsPath());
    EXPECT_EQ(kept.conditions, "lost, ch12>200");
    EXPECT_EQ(kept.beforeSeconds, 5);
    EXPECT_EQ(kept.afterSeconds, 60);
    EXPECT_EQ(kept.folder, "/tmp/m");
    EXPECT_TRUE(kept.notify);
    ASSERT_EQ(gui.askedTexts.size(), 4u);
    EXPECT_EQ(gui.askedTexts[1].initial, "30") << "the spans start at 30 s";
    // Asked again, the setting in use comes first; cancelled: nothing asked further, no box.
    for (const char* a : {"lost", "5", "60", "/tmp/m"}) gui.textAnswers.emplace_back(a);
    gui.choiceAnswers = {1};
    ASSERT_TRUE(AskWatchSettings(P()));
    EXPECT_EQ(gui.askedChoices.back().items, (std::vector<std::string>{"Oui", "Non"}));
    EXPECT_FALSE(P().watchSettings.notify);
    EXPECT_FALSE(LoadWatchSettings(WatchSettingsPath()).notify);
    gui.messages.clear();
    EXPECT_FALSE(AskWatchSettings(P()));
    EXPECT_TRUE(gui.messages.empty());
}

TEST_F(WatchCommandTest, AKeptSettingThatDoesNotReadIsTheDefault) {
    {
        std::ofstream out(config.File("kept.conf"));
        out << "conditions=ch0>3\nbefore=-1\nafter=12\nfolder=relative\nnonsense\n";
    }
    const WatchSettings s = LoadWatchSettings(config.File("kept.conf"));
    EXPECT_EQ(s.conditions, "");
    EXPECT_EQ(s.beforeSeconds, 30);
    EXPECT_EQ(s.afterSeconds, 12);
    EXPECT_EQ(s.folder, "");
    ::unlink(config.File("kept.conf").c_str());
}

TEST_F(WatchCommandTest, WithoutAnInterfaceTheWatchIsRefused) {
    HandleIdleCommand(P(), kCmdWatch);
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_TRUE(Files().empty());
}

// Channel 1 above 200 at 2.0 s and 2.25 s (one moment), the line lost from 5 s to 6 s, channel
// 1 again at 7.5 s: three moments, each its span of a second before and after.
std::optional<std::uint8_t> ScriptedLine(int t) {
    if (t > 5000 && t <= 6000) return std::nullopt;
    return static_cast<std::uint8_t>(t == 2000 || t == 2250 || t == 7500 ? 250 : 100);
}

TEST_F(WatchCommandTest, AScriptedLineWritesItsMomentsWithTheirSpansAndEvents) {
    Connect();
    P().events.SetCap(1);  // the capture's own list keeps only its first event
    Watch(10'000, ScriptedLine);
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 3u);
    const std::regex name(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_([a-z0-9-]+)\.tavrel)");
    struct Expected {
        std::int32_t spanMs;  // first to last record
        std::string cause;
        std::vector<K> events;
    };
    // Sorted by name, as the times go: the same second can only be the same moment.
    const Expected expected[] = {
        {2250, "canal1-sup200", {K::Flicker, K::Flicker}},  // each level of one frame
        {1000, "perte-signal", {K::SignalLost}},            // no frame after 5 s within the span
        {2000, "canal1-sup200", {K::Flicker}},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(files[i], m, name)) << files[i];
        EXPECT_EQ(m[1], expected[i].cause) << files[i];
        FrameLog log;
        RecordingInfo info;
        OpenedFile opened;
        ASSERT_TRUE(OpenIntoLog(folder.File(files[i]), log, info, &opened).ok()) << files[i];
        ASSERT_GT(log.Size(), 0u);
        EXPECT_EQ(log.At(0).timeMs, 0) << files[i];
        EXPECT_NEAR(log.At(log.Size() - 1).timeMs, expected[i].spanMs, 25) << files[i];
        std::vector<K> kinds;
        for (const LineEvent& e : opened.events.Events()) kinds.push_back(e.kind);
        EXPECT_EQ(kinds, expected[i].events) << files[i];
    }
    EXPECT_EQ(P().lastWatchMoments.size(), 3u);
    // The list of moments, newest first, opens the one chosen as Ouvrir would.
    gui.choiceAnswers.push_back(0);
    HandleIdleCommand(P(), kCmdWatchMoments);
    ASSERT_EQ(gui.askedChoices.size(), 1u);
    EXPECT_EQ(gui.askedChoices[0].items, (std::vector<std::string>{files[2], files[1], files[0]}));
    EXPECT_NEAR(P().FrameLog.At(P().FrameLog.Size() - 1).timeMs, 2000, 25);
    ASSERT_EQ(P().events.Size(), 1u);
    EXPECT_EQ(P().events.Events()[0].kind, K::Flicker);
    EXPECT_EQ(gui.textHistory[kModeLabel], (std::vector<std::string>{"Surveillance", ""}));
    const auto& health = gui.textHistory[kHealthLabel];
    EXPECT_TRUE(std::any_of(health.begin(), health.end(), [](const std::string& h) {
        return h.find("3 moments") != std::string::npos;
    }));
}

TEST_F(WatchCommandTest, ALongWatchHoldsTheSpanAloneAndTheFolderFullIsSaid) {
    Connect();
    setenv("TAVREL_MOMENTS_LIMIT", "1", 1);  // the first moment takes the budget
    std::size_t most = 0;
    std::size_t mostBytes = 0;
    const auto level = [](int t) {
        return std::optional<std::uint8_t>(t % 60'000 == 30'000 ? 250 : 100);
    };
    int turns = 0;
    Watch(600'000, level, [&] {
        // The moments are written on a thread of their own: all of them, before the last
        // seconds' health lines.
        if (++turns == 590'000 / 5) P().watchRun->Settle();
        most = std::max(most, P().FrameLog.Size());
        mostBytes = std::max(mostBytes, P().FrameLog.BytesHeld());
    });
    // 24,000 frames: three chunks; the span kept, a few seconds, is in the last two.
    EXPECT_GE(P().FrameLog.DroppedRecords(), FrameLog::kChunkRecords);
    EXPECT_LE(most, 2 * FrameLog::kChunkRecords);
    EXPECT_LE(mostBytes, 2 * FrameLog::kChunkBytes + sizeof(FrameSnapshot)) << "and the first";
    EXPECT_EQ(Files().size(), 1u) << "no more once the folder is full";
    const auto& health = gui.textHistory[kHealthLabel];
    const auto said = [&](const std::string& part) {
        return std::any_of(health.begin(), health.end(),
                           [&](const std::string& h) { return h.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(said("10 moments · Surveillance : dossier plein"));
}

// Each moment said by a notification as it begins, when asked, and none when not.
TEST_F(WatchCommandTest, EachMomentIsNotifiedWhenAsked) {
    Connect();
    for (const bool notify : {false, true}) {
        SCOPED_TRACE(notify);
        gui.notifications.clear();
        P().watchSettings.notify = notify;
        Watch(10'000, ScriptedLine);
        if (!notify) {
            EXPECT_TRUE(gui.notifications.empty());
            continue;
        }
        const char* causes[] = {"canal1-sup200", "perte-signal", "canal1-sup200"};
        ASSERT_EQ(gui.notifications.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(gui.notifications[i].title, "Tavrel : surveillance");
            const std::regex text("Moment " + std::to_string(i + 1) + " : " + causes[i] +
                                  R"( à \d\d:\d\d:\d\d)");
            EXPECT_TRUE(std::regex_match(gui.notifications[i].text, text))
                << gui.notifications[i].text;
        }
    }
}

// The widget pulled mid-watch: the watch ends on its own with the moment of the loss written,
// the health line says what it waits for, and the watch starts again the moment the widget is
// back; W meanwhile gives the wait up.
TEST_F(WatchCommandTest, AWidgetPulledMidWatchIsWaitedForAndWatchedAgainOnItsReturn) {
    Connect();
    P().watchSettings = {"lost", 1, 1, folder.path()};
    ticks.Set(0);
    int t = 0;
    bool pulled = false;
    gui.onPoll = [&](test::FakeGui& g) {
        ticks.Set(static_cast<std::uint32_t>(t));
        if (t == 2000 && !pulled) pulled = sim.RemoveDevice(test::kSerial0) == 0;
        if (!pulled && t % 25 == 0) {
            const test::Bytes f = Frame(100);
            sim.Inject(test::kSerial0, f.data(), static_cast<std::uint32_t>(f.size()));
        }
        if (t == 20'000) g.events.push_back(CommandEvent(kCmdWatch));  // never ends: stop
        t += 5;
    };
    HandleIdleCommand(P(), kCmdWatch);
    ASSERT_TRUE(pulled);
    EXPECT_LT(t, 20'000) << "the watch ended when its line went";
    const std::string waiting =
        "En attente de l'interface TAV00001 · la surveillance reprendra à son retour";
    EXPECT_EQ(gui.Text(kHealthLabel), waiting);
    ASSERT_EQ(Files().size(), 1u);
    EXPECT_NE(Files()[0].find("perte-signal"), std::string::npos) << Files()[0];
    ASSERT_GE(gui.watches[kConnectRetryWatch], 0) << "looked for from the idle loop";

    // Still away at the first look; then plugged back: watched again at once.
    HandleIdleControl(P(), kConnectRetryWatch);
    EXPECT_EQ(P().watchRun, nullptr);
    EXPECT_EQ(gui.Text(kHealthLabel), waiting);
    ASSERT_EQ(gui.watches[kDeviceListWatch], DeviceListFd(P().driver));
    bool watched = false;
    gui.onPoll = [&](test::FakeGui& g) {
        if (P().watchRun != nullptr && !watched) g.events.push_back(CommandEvent(kCmdWatch));
        watched = watched || P().watchRun != nullptr;
    };
    sim.AddDevice(test::kSerial0, "DMX USB PRO");
    HandleIdleControl(P(), kDeviceListWatch);
    EXPECT_TRUE(watched);
    EXPECT_FALSE(P().watchResumes);
    EXPECT_EQ(SelectedInterfaceConnected(P()), 1);

    // W while the watch waits for its line gives the wait up, and opens no box.
    P().watchResumes = true;
    P().watchDue = true;
    HandleIdleCommand(P(), kCmdWatch);
    EXPECT_FALSE(P().watchDue);
    EXPECT_TRUE(gui.messages.empty()) << gui.messages[0].text;
}

}  // namespace
}  // namespace tavrel
