// The "Événements" tab on the fake Gui: its rows' texts, the counts and notices, the filters,
// the list grown by what is new, and the picture of the frame intervals.
#include "display/events.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "display/events_timing.h"
#include "tests/support/fake_gui.h"

namespace tavrel {
namespace {

using K = LineEventKind;

TEST(EventTexts, TimesAndRows) {
    struct Case {
        std::int32_t ms;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00:00.000"}, Case{7, "0:00:00.007"},
                          Case{3723456, "1:02:03.456"}, Case{-1500, "-0:00:01.500"},
                          Case{INT_MAX, "596:31:23.647"}, Case{INT_MIN, "-596:31:23.648"}})
        EXPECT_EQ(EventTimeText(c.ms), c.text) << c.ms;
    EXPECT_EQ(EventRow({61001, K::Flicker, 25, 128, 0, 46}),
              "0:01:01.001\tScintillement\t25\t128 → 0, 46 ms");
    EXPECT_EQ(EventRow({5, K::SlotCount, 0, 512, 24, 0}),
              "0:00:00.005\tNombre de canaux\t\t512 → 24")
        << "an event of the line names no channel";
}

class EventsTabTest : public ::testing::Test {
  protected:
    test::FakeGui gui;
    EventsTab tab;
    EventLog log;
    FrameIntervals intervals;
    RecordingMode mode = RecordingMode::Raw;

