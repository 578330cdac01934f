// The curve drawn from a packed log is pixel for pixel the curve drawn from the same records
// kept plain, and both are the segments between consecutive records that carry the channel;
// a curve that never leaves one pixel column is still its point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/graph_command.h"
#include "app/program.h"
#include "display/raster.h"
#include "platform/rounding.h"
#include "platform/vocabulary.h"
#include "tests/support/fake_gui.h"

namespace tavrel {
namespace {

// Draws the same records from a packed and a plain log and compares the pictures with each other
// and with a curve built segment by segment. Each Recording writes its records from a repeatable
// number sequence; SetUp appends every record to both logs and keeps a third copy, from which
// Expected draws. The logs must agree in every pixel, but Expected holds no frame or labels, so
// against it only the green pixels count. Recording lengths are given in chunks of K records plus
// a remainder, so that they run past a chunk's end.
constexpr std::size_t K = FrameLog::kChunkRecords;
const std::uint32_t kGreenPixel = kGreen.Pixel();

struct Lcg {
    // The whole state is returned and wraps at 2^32. Its low bits repeat quickly, the lowest one
    // merely alternating, so random levels are taken from the top byte.
    std::uint32_t seed;
    std::uint32_t operator()() { return seed = seed * 1103515245u + 12345u; }
};

struct Recording {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::size_t records;
    std::function<void(std::size_t i, FrameSnapshot& s, Lcg& next)> write;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Recording.
void PrintTo(const Recording& r, std::ostream* os) {
    *os << r.name;
}

// A raw frame now and then an RDM frame, a short frame or an error-flagged one.
void RawFrame(std::size_t i, FrameSnapshot& s, Lcg& next) {
    // One value in 23 each makes a short frame, an RDM start code or an error flag; the short
    // frame has 24 channels, so it holds channel 1 but not 100 or 300.
    const std::uint32_t kind = next() % 23;
    s.slotCount = kind == 0 ? 25 : 513;
    s.levels[0] = kind == 1 ? 0xCC : 0;
    s.status = kind == 2 ? 0x02 : 0;
    for (std::size_t c = 1; c < s.slotCount; ++c)
        s.levels[c] = static_cast<std::uint8_t>((i / 40 + c * 3) & 0xff);
    // Written even in a short frame, past its slotCount, so a reader that ignores the count would
    // pick up a stray level.
    s.levels[100] = static_cast<std::uint8_t>(next() >> 24);
    // The jitter of 0 to 2 ms is less than the step of 22, so times always rise.
    s.timeMs = static_cast<std::int32_t>(i * 22 + next() % 3);
}

std::vector<Recording> Recordings() {
    return {
        {"RawFramesOverFourChunks", 3 * K + 100, RawFrame},
        {"ChangesWithRepeatedTimes", 2 * K + 7,
         [](std::size_t i, FrameSnapshot& s, Lcg& next) {
             // Changes every 13 records and wraps to 0 after 256 * 13 = 3328 of them.
             s.levels[1] = static_cast<std::uint8_t>(i / 13);
             s.levels[100] = static_cast<std::uint8_t>(next() % 7 == 0 ? next() >> 24 : 90);
             // The division comes first, so six records share a time: 0 to 5 are at 0 ms, 6 to 11
             // at 23.
             s.timeMs = static_cast<std::int32_t>(i / 6 * 23);
         }},
        {"TimesThatGoBack", K + 50,
         [](std::size_t, FrameSnapshot& s, Lcg& next) {
             s.levels[1] = static_cast<std::uint8_t>(next() >> 24);
             s.levels[100] = static_cast<std::uint8_t>(next() >> 24);
             // Times fall anywhere in -1000..198999, so the curve runs backwards as often as
             // forwards and some times are negative.
             s.timeMs = static_cast<std::int32_t>(next() % 200000) - 1000;
         }},
    };
}

class GraphOfPackedLog : public ::testing::TestWithParam<Recording> {
  protected:
    test::FakeGui gui;
    ManualTickCounter ticks;
    Program packed{gui, ticks}, plain{gui, ticks};
    std::vector<FrameSnapshot> written;

    void SetUp() override {
        // Has to come before the first record is appended.
        plain.FrameLog.SetPacking(false);
        Lcg next{99};
        for (std::size_t i = 0; i < GetParam().records; ++i) {
            // Starts from zero, so a field the writer leaves alone is the same in both logs and in
            // the copy.
            FrameSnapshot s{};
            GetParam().write(i, s, next);
            *packed.FrameLog.AppendSnapshot() = s;
            *plain.FrameLog.AppendSnapshot() = s;
            written.push_back(s);
        }
        packed.FrameLog.FinishPacking();
    }

