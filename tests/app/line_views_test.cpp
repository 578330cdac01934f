// The views of a recording of several lines in the program: nothing of them with one line, the
// selectors and the "Comparer" tab once there are two, the graph laying lines over each other
// with their legend, the overview and the comparison following the lines chosen.
#include "display/line_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/graph_command.h"
#include "app/program.h"
#include "app/windows.h"
#include "display/graph.h"
#include "display/graph_scale.h"
#include "platform/vocabulary.h"
#include "tests/support/fake_gui.h"

namespace tavrel {
namespace {

class LineViewsTest : public ::testing::Test {
  protected:
    test::FakeGui gui;
    ManualTickCounter ticks;
    Program p{gui, ticks};

    void SetUp() override {
        p.barWidth = 19;
        p.rowHeight = 260;
        ASSERT_EQ(OpenMainWindow(p), 1);
    }
    // Frames every 25 ms for 10 s, channel 1 at `level` (and 2 fading), `delayMs` late.
    static void Show(FrameLog& log, std::uint8_t level, std::int32_t delayMs) {
        for (std::int32_t i = 0; i < 400; ++i) {
            FrameSnapshot* s = log.AppendSnapshot();
            s->timeMs = i * 25 + delayMs;
            s->slotCount = 3;
            s->levels[1] = level;
            s->levels[2] = static_cast<std::uint8_t>(i);
        }
    }
    RecordedLine& AddLine(std::uint8_t level, std::int32_t delayMs) {
        RecordedLine* line = p.lines.Add();
        EXPECT_NE(line, nullptr);
        Show(line->log, level, delayMs);
        return *line;
    }
    const std::vector<std::string>& Tabs() { return gui.controls.at(kMainPanel).tabs; }
    void Choose(int list, int entry) {
        gui.ListSelect(list, entry);
        ASSERT_TRUE(EventsControl(p, list));  // as the idle loop passes a control on
    }
    // Pixels of `colour` in the plot's row of `level`.
    int RowPixels(std::uint8_t level, Rgb colour) {
        const GraphScale scale(p.graphTimeStart, p.graphTimeEnd, p.graphLevelMin, p.graphLevelMax);
        const Image& image = gui.shownImages.at(kGraphView);
        const auto y = static_cast<int>(scale.Y(level));
        int n = 0;
        for (int x = kGraphOriginX + 1; x < image.Width(); ++x)
            n += image.At(x, y) == colour.Pixel();
        return n;
    }
    void Graph(int channel) {
        p.entryText = std::to_string(channel);
        GraphCommand(p, kCmdGraph);
    }
};

TEST_F(LineViewsTest, OneLineShowsNoSelectorAndNoTabMore) {
    Show(p.FrameLog, 100, 0);
    const std::vector<std::string> tabs = Tabs();
    ShowEventsAgain(p);
    RefreshEventsTab(p);
    EXPECT_EQ(Tabs(), tabs);
    for (int id : {kGraphLineList, kGraphOverlayListBase, kUniverseLineList, kCompareFirstList})
        EXPECT_FALSE(gui.controls.contains(id)) << id;
    EXPECT_FALSE(EventsControl(p, kGraphLineList));
}

TEST_F(LineViewsTest, TwoLinesBringTheSelectorsNamedAfterTheirSourcesAndTheComparison) {
    Show(p.FrameLog, 100, 0);
    p.recording.widgetDescription = "DMX USB PRO";
    p.recording.widgetSerial = "EN123456";
    AddLine(100, 23).info.universe = 3;
    RefreshEventsTab(p);  // as a capture's end does
    EXPECT_EQ(Tabs().back(), "Comparer");
    EXPECT_EQ(static_cast<int>(Tabs().size()) - 1, kCompareTab);
    const std::vector<std::string> names{"Ligne 1 · DMX USB PRO EN123456", "Ligne 2 · univers 3"};
    for (int id : {kGraphLineList, kUniverseLineList, kCompareFirstList, kCompareSecondList})
        EXPECT_EQ(gui.lists.at(id), names) << id;
    EXPECT_EQ(gui.lists.at(kGraphOverlayListBase).front(), "—");
    EXPECT_EQ(gui.ListSelection(kGraphLineList), 0);
    EXPECT_EQ(gui.ListSelection(kGraphOverlayListBase), 0);
    EXPECT_EQ(gui.ListSelection(kCompareSecondList), 1);
    EXPECT_EQ(gui.texts.at(kCompareSummaryLabel),
              "Ligne 2 suit la ligne 1 de 23 ms (max 23) · aucun canal ne diffère");
}

TEST_F(LineViewsTest, TheGraphLaysTheChosenLinesOverTheFirstInTheirColours) {
    Show(p.FrameLog, 100, 0);
    AddLine(150, 0);
    AddLine(200, 0);
    RefreshEventsTab(p);
    Graph(1);
    EXPECT_GT(RowPixels(100, kGraphLineColours[0]), 700);
    EXPECT_EQ(RowPixels(150, kGraphLineColours[1]), 0);
    Choose(kGraphOverlayListBase, 3);  // line 3 over line 1
    EXPECT_GT(RowPixels(100, kGraphLineColours[0]), 700);
    EXPECT_GT(RowPixels(200, kGraphLineColours[1]), 700);
    Choose(kGraphOverlayListBase + 1, 2);  // and line 2
    EXPECT_GT(RowPixels(150, kGraphLineColours[2]), 700);
    // The legend: a swatch of each colour in the strip above the plot.
    const Image& image = gui.shownImages.at(kGraphView);
    for (Rgb colour : {kGraphLineColours[0], kGraphLineColours[1], kGraphLineColours[2]}) {
        int swatch = 0;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < image.Width(); ++x) swatch += image.At(x, y) == colour.Pixel();
        EXPECT_GE(swatch, 14 * 3);
    }
    Choose(kGraphLineList, 1);  // line 2 shown first, in the first colour
    EXPECT_GT(RowPixels(150, kGraphLineColours[0]), 700);
    EXPECT_EQ(RowPixels(100, kGraphLineColours[0]), 0);
    Choose(kGraphOverlayListBase, 0);  // "—": line 3 no more
    EXPECT_EQ(RowPixels(200, kGraphLineColours[1]), 0);
}

TEST_F(LineViewsTest, LinesGoneFromTheRecordingAreNeitherDrawnNorRead) {
    Show(p.FrameLog, 100, 0);
    AddLine(150, 0);
    RefreshEventsTab(p);
    Graph(1);
    Choose(kGraphOverlayListBase, 2);
    Choose(kUniverseLineList, 1);
    p.lines.DropMore();  // a recording of one line replaces it
    RedrawLinesGraph(p, p.lines, true);
    EXPECT_EQ(RowPixels(150, kGraphLineColours[1]), 0);
    EXPECT_GT(RowPixels(100, kGraphLineColours[0]), 700);
    // A selector still listing the line that went: the choice is not taken.
    gui.ListSelect(kUniverseLineList, 1);
    EventsControl(p, kUniverseLineList);
    EXPECT_EQ(p.lineViews.universeLine, 0u);
    EXPECT_EQ(p.universe.level[1], 100);
    EXPECT_EQ(gui.lists.at(kUniverseLineList).size(), 1u);
    EXPECT_EQ(gui.ListSelection(kGraphOverlayListBase), 0);
}

// An event chosen on "Événements" is graphed on its own line, around its time within that
// line's records; choosing one of line 1 again brings line 1 back.
TEST_F(LineViewsTest, ChoosingAnEventGraphsItsLineAtItsTime) {
    Show(p.FrameLog, 100, 0);                                                       // 0 to 9 975 ms
    AddLine(150, 5000).events.Add({14000, LineEventKind::Flicker, 1, 150, 0, 23});  // to 14 975
    p.events.Add({3000, LineEventKind::Flicker, 2, 100, 0, 23});
    ShowEventsAgain(p);
    struct Case {
        int row;
        int line;
        std::vector<std::int32_t> window;  // channel, start, end
        std::uint8_t level;                // of channel 1 on the line graphed
    };
    for (const Case& c : {Case{1, 1, {1, 12000, 14975}, 150}, Case{0, 0, {2, 1000, 5000}, 0}}) {
        gui.TableSelect(kEventTable, c.row);
        ASSERT_TRUE(EventsControl(p, kEventTable));  // a double click
        EXPECT_EQ(gui.selectedTab.at(kMainPanel), kGraphTab);
        EXPECT_EQ(p.lineViews.graphLines[0], c.line) << c.row;
        EXPECT_EQ(gui.ListSelection(kGraphLineList), c.line) << c.row;
        EXPECT_EQ((std::vector<std::int32_t>{p.graphChannel, p.graphTimeStart, p.graphTimeEnd}),
                  c.window)
            << c.row;
    }
    gui.TableSelect(kEventTable, 1);
    EventsControl(p, kEventTable);
    EXPECT_GT(RowPixels(150, kGraphLineColours[0]), 700) << "line 2's curve in the first colour";
    EXPECT_EQ(RowPixels(100, kGraphLineColours[0]), 0);
}

TEST_F(LineViewsTest, TheOverviewAndTheComparisonFollowTheLinesChosen) {
    Show(p.FrameLog, 100, 0);
    AddLine(150, 0);
    AddLine(100, 40);
    RefreshEventsTab(p);
    EXPECT_EQ(gui.texts.at(kCompareSummaryLabel).rfind("Ligne 2 suit la ligne 1 de 0 ms", 0), 0u);
    // Channel 1 at 150 all along against 100: one spell from the start.
    ASSERT_EQ(gui.tables.at(kCompareChannelTable).size(), 1u);
    EXPECT_EQ(gui.tables.at(kCompareChannelTable)[0].substr(0, 7), "1\t1\t50\t");
    Choose(kUniverseLineList, 1);
    EXPECT_EQ(p.universe.level[1], 150);
    Choose(kCompareSecondList, 2);
    EXPECT_EQ(gui.texts.at(kCompareSummaryLabel),
              "Ligne 3 suit la ligne 1 de 40 ms (max 40) · aucun canal ne diffère");
    EXPECT_TRUE(gui.tables.at(kCompareChannelTable).empty());
    Choose(kCompareFirstList, 2);
    EXPECT_EQ(gui.texts.at(kCompareSummaryLabel), "Choisir deux lignes différentes");
    // A new recording shows its first line again on the overview.
    ShowEventsAgain(p);
    EXPECT_EQ(gui.ListSelection(kUniverseLineList), 0);
}

}  // namespace
}  // namespace tavrel