    void SetUp() override {
        ASSERT_TRUE(gui.OpenWindow({MainWindowId, "Tavrel", 950, 680}));
        ASSERT_TRUE(gui.AddTabPanel(
            {kMainPanel, {MainWindowId, -1, -1, {10, 30, 935, 590}}, {"A", "B", "Univers"}}));
        OpenEventsView(gui, tab);
        Refresh();
    }
    void Refresh() { RefreshEventsView(gui, tab, log, intervals, mode); }
    const std::vector<std::string>& Rows() { return gui.tables[kEventTable]; }
    // The rows' times, which name the events of these tests.
    std::vector<std::string> Times() {
        std::vector<std::string> times;
        for (const std::string& row : Rows()) times.push_back(row.substr(0, row.find('\t')));
        return times;
    }
    void Add(std::int32_t ms, K kind, std::uint16_t channel = 0) {
        log.Add({ms, kind, channel, 1, 2, 3});
    }
};

TEST_F(EventsTabTest, TheTabComesAfterUniversWithItsControls) {
    EXPECT_EQ(gui.controls.at(kMainPanel).tabs,
              (std::vector<std::string>{"A", "B", "Univers", "Événements"}));
    EXPECT_EQ(kEventsTab, 3);
    for (int id : {kEventCountLabelBase, kEventNoticeLabel, kEventTimingLabel, kEventKindList,
                   kEventChannelList, kEventHistogramView, kEventTable})
        EXPECT_EQ(gui.controls.at(id).at.tab, kEventsTab) << id;
    ASSERT_EQ(gui.tableColumns.at(kEventTable).size(), 4u);
    EXPECT_EQ(gui.tableColumns.at(kEventTable)[0].title, "Temps");
    EXPECT_EQ(gui.tableColumns.at(kEventTable)[3].title, "Détail");
    EXPECT_EQ(gui.lists.at(kEventKindList).size(), 1u + kEventKinds);
    EXPECT_EQ(gui.lists.at(kEventKindList)[0], "Tous les types");
    EXPECT_EQ(gui.lists.at(kEventKindList)[7], "Scintillement");
    EXPECT_EQ(gui.lists.at(kEventChannelList),
              (std::vector<std::string>{"Tous les canaux", "La ligne"}));
    EXPECT_EQ(gui.Text(kEventCountLabelBase), "Signal perdu : 0");
    EXPECT_EQ(gui.Text(kEventCountLabelBase + kEventKinds), "Total : 0");

    // A panel the toolkit does not have: no tab, and nothing refreshed.
    test::FakeGui bare;
    EventsTab none;
    OpenEventsView(bare, none);
    EXPECT_FALSE(none.open);
    RefreshEventsView(bare, none, log, intervals, mode);
    EXPECT_TRUE(bare.texts.empty());
}

TEST_F(EventsTabTest, CountsAndWhatTheListLeavesOut) {
    log.SetCap(3);
    for (int i = 0; i < 5; ++i) Add(i * 10, i % 2 ? K::Stall : K::Flicker, 7);
    Add(60, K::SignalLost);
    log.SetCount(K::Dropped, 1234567);
    Refresh();
    EXPECT_EQ(Rows().size(), 3u) << "only what the log kept";
    EXPECT_EQ(gui.Text(kEventCountLabelBase + KindIndex(K::Flicker)), "Scintillement : 3");
    EXPECT_EQ(gui.Text(kEventCountLabelBase + KindIndex(K::Stall)), "Trou dans le signal : 2");
    EXPECT_EQ(gui.Text(kEventCountLabelBase + KindIndex(K::Dropped)),
              "Trames perdues en route : 1 234 567");
    EXPECT_EQ(gui.Text(kEventCountLabelBase + kEventKinds), "Total : 1 234 573");
    EXPECT_EQ(
        gui.Text(kEventNoticeLabel),
        "Au-delà de 3 événements, les suivants sont seulement comptés : 1 234 570 non listés");
    // A label is written only when its text changes.
    const std::size_t writes = gui.textHistory[kEventNoticeLabel].size();
    const std::size_t countWrites = gui.textHistory[kEventCountLabelBase].size();
    Refresh();
    EXPECT_EQ(gui.textHistory[kEventNoticeLabel].size(), writes);
    EXPECT_EQ(gui.textHistory[kEventCountLabelBase].size(), countWrites);
    log.Clear();
    Refresh();
    EXPECT_EQ(gui.Text(kEventNoticeLabel), "");
    EXPECT_TRUE(Rows().empty());
}

TEST_F(EventsTabTest, TheTimingSaysWhatEachModeCanTell) {
    EXPECT_EQ(gui.Text(kEventTimingLabel), "Intervalle entre trames : pas encore deux trames");
    for (int ms : {33, 33, 34, 200}) intervals.Add(ms);
    Refresh();
    EXPECT_EQ(gui.Text(kEventTimingLabel),
              "Intervalle entre trames : min 33 ms · médiane 33 ms · max 200 ms · écart type "
              "72,2 ms (4 intervalles)");
    EXPECT_EQ(
        gui.Text(kEventTimingNoteLabel),
        "Le boîtier ne mesure ni le break ni le mark after break : ils ne sont pas donnés ici");
    // Drawn at once, or during a capture only while the tab is shown.
    const int shows = gui.imageShows[kEventHistogramView];
    intervals.Add(40);
    RefreshEventsView(gui, tab, log, intervals, mode, false);
    EXPECT_EQ(gui.imageShows[kEventHistogramView], shows) << "hidden";
    gui.SelectTab(kMainPanel, kEventsTab);
    RefreshEventsView(gui, tab, log, intervals, mode, false);
    EXPECT_EQ(gui.imageShows[kEventHistogramView], shows + 1);
    intervals.Add(40);
    Refresh();
    EXPECT_EQ(gui.imageShows[kEventHistogramView], shows + 2);
    mode = RecordingMode::ChangeOfState;
    intervals.Clear();
    Refresh();
    EXPECT_EQ(
        gui.Text(kEventTimingLabel).rfind("Les événements du signal et des trames demandent S", 0),
        0u);
    EXPECT_EQ(gui.Text(kEventTimingNoteLabel), "");
    mode = RecordingMode::Unknown;  // a show file read: nothing is known of its timing
    Refresh();
    EXPECT_EQ(gui.Text(kEventTimingLabel), "");
    intervals.Add(1500);
    intervals.Add(1500);
    mode = RecordingMode::Raw;
    Refresh();
    EXPECT_NE(gui.Text(kEventTimingLabel).find("médiane plus de 1000 ms"), std::string::npos);
}

TEST_F(EventsTabTest, FiltersByKindAndChannel) {
    Add(1, K::Flicker, 25);
    Add(2, K::Stall);
    Add(3, K::Flicker, 7);
    Add(4, K::Flicker, 25);
    Add(5, K::SignalLost);
    Refresh();
    EXPECT_EQ(Times().size(), 5u);
    EXPECT_EQ(gui.lists.at(kEventChannelList),
              (std::vector<std::string>{"Tous les canaux", "La ligne", "Canal 7", "Canal 25"}));
    struct Case {
        int kindEntry, channelEntry;
        std::vector<std::string> times;
    };
    const Case cases[] = {
        {1 + KindIndex(K::Flicker), 0, {"0:00:00.001", "0:00:00.003", "0:00:00.004"}},
        {0, 3, {"0:00:00.001", "0:00:00.004"}},
        {1 + KindIndex(K::Flicker), 2, {"0:00:00.003"}},
        {0, 1, {"0:00:00.002", "0:00:00.005"}},
        {1 + KindIndex(K::Stall), 3, {}},
        {0, 0, {"0:00:00.001", "0:00:00.002", "0:00:00.003", "0:00:00.004", "0:00:00.005"}},
    };
    for (const Case& c : cases) {
        gui.ListSelect(kEventKindList, c.kindEntry);
        gui.ListSelect(kEventChannelList, c.channelEntry);
        Refresh();
        EXPECT_EQ(SelectedEvent(gui, tab, log), nullptr) << "a new list has no row chosen";
        EXPECT_EQ(Times(), c.times) << c.kindEntry << " " << c.channelEntry;
    }
    // A channel that gets its first event takes its place in order; the choice stays on its
    // channel though its entry moved.
    gui.ListSelect(kEventChannelList, 3);  // "Canal 25"
    Refresh();
    Add(6, K::Flicker, 9);
    Add(7, K::Flicker, 25);
    Refresh();
    EXPECT_EQ(gui.lists.at(kEventChannelList)[3], "Canal 9");
    EXPECT_EQ(gui.ListSelection(kEventChannelList), 4);
    EXPECT_EQ(Times(), (std::vector<std::string>{"0:00:00.001", "0:00:00.004", "0:00:00.007"}));
    // The row chosen is the event of the log, whatever the filter.
    gui.TableSelect(kEventTable, 2);
    ASSERT_NE(SelectedEvent(gui, tab, log), nullptr);
    EXPECT_EQ(SelectedEvent(gui, tab, log)->timeMs, 7);
}

TEST_F(EventsTabTest, TheListGrowsByWhatIsNewAndStartsAgainWithAnotherRecording) {
    const int clears = gui.tableClears[kEventTable];
    for (int turn = 0; turn < 3; ++turn) {
        Add(turn * 2, K::Stall);
        Add(turn * 2 + 1, K::Flicker, 3);
        const int appends = gui.tableAppends[kEventTable];
        Refresh();
        EXPECT_EQ(gui.tableAppends[kEventTable], appends + 1) << "one call for what is new";
        Refresh();
        EXPECT_EQ(gui.tableAppends[kEventTable], appends + 1) << "nothing new, nothing sent";
    }
    EXPECT_EQ(gui.tableClears[kEventTable], clears) << "never made again while it grows";
    EXPECT_EQ(Rows().size(), 6u);
    EXPECT_EQ(Rows()[5], EventRow(log.Events()[5]));
    // A new recording with fewer events: the list is made again from it.
    log.Clear();
    Add(100, K::SignalLost);
    Refresh();
    EXPECT_EQ(gui.tableClears[kEventTable], clears + 1);
    EXPECT_EQ(Times(), std::vector<std::string>{"0:00:00.100"});
    EXPECT_EQ(gui.lists.at(kEventChannelList),
              (std::vector<std::string>{"Tous les canaux", "La ligne"}));
    // One with more: made again when asked.
    for (int i = 0; i < 4; ++i) Add(200 + i, K::Damaged);
    ListEventsAgain(gui, tab, log);
    EXPECT_EQ(Rows().size(), 5u);
}

// Two lines' events: merged in time order, each row naming its line, the counts summed and the
// notice giving each line's own; a row found during S before rows already listed is sorted in
// once the capture is over, and the row chosen leads to its line.
TEST_F(EventsTabTest, SeveralLinesAreMergedInTimeOrderEachRowNamingItsLine) {
    EventLog second;
    const EventLog* const logs[] = {&log, &second};
    const auto refresh = [&](bool live) {
        RefreshEventsView(gui, tab, logs, intervals, mode, !live);
    };
    Add(100, K::Stall);
    Add(300, K::Flicker, 3);
    second.Add({200, K::Flicker, 3, 1, 2, 3});
    second.Add({200, K::Stall, 0, 1, 2, 3});
    refresh(false);
    EXPECT_EQ(Times(), (std::vector<std::string>{"0:00:00.100", "0:00:00.200", "0:00:00.200",
                                                 "0:00:00.300"}));
    EXPECT_EQ(Rows()[1],
              "0:00:00.200\tScintillement\t3\tLigne 2 · " + EventDetail(second.Events()[0]))
        << "a line's events of one time keep their order";
    EXPECT_EQ(Rows()[0], std::string("0:00:00.100\t") + EventKindCaption(K::Stall) +
                             "\t\tLigne 1 · 2 ms au lieu de 1 ms");
    EXPECT_EQ(gui.texts.at(kEventCountLabelBase + kEventKinds), "Total : 4");
    EXPECT_EQ(gui.texts.at(kEventNoticeLabel), "Ligne 1 : 2 événements · Ligne 2 : 2 événements");
    EXPECT_EQ(gui.lists.at(kEventChannelList),
              (std::vector<std::string>{"Tous les canaux", "La ligne", "Canal 3"}));
    gui.TableSelect(kEventTable, 2);
    const ChosenEvent chosen = SelectedLineEvent(gui, tab, logs);
    ASSERT_NE(chosen.event, nullptr);
    EXPECT_EQ(chosen.line, 1u);
    EXPECT_EQ(chosen.event, &second.Events()[1]);
    // During S line 2 finds an event older than line 1's last row: appended, then sorted in.
    second.Add({250, K::Damaged, 0, 1, 2, 3});
    const int clears = gui.tableClears[kEventTable];
    refresh(true);
    EXPECT_EQ(gui.tableClears[kEventTable], clears) << "never made again while S runs";
    EXPECT_EQ(Times().back(), "0:00:00.250");
    refresh(false);
    EXPECT_EQ(Times(), (std::vector<std::string>{"0:00:00.100", "0:00:00.200", "0:00:00.200",
                                                 "0:00:00.250", "0:00:00.300"}));
    // Back to one line: the rows as they always were.
    RefreshEventsView(gui, tab, log, intervals, mode);
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{EventRow(log.Events()[0]), EventRow(log.Events()[1])}));
    EXPECT_EQ(gui.texts.at(kEventNoticeLabel), "");
}