    // Every segment on its own, between consecutive records that carry the channel.
    Image Expected(std::int32_t channel, const std::int32_t w[4]) const {
        Image image(kGraphWidth, kGraphHeight);
        LineRaster raster(image);
        bool havePrevious = false;
        std::int64_t x0 = 0, y0 = 0;
        for (const FrameSnapshot& s : written) {
            // A skipped record does not break the curve: the previous point stays, and the next
            // record that carries the channel is joined to it.
            if (!CarriesLevel(s, static_cast<std::size_t>(channel))) continue;
            // In the window -100000..400000, time 0 gives 100000 / 500000 * 840 = 168, so x = 198.
            double fx = static_cast<double>(std::int64_t{s.timeMs} - w[0]) /
                        static_cast<double>(std::int64_t{w[1]} - w[0]) * 840.0;
            // Level 85 in 50..120 gives 35 / 70 * 490 = 245, so y = 275.
            double fy = static_cast<double>(std::int64_t{s.levels[channel]} - w[2]) /
                        static_cast<double>(std::int64_t{w[3]} - w[2]) * 490.0;
            const std::int64_t x = 30 + std::int64_t{RoundHalfDown(static_cast<float>(fx))};
            const std::int64_t y = 520 - std::int64_t{RoundHalfDown(static_cast<float>(fy))};
            // The first point only starts the curve. Each segment runs from the later point back
            // to the earlier one.
            if (havePrevious) raster.Draw(x, y, x0, y0, kGreenPixel, LineEnd::Included);
            havePrevious = true;
            x0 = x;
            y0 = y;
        }
        return image;
    }
};

bool SamePixels(const Image& a, const Image& b) {
    const std::size_t n = static_cast<std::size_t>(kGraphWidth) * kGraphHeight;
    // The sizes are compared first, so std::equal never reads past a smaller image.
    return a.Width() == kGraphWidth && b.Width() == kGraphWidth && a.Height() == kGraphHeight &&
           b.Height() == kGraphHeight && std::equal(a.Data(), a.Data() + n, b.Data());
}

int GreenDifferences(const Image& a, const Image& b) {
    int wrong = 0;
    for (int y = 0; y < kGraphHeight; ++y)
        for (int x = 0; x < kGraphWidth; ++x)
            wrong += (a.At(x, y) == kGreenPixel) != (b.At(x, y) == kGreenPixel);
    return wrong;
}

TEST_P(GraphOfPackedLog, DrawsThePixelsOfThePlainLogAndOfEverySegment) {
    // Without these two checks the test could compare two logs of the same kind and prove nothing.
    ASSERT_NE(packed.FrameLog.Packed(0), nullptr);
    ASSERT_EQ(plain.FrameLog.Packed(0), nullptr);
    const std::int32_t windows[][4] = {
        {0, 0, 0, 255},          // the whole recording (A)
        {20000, 21000, 0, 255},  // a second: most points far off the image
        {-100000, 400000, 50, 120},
    };
    // Channel 1 changes slowly and 100 has random levels; 300 stays at 0 except in the raw frames.
    for (std::int32_t channel : {1, 100, 300}) {
        for (const auto& w : windows) {
            for (Program* p : {&packed, &plain}) {
                p->graphTimeStart = w[0];
                p->graphTimeEnd = w[1];
                p->graphLevelMin = w[2];
                p->graphLevelMax = w[3];
                // An end of 0 marks the row whose window is to be taken from the log.
                DrawChannelGraph(*p, channel, w[1] == 0);
            }
            // Read back after drawing, because the first row's times were replaced.
            const std::int32_t used[4] = {packed.graphTimeStart, packed.graphTimeEnd, w[2], w[3]};
            const std::string where = "channel " + std::to_string(channel) + ", window " +
                                      std::to_string(used[0]) + ".." + std::to_string(used[1]);
            EXPECT_TRUE(SamePixels(packed.GraphImage, plain.GraphImage)) << where;
            // Expected divides by the width of the window, so it is used only when the window is
            // open; otherwise the two logs need only agree.
            if (used[0] < used[1]) {
                EXPECT_EQ(GreenDifferences(packed.GraphImage, Expected(channel, used)), 0) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, GraphOfPackedLog, ::testing::ValuesIn(Recordings()),
                         [](const auto& info) { return info.param.name; });

// Two records a millisecond apart in a window of 100 s share a pixel column; at one level they
// are one segment of no length, which is still its point.
TEST(GraphCurve, ACurveThatNeverLeavesOneColumnIsItsPoint) {
    test::FakeGui gui;
    ManualTickCounter ticks;
    Program p{gui, ticks};
    for (std::int32_t t : {0, 1}) {
        FrameSnapshot* s = p.FrameLog.AppendSnapshot();
        s->timeMs = t;
        s->levels[1] = 100;
    }
    p.graphTimeStart = 0;
    p.graphTimeEnd = 100000;
    // The second record lies 1 / 100000 * 840 = 0.0084 pixels to the right, which rounds to 0, so
    // both are at x = 30.
    DrawChannelGraph(p, 1, false);
    EXPECT_EQ(p.GraphImage.At(30, 328), kGreenPixel);
    // The neighbours above and to the right must not be green, so the point is not stretched into
    // a line.
    EXPECT_NE(p.GraphImage.At(30, 327), kGreenPixel);
    EXPECT_NE(p.GraphImage.At(31, 328), kGreenPixel);
}

}  // namespace
}  // namespace tavrel
