// The channel graph as drawn: frame, labels and their places, the points of the curve, and
// what is drawn where points leave the window.
#include "display/graph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/graph_command.h"
#include "app/program.h"
#include "display/graph_scale.h"
#include "display/raster.h"
#include "platform/vocabulary.h"
#include "tests/support/fake_gui.h"

namespace tavrel {
namespace {

struct TextCall {
    int x, y;
    std::string text;
    Rgb front, back;
};

// Records every text; can paint the text boxes in a colour of their own to show where they land.
class RecordingGui : public test::FakeGui {
  public:
    std::vector<TextCall> drawn;
    std::optional<Rgb> boxColour;
    bool refuseText = false;
    bool DrawText(Image& image, int x, int y, const std::string& text, Rgb front,
                  Rgb back) override {
        if (refuseText) return false;
        drawn.push_back({x, y, text, front, back});
        return FakeGui::DrawText(image, x, y, text, front, boxColour.value_or(back));
    }
};

const std::uint32_t kWhitePixel = kWhite.Pixel();
const std::uint32_t kGreenPixel = kGreen.Pixel();
const std::uint32_t kBlackPixel = kBlack.Pixel();

class GraphTest : public ::testing::Test {
  protected:
    RecordingGui gui;
    ManualTickCounter ticks;
    Program p{gui, ticks};