TEST(IntervalHistogram, RangeAndBars) {
    struct Case {
        int maxMs;
        int range;
    };
    for (const Case& c : {Case{23, 50}, Case{50, 50}, Case{51, 100}, Case{201, 250},
                          Case{999, 1000}, Case{5000, 1000}}) {
        FrameIntervals v;
        v.Add(c.maxMs);
        EXPECT_EQ(HistogramRangeMs(v), c.range) << c.maxMs;
    }
    test::FakeGui gui;
    FrameIntervals v;
    for (int i = 0; i < 30000; ++i) v.Add(33);
    v.Add(200);                                // one stutter among thirty thousand frames
    for (int i = 0; i < 300; ++i) v.Add(150);  // and a hundredth of them late
    Image image;
    DrawIntervalHistogram(gui, image, v);
    ASSERT_EQ(image.Width(), kEventHistogramWidth);
    const Rect plot = HistogramPlot();
    const auto column = [&](int ms) { return plot.x + ms * (plot.w - 1) / HistogramRangeMs(v); };
    const auto height = [&](int x, Rgb colour = kHistogramBar) {
        int h = 0;
        for (int y = plot.y; y < plot.y + plot.h; ++y) h += image.At(x, y) == colour.Pixel();
        return h;
    };
    EXPECT_GE(height(column(200)), 2) << "the stutter stands out";
    EXPECT_EQ(height(column(100)), 0);
    // The median's column, in its colour: most of the height for thirty thousand frames.
    EXPECT_GT(height(column(33), kHistogramMedian), plot.h * 3 / 4);
    EXPECT_LT(height(column(200)), plot.h / 4) << "one frame, on a log scale";
    EXPECT_GT(height(column(150)), plot.h / 3) << "a hundredth of the frames, on a log scale";
}

}  // namespace
}  // namespace tavrel
