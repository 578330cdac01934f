// The graph commands A, D, F, H and B: what each accepts, stores, clears, draws and shows.
#include "app/graph_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "app/commands.h"
#include "app/program.h"
#include "platform/vocabulary.h"
#include "tests/support/fake_gui.h"

namespace tavrel {
namespace {

// Runs the graph commands on a program with a fake window and reads back the stored window, the
// entry text, the tab and the picture. Record fills the log, Command sets the entry and calls
// GraphCommand, and Shown, ShownImage and ShownBlack look at what reached the graph view. Stored
// bounds carry over from one command to the next within a test, so the order of the commands
// matters. The last test calls DrawChannelGraph directly and reads the program's own image, with
// windows that no command has checked.
class GraphCommandTest : public ::testing::Test {
  protected:
    test::FakeGui gui;
    ManualTickCounter ticks;
    Program p{gui, ticks};

    void SetUp() override { gui.selectedTab[kMainPanel] = kBankTab; }

    // Sets only the time and the level of channel 1; the other fields stay as AppendSnapshot left
    // them.
    void Record(std::int32_t timeMs, std::uint8_t level) {
        FrameSnapshot* s = p.FrameLog.AppendSnapshot();
        s->timeMs = timeMs;
        s->levels[1] = level;
    }
    // Sets the entry anew for each command, because an accepted command clears it and a refused
    // one leaves it in place.
    void Command(int command, const std::string& entry) {
        p.entryText = entry;
        GraphCommand(p, command);
    }
    bool Shown() const { return gui.shownImages.contains(kGraphView); }
    // at() throws when no picture is there, so a missing picture fails the test instead of passing
    // for a black one.
    const Image& ShownImage() const { return gui.shownImages.at(kGraphView); }
    bool ShownBlack() const {
        const Image& image = ShownImage();
        // A picture of the wrong size counts as not black.
        if (image.Width() != kGraphWidth || image.Height() != kGraphHeight) return false;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                if (image.At(x, y) != kBlack.Pixel()) return false;
        return true;
    }
    int Tab() const { return gui.selectedTab.at(kMainPanel); }
};

struct WindowCase {
    const char* what;
    int command;
    const char* entry;
    bool accepted;
};

TEST_F(GraphCommandTest, WindowCommandsAcceptOnlyValuesThatKeepTheWindowOpen) {
    // Each bound must stay strictly on its own side of the other: with times 100..200 D takes 199
    // but not 200, and with levels 10..20 B takes 19 but not 20.
    const WindowCase cases[] = {
        {"D at the end", kCmdTimeStart, "200", false},
        {"D below the end", kCmdTimeStart, "199", true},
        {"F at the start", kCmdTimeEnd, "100", false},
        {"F past the start", kCmdTimeEnd, "101", true},
        {"H at the minimum", kCmdLevelMax, "10", false},
        {"H above it", kCmdLevelMax, "11", true},
        {"B at the maximum", kCmdLevelMin, "20", false},
        {"B below it", kCmdLevelMin, "19", true},
        {"B wrapping to -1", kCmdLevelMin, "4294967295", true},
    };
    for (const WindowCase& c : cases) {
        // Without this reset the picture and tab of the case before would pass for those of this
        // one.
        gui.shownImages.clear();
        gui.selectedTab[kMainPanel] = kBankTab;
        p.graphTimeStart = 100;
        p.graphTimeEnd = 200;
        p.graphLevelMin = 10;
        p.graphLevelMax = 20;
        p.FrameLog.ClearLog();
        Record(100, 10);
        Record(200, 20);
        // The order has to follow the command ids, because the difference of the ids indexes these
        // arrays: F gives 1, the end time, and H gives 2, the maximum level.
        const std::int32_t before[] = {p.graphTimeStart, p.graphTimeEnd, p.graphLevelMax,
                                       p.graphLevelMin};
        Command(c.command, c.entry);
        const std::int32_t after[] = {p.graphTimeStart, p.graphTimeEnd, p.graphLevelMax,
                                      p.graphLevelMin};
        const int changed = c.command - kCmdTimeStart;  // D, F, H, B in CommandId order
        for (int v = 0; v < 4; ++v) {
            // Only the variable of an accepted command may change. The value comes from EntryValue
            // itself, so this checks where it is stored, not how the text is read.
            std::int32_t want = v == changed && c.accepted ? EntryValue(c.entry) : before[v];
            EXPECT_EQ(after[v], want) << c.what << ", variable " << v;
        }
        // A refused command brings up the graph tab too; it differs by the entry it leaves
        // standing and by showing no picture.
        EXPECT_EQ(Tab(), kGraphTab) << c.what;
        EXPECT_EQ(p.entryText, c.accepted ? "" : c.entry) << c.what;
        EXPECT_EQ(Shown(), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_FALSE(ShownBlack()) << c.what;
        }
    }
    EXPECT_TRUE(gui.textHistory[kEntryLabel].empty());  // the entry label is never refreshed
}

TEST_F(GraphCommandTest, ShortLogsGiveBlackForEveryCommand) {
    for (int records = 0; records < 2; ++records) {
        p.FrameLog.ClearLog();
        if (records == 1) Record(500, 255);
        p.graphTimeStart = 10;
        p.graphTimeEnd = 20;
        // A runs first and stores channel 1, so the commands after it have a channel to draw. Each
        // entry keeps the window open, for instance 5 below the end of 20.
        const std::pair<int, const char*> commands[] = {{kCmdGraph, "1"},
                                                        {kCmdTimeStart, "5"},
                                                        {kCmdTimeEnd, "30"},
                                                        {kCmdLevelMax, "300"},
                                                        {kCmdLevelMin, "1"}};
        for (const auto& [command, entry] : commands) {
            gui.shownImages.clear();
            Command(command, entry);
            ASSERT_TRUE(Shown()) << records << " record(s), command " << command;
            EXPECT_TRUE(ShownBlack()) << records << " record(s), command " << command;
            if (command == kCmdGraph) {  // no window is taken from fewer than two records
                EXPECT_EQ(p.graphTimeStart, 10);
                EXPECT_EQ(p.graphTimeEnd, 20);
            }
        }
    }
}

TEST_F(GraphCommandTest, EqualTimesGiveAnEmptyWindowUntilFOpensIt) {
    // The levels are 0, 100 and 200 at one time, so in an open window the curve is a single
    // vertical line.
    for (int i = 0; i < 3; ++i) Record(400, static_cast<std::uint8_t>(100 * i));
    Command(kCmdGraph, "1");
    EXPECT_EQ(p.graphChannel, 1);
    EXPECT_EQ(p.graphTimeStart, 400);
    EXPECT_EQ(p.graphTimeEnd, 400);
    EXPECT_TRUE(ShownBlack());
    // In 400..900 the records lie on the left edge, x = 30, and level 100 of 0..255 lies 100 / 255
    // * 490 = 192 pixels above the time axis.
    Command(kCmdTimeEnd, "900");
    EXPECT_EQ(p.graphTimeEnd, 900);
    EXPECT_EQ(ShownImage().At(100, 520), kWhite.Pixel());       // the time axis
    EXPECT_EQ(ShownImage().At(30, 520 - 192), kGreen.Pixel());  // level 100 at t = 400
}

TEST_F(GraphCommandTest, DIsRefusedBeforeTheFirstAOrF) {
    // Both ends of the window are still 0 although the log has records, so no entry of 0 or more
    // is below the end.
    Record(0, 0);
    Record(1000, 0);
    for (const char* entry : {"", "0", "5"}) {
        Command(kCmdTimeStart, entry);
        EXPECT_EQ(p.graphTimeStart, 0);
        EXPECT_EQ(p.entryText, entry);
        EXPECT_EQ(Tab(), kGraphTab);
    }
    EXPECT_FALSE(Shown());
}

TEST_F(GraphCommandTest, WithoutAChannelTheWindowIsStoredButNotDrawn) {
    Record(0, 0);
    Record(1000, 255);
    Command(kCmdGraph, "");
    EXPECT_EQ(p.graphChannel, 0);
    EXPECT_EQ(p.entryText, "");
    // The entry wraps at 2^32: 4294967286 - 4294967296 = -10.
    Command(kCmdTimeStart, "4294967286");  // -10, below the end of 0
    Command(kCmdTimeEnd, "800");
    Command(kCmdLevelMax, "300");
    Command(kCmdLevelMin, "2");
    EXPECT_EQ(p.graphTimeStart, -10);
    EXPECT_EQ(p.graphTimeEnd, 800);
    EXPECT_EQ(p.graphLevelMax, 300);
    EXPECT_EQ(p.graphLevelMin, 2);
    EXPECT_EQ(p.entryText, "");
    EXPECT_FALSE(Shown());
    // 513 is stored like any number but gives no picture; 512 is the last channel that does.
    Command(kCmdGraph, "513");
    EXPECT_EQ(p.graphChannel, 513);
    EXPECT_FALSE(Shown());
    Command(kCmdGraph, "512");
    EXPECT_TRUE(Shown());
    // A takes the window from the log again, replacing the -10 and 800 set by hand.
    EXPECT_EQ(p.graphTimeStart, 0);
    EXPECT_EQ(p.graphTimeEnd, 1000);
}

TEST_F(GraphCommandTest, HWithAThousandSqueezesTheLevels) {
    Record(0, 255);
    Record(1000, 255);
    Command(kCmdGraph, "1");
    // Halfway through the window x is 30 + 420 = 450, and level 255 of 255 lies 490 above the
    // axis, at y = 30.
    EXPECT_EQ(ShownImage().At(450, 30), kGreen.Pixel());
    Command(kCmdLevelMax, "1000");
    EXPECT_EQ(p.graphLevelMax, 1000);
    // 255 / 1000 * 490 = 124.95, rounded to 125, and 520 - 125 = 395.
    EXPECT_EQ(ShownImage().At(450, 395), kGreen.Pixel());
    EXPECT_NE(ShownImage().At(450, 30), kGreen.Pixel());
}

TEST_F(GraphCommandTest, TheLevelWindowSurvivesANewRecording) {
    Record(0, 0);
    Record(1000, 0);
    Command(kCmdGraph, "1");
    Command(kCmdLevelMax, "100");
    Command(kCmdLevelMin, "50");
    p.FrameLog.ClearLog();
    Record(5000, 75);
    Record(9000, 75);
    // 500 is accepted because it is compared with the stored end of 1000, not with the new records
    // at 5000 and 9000.
    Command(kCmdTimeStart, "500");  // still the old time window until the next A
    EXPECT_EQ(p.graphTimeStart, 500);
    EXPECT_EQ(p.graphTimeEnd, 1000);
    Command(kCmdGraph, "1");
    EXPECT_EQ(p.graphTimeStart, 5000);
    EXPECT_EQ(p.graphTimeEnd, 9000);
    EXPECT_EQ(p.graphLevelMin, 50);
    EXPECT_EQ(p.graphLevelMax, 100);
    // 25 / 50 * 490 = 245, so the picture uses the kept level window.
    EXPECT_EQ(ShownImage().At(450, 520 - 245), kGreen.Pixel());  // 75 in 50..100
}

TEST_F(GraphCommandTest, ExtremeWindowsDrawWithoutFault) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    Record(kMin, 0);
    Record(0, 255);
    Record(kMax, 0);
    // The widest window spans 2^32 - 1, which no 32-bit signed difference can hold; the others are
    // one unit wide, which throws most points far off the image.
    const std::int32_t windows[][4] = {{kMin, kMax, kMin, kMax},
                                       {0, 1, 0, 1},
                                       {kMax - 1, kMax, kMin, kMin + 1},
                                       {kMin, kMin + 1, 254, 255}};
    for (const auto& w : windows) {
        p.graphTimeStart = w[0];
        p.graphTimeEnd = w[1];
        p.graphLevelMin = w[2];
        p.graphLevelMax = w[3];
        DrawChannelGraph(p, 1, false);
        // This pixel is on the level axis, so white shows that the frame was drawn and that the
        // curve did not run over it.
        EXPECT_EQ(p.GraphImage.At(30, 500), kWhite.Pixel());
    }
    // Channels that are no slot of a record: nothing to read, a black picture.
    for (std::int32_t channel : {-1, 513, kMax}) {
        // The true asks for the window to be taken from the log, so the black does not come from
        // the narrow window left by the loop above.
        DrawChannelGraph(p, channel, true);
        EXPECT_EQ(p.GraphImage.At(30, 500), kBlack.Pixel()) << channel;
    }
}

}  // namespace
}  // namespace tavrel