    void Record(std::int32_t timeMs, std::uint8_t level, int channel = 1) {
        FrameSnapshot* s = p.FrameLog.AppendSnapshot();
        s->timeMs = timeMs;
        s->levels[static_cast<std::size_t>(channel)] = level;
    }
    std::uint32_t Px(int x, int y) const { return p.GraphImage.At(x, y); }
};

// The white frame alone: axes without their end points, ticks without theirs.
tavrel::Image FrameOnly() {
    tavrel::Image image(kGraphWidth, kGraphHeight);
    for (int x = 30; x < 870; ++x) image.Set(x, 520, kWhitePixel);
    for (int y = 520; y > 30; --y) image.Set(30, y, kWhitePixel);
    for (int i = 0; i <= 12; ++i) {
        for (int y = 520; y < 530; ++y) image.Set(30 + 70 * i, y, kWhitePixel);
        for (int x = 30; x > 20; --x) image.Set(x, 520 - 41 * i, kWhitePixel);
    }
    return image;
}

TEST_F(GraphTest, FrameAndCurveArePixelExact) {
    Record(0, 200);
    Record(1000, 200);  // level 200 lies at y = 520 - 384
    DrawChannelGraph(p, 1, true);
    tavrel::Image expected = FrameOnly();
    for (int x = 30; x <= 870; ++x) expected.Set(x, 136, kGreenPixel);  // both ends included
    ASSERT_EQ(p.GraphImage.Width(), kGraphWidth);
    ASSERT_EQ(p.GraphImage.Height(), kGraphHeight);
    int wrong = 0;
    for (int y = 0; y < kGraphHeight; ++y)
        for (int x = 0; x < kGraphWidth; ++x)
            if (Px(x, y) != expected.At(x, y) && ++wrong <= 5) ADD_FAILURE() << x << "," << y;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Px(30, 30), kBlackPixel);    // end of the level axis
    EXPECT_EQ(Px(30, 28), kWhitePixel);    // the thirteenth level tick, above the axis
    EXPECT_EQ(Px(870, 530), kBlackPixel);  // end of the last time tick
}

TEST_F(GraphTest, LabelsTitleAndTheirOrder) {
    Record(0, 0);
    Record(1000, 0);
    DrawChannelGraph(p, 7, true);
    const std::vector<std::string> times = {"0",   "83",  "167", "250", "333", "417", "500",
                                            "583", "667", "750", "833", "917", "1000"};
    const std::vector<std::string> levels = {"0",   "21",  "42",  "64",  "85",  "106", "127",
                                             "149", "170", "191", "212", "234", "255"};
    ASSERT_EQ(gui.drawn.size(), 27u);
    for (int i = 0; i <= 12; ++i) {
        const TextCall& t = gui.drawn[2 * static_cast<std::size_t>(i)];
        const TextCall& l = gui.drawn[2 * static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(t.text, times[static_cast<std::size_t>(i)]);
        EXPECT_EQ(t.x, 30 + 70 * i);
        EXPECT_EQ(t.y, 530);
        EXPECT_EQ(l.text, levels[static_cast<std::size_t>(i)]);
        EXPECT_EQ(l.x, 0);
        EXPECT_EQ(l.y, 520 - 41 * i);
        for (const TextCall* c : {&t, &l}) {
            EXPECT_EQ(c->front, kWhite);
            EXPECT_EQ(c->back, kBlack);
        }
    }
    const TextCall& title = gui.drawn.back();
    EXPECT_EQ(title.text, "Canal 7");
    EXPECT_EQ(title.x, 450);
    EXPECT_EQ(title.y, 3);
    EXPECT_EQ(title.front, kGreen);
    EXPECT_EQ(title.back, kBlack);
}

TEST_F(GraphTest, TextBoxesLandWhereTheLabelsBegin) {
    const Rgb kBox{255, 0, 255};
    gui.boxColour = kBox;
    Record(0, 0);
    Record(1000, 0);
    p.graphLevelMin = 0;
    p.graphLevelMax = 1200;  // four-digit level labels reach over their ticks
    DrawChannelGraph(p, 12, true);
    // "83" at (100, 530): 12 x 13 pixels.
    EXPECT_EQ(Px(100, 530), kBox.Pixel());
    EXPECT_EQ(Px(111, 542), kBox.Pixel());
    EXPECT_EQ(Px(99, 530), kBlackPixel);
    EXPECT_EQ(Px(112, 530), kBlackPixel);
    EXPECT_EQ(Px(100, 543), kBlackPixel);
    // "1200" at (0, 28) is drawn after its tick, which it covers from x = 21 to 23.
    EXPECT_EQ(Px(0, 28), kBox.Pixel());
    EXPECT_EQ(Px(23, 28), kBox.Pixel());
    EXPECT_EQ(Px(24, 28), kWhitePixel);
    // "Canal 12" at (450, 3).
    EXPECT_EQ(Px(450, 3), kBox.Pixel());
    EXPECT_EQ(Px(497, 15), kBox.Pixel());
    EXPECT_EQ(Px(498, 3), kBlackPixel);
    // The curve is drawn last, over the time axis.
    EXPECT_EQ(Px(30, 520), kGreenPixel);
}

// A window over the whole 32-bit range: labels run from the bottom to the top (to float
// precision) instead of being cut off at a 2^31 offset.
TEST_F(GraphTest, LabelsOfTheWidestWindowReachItsEnd) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    Record(kMin, 0);
    Record(kMax, 0);
    p.graphLevelMin = kMin;
    p.graphLevelMax = kMax;
    DrawChannelGraph(p, 1, true);
    ASSERT_EQ(gui.drawn.size(), 27u);
    for (std::size_t label : {0u, 1u}) {  // time, then level
        EXPECT_EQ(gui.drawn[label].text, "-2147483648");
        EXPECT_EQ(gui.drawn[12 + label].text, "0");
        EXPECT_EQ(gui.drawn[24 + label].text, "2147483648");
    }
}

struct PointCase {
    std::int32_t timeStart, timeEnd, levelMin, levelMax;
    std::int32_t timeMs;
    std::uint8_t level;
    int x, y;
};

TEST_F(GraphTest, PointsLieWhereTheScaleSays) {
    const PointCase cases[] = {
        {0, 1000, 0, 255, 500, 0, 450, 520},
        {0, 1000, 0, 255, 500, 128, 450, 274},
        {0, 1000, 0, 255, 500, 255, 450, 30},
        {0, 1000, 0, 4, 500, 1, 450, 398},  // 122.5 rounds down
        {0, 5000, 0, 255, 2500, 100, 450, 328},
        {0, 1000, 0, 1000, 500, 255, 450, 395},
    };
    for (const PointCase& c : cases) {
        p.FrameLog.ClearLog();
        Record(c.timeStart - 10, 0, 2);  // a far-off point and back: a spike ending at (x, y)
        Record(c.timeMs, c.level, 2);
        Record(c.timeEnd + 10, 0, 2);
        p.graphTimeStart = c.timeStart;
        p.graphTimeEnd = c.timeEnd;
        p.graphLevelMin = c.levelMin;
        p.graphLevelMax = c.levelMax;
        DrawChannelGraph(p, 2, false);
        const GraphScale scale(c.timeStart, c.timeEnd, c.levelMin, c.levelMax);
        EXPECT_EQ(scale.X(c.timeMs), c.x);
        EXPECT_EQ(scale.Y(c.level), c.y);
        EXPECT_EQ(Px(c.x, c.y), kGreenPixel) << c.x << "," << c.y;
        if (c.y > 30) {
            EXPECT_NE(Px(c.x, c.y - 1), kGreenPixel) << "the spike ends at its point";
        }
    }
}

TEST_F(GraphTest, PointsOutsideTheWindowAreStillDrawn) {
    Record(0, 0);       // x = 30 - 100
    Record(960, 0);     // x = 890, right of the axis end
    Record(1000, 255);  // x = 930, off the image
    p.graphTimeStart = 100;
    p.graphTimeEnd = 940;
    DrawChannelGraph(p, 1, false);
    for (int x : {0, 3, 20, 29, 30, 500, 870, 880, 890}) EXPECT_EQ(Px(x, 520), kGreenPixel) << x;
    EXPECT_EQ(Px(891, 520), kBlackPixel);
    // From (930, 30) back to (890, 520): steep, one pixel a row, on the image from y = 404.
    for (int y = 30; y < 520; y += 49) {
        int found = 0;
        for (int x = 871; x < kGraphWidth; ++x) found += Px(x, y) == kGreenPixel;
        EXPECT_EQ(found, y >= 404 ? 1 : 0) << y;
    }
    EXPECT_EQ(Px(899, 403), kBlackPixel);
    EXPECT_EQ(Px(899, 404), kGreenPixel);
}

// The whole curve, against every segment drawn on its own from the points the formula gives,
// from the later point back to the earlier one, with both ends: windows with a few points per
// column, with dozens (where the curve is drawn a column span at a time), and with points far
// off the image.
TEST_F(GraphTest, EveryConsecutivePairIsOneSegment) {
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::int32_t t = 0;
    for (int i = 0; i < 3000; ++i) {
        t += static_cast<std::int32_t>(next() % 7);  // repeated times too
        Record(t, static_cast<std::uint8_t>(next() >> 24), 512);
    }
    const std::int32_t windows[][4] = {
        {2000, 7000, 40, 200},  // off both sides, the top and the bottom
        {0, 100000, 0, 255},    // about 40 points a column
        {-50000, 50000, -1000, 1255},
        {4000, 4001, 0, 255},  // a millisecond: points thousands of pixels apart
        {0, 1, 100, 101},      // coordinates saturate
    };
    for (const auto& w : windows) {
        p.graphTimeStart = w[0];
        p.graphTimeEnd = w[1];
        p.graphLevelMin = w[2];
        p.graphLevelMax = w[3];
        DrawChannelGraph(p, 512, false);

        tavrel::Image expected(kGraphWidth, kGraphHeight);
        LineRaster raster(expected);
        auto point = [&](std::size_t i) {
            const FrameSnapshot& s = p.FrameLog.At(i);
            double fx = static_cast<double>(std::int64_t{s.timeMs} - w[0]) /
                        static_cast<double>(std::int64_t{w[1]} - w[0]) * 840.0;
            double fy = static_cast<double>(std::int64_t{s.levels[512]} - w[2]) /
                        static_cast<double>(std::int64_t{w[3]} - w[2]) * 490.0;
            return std::pair<std::int64_t, std::int64_t>{
                30 + std::int64_t{RoundHalfDown(static_cast<float>(fx))},
                520 - std::int64_t{RoundHalfDown(static_cast<float>(fy))}};
        };
        for (std::size_t i = 1; i < p.FrameLog.Size(); ++i) {
            auto [x0, y0] = point(i - 1);
            auto [x1, y1] = point(i);
            raster.Draw(x1, y1, x0, y0, kGreenPixel, LineEnd::Included);
        }
        int wrong = 0;
        for (int y = 0; y < kGraphHeight; ++y)
            for (int x = 0; x < kGraphWidth; ++x)
                wrong += (Px(x, y) == kGreenPixel) != (expected.At(x, y) == kGreenPixel);
        EXPECT_EQ(wrong, 0) << "window " << w[0] << ".." << w[1] << ", " << w[2] << ".." << w[3];
        EXPECT_EQ(&p.FrameLog.CurrentSnapshot(), &p.FrameLog.At(p.FrameLog.Size() - 1));
        EXPECT_FALSE(p.FrameLog.MoveNext());
    }
}

TEST_F(GraphTest, SurfaceRefusingTextLeavesTheImageBlack) {
    Record(10, 50);
    Record(500, 60);
    gui.refuseText = true;
    DrawChannelGraph(p, 1, true);
    EXPECT_EQ(p.graphTimeStart, 10);  // the window is still taken from the log
    EXPECT_EQ(p.graphTimeEnd, 500);
    for (int y = 0; y < kGraphHeight; ++y)
        for (int x = 0; x < kGraphWidth; ++x) ASSERT_EQ(Px(x, y), kBlackPixel) << x << "," << y;
}

}  // namespace
}  // namespace tavrel
