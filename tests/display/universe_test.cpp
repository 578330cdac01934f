// The universe overview: levels, minimum and maximum per channel from frames and from change
// messages, the mark of a channel that moved in the last second, and the cells' pixels.
#include "display/universe.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/commands.h"
#include "display/main_window.h"
#include "tests/support/fake_gui.h"

namespace tavrel {
namespace {

using Slots = std::vector<std::uint8_t>;

// A frame of `channels` channels at `level`, start code 0.
Slots Frame(std::size_t channels, std::uint8_t level) {
    Slots s(channels + 1, level);
    s[0] = 0;
    return s;
}

TEST(UniverseCells, FramesGiveLevelRangeAndMoves) {
    Universe u;
    NoteUniverseFrame(u, Frame(512, 100), 0);
    EXPECT_EQ(u.level[1], 100);
    EXPECT_EQ(u.low[512], 100);
    EXPECT_EQ(u.high[512], 100);
    EXPECT_FALSE(MovedRecently(u, 1, 0)) << "a first level is no move";

    Slots frame = Frame(512, 100);
    frame[7] = 30;
    frame[512] = 250;
    NoteUniverseFrame(u, frame, 2000);
    NoteUniverseFrame(u, Frame(24, 60), 2500);  // a short frame: channels past 24 keep theirs
    EXPECT_EQ(u.level[7], 60);
    EXPECT_EQ(u.low[7], 30);
    EXPECT_EQ(u.high[7], 100);
    EXPECT_EQ(u.level[512], 250);
    EXPECT_EQ(u.low[512], 100);
    EXPECT_EQ(u.high[512], 250);
    EXPECT_EQ(u.level[25], 100);
    EXPECT_TRUE(MovedRecently(u, 512, 2999));
    EXPECT_FALSE(MovedRecently(u, 512, 3000)) << "a second later";
    EXPECT_TRUE(MovedRecently(u, 1, 3000)) << "moved again at 2500";
    EXPECT_FALSE(MovedRecently(u, 25, 2500));

    // Longer than a universe: nothing past channel 512 is touched.
    NoteUniverseFrame(u, Slots(600, 1), 4000);
    EXPECT_EQ(u.level[512], 1);

    ResetUniverse(u);
    EXPECT_EQ(u.seen[7], 0);
    EXPECT_FALSE(MovedRecently(u, 7, 4000));
}

TEST(UniverseCells, ChangesAreMovesFromTheLevelKnown) {
    Universe u;
    NoteUniverseChange(u, 5, 0, 100);  // the level already assumed: no move
    EXPECT_FALSE(MovedRecently(u, 5, 100));
    EXPECT_EQ(u.seen[5], 1);
    NoteUniverseChange(u, 6, 200, 100);
    EXPECT_TRUE(MovedRecently(u, 6, 100));
    EXPECT_EQ(u.low[6], 200) << "the range is of levels received";
    NoteUniverseChange(u, 6, 20, 200);
    EXPECT_EQ(u.low[6], 20);
    EXPECT_EQ(u.high[6], 200);
    for (int outside : {0, -1, 513, 2079}) NoteUniverseChange(u, outside, 9, 300);
    EXPECT_EQ(u.level[0], 0);
}

class UniverseViewTest : public ::testing::Test {
  protected:
    test::FakeGui gui;
    View v{gui};
    void SetUp() override {
        v.barWidth = 19;
        v.rowHeight = 260;
        OpenMainWindow(v, CommandShortcuts());
    }
    const Image& Shown() { return gui.shownImages.at(kUniverseView); }
    // The pixel at a cell's spot: (dx, dy) from its top-left corner.
    std::uint32_t At(int channel, int dx, int dy) {
        const Rect r = UniverseCellRect(channel);
        return Shown().At(r.x + dx, r.y + dy);
    }
};

TEST_F(UniverseViewTest, CellsShowShadeRangeAndMark) {
    ASSERT_EQ(gui.imageShows[kUniverseView], 1) << "shown once when built";
    const Rect last = UniverseCellRect(512);
    EXPECT_LE(last.x + last.w, Shown().Width());
    EXPECT_LE(last.y + last.h, Shown().Height());
    EXPECT_EQ(UniverseCellRect(33).x, UniverseCellRect(1).x) << "32 channels a row";

    Slots frame = Frame(512, 0);
    frame[1] = 255;
    frame[2] = 128;
    NoteUniverseFrame(v.universe, frame, 0);
    frame[2] = 64;
    NoteUniverseFrame(v.universe, frame, 500);
    ASSERT_TRUE(DrawUniverse(gui, v.universe, 600));
    EXPECT_EQ(At(1, 5, 10), (Rgb{255, 255, 255}.Pixel())) << "shade of 255";
    EXPECT_EQ(At(2, 5, 10), (Rgb{64, 64, 64}.Pixel()));
    EXPECT_EQ(At(3, 5, 10), kBlack.Pixel());
    // Edges: channel 2 moved at 500, channel 1 did not.
    EXPECT_EQ(At(2, 0, 0), kUniverseMoved.Pixel());
    EXPECT_EQ(At(1, 0, 0), kUniverseEdge.Pixel());
    // Channel 2's strip, 20 rows from 255 (top) to 0: the range 64..128, the level at 64.
    const int strip = kUniverseCell - 2 - 2;  // a column inside the strip
    const auto row = [](int level) { return 2 + 19 - level * 19 / 255; };
    EXPECT_EQ(At(2, strip, row(128)), kUniverseRange.Pixel());
    EXPECT_EQ(At(2, strip, row(96)), kUniverseRange.Pixel());
    EXPECT_EQ(At(2, strip, row(64)), kWhite.Pixel());
    EXPECT_EQ(At(2, strip, row(160)), kBlack.Pixel());
    EXPECT_EQ(At(2, strip, row(32)), kBlack.Pixel());

    const int shows = gui.imageShows[kUniverseView];
    EXPECT_FALSE(DrawUniverse(gui, v.universe, 700)) << "nothing changed: not shown again";
    EXPECT_EQ(gui.imageShows[kUniverseView], shows);
    EXPECT_TRUE(DrawUniverse(gui, v.universe, 1500)) << "the mark has aged";
    EXPECT_EQ(At(2, 0, 0), kUniverseEdge.Pixel());
}

}  // namespace
}  // namespace tavrel
