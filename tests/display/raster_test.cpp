// The line rasteriser: exact pixels of the classic line, its tie rule and end points, and
// clipping that keeps the pixels of the unclipped line whatever the coordinates.
#include "display/raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace tavrel {
namespace {

using Pixel = std::pair<std::int64_t, std::int64_t>;
using PixelSet = std::set<Pixel>;

constexpr std::uint32_t kInk = 0xff00ff00u;

PixelSet InkedPixels(const Image& image) {
    PixelSet set;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            if (image.At(x, y) == kInk) set.insert({x, y});
    return set;
}

PixelSet Rasterise(int width, int height, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                   std::int64_t y1, LineEnd end) {
    Image image(width, height);
    LineRaster(image).Draw(x0, y0, x1, y1, kInk, end);
    return InkedPixels(image);
}

// The textbook error loop, walked from the start point in every octant, with no clipping.
PixelSet TextbookLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                      LineEnd end) {
    const std::int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const std::int64_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    const bool xMajor = dx >= dy;
    const std::int64_t n = xMajor ? dx : dy, m = xMajor ? dy : dx;
    const std::int64_t last = end == LineEnd::Included ? n : n - 1;
    PixelSet set;
    std::int64_t x = x0, y = y0, d = 2 * m - n;
    for (std::int64_t i = 0; i <= last; ++i) {
        set.insert({x, y});
        if (d > 0) {
            (xMajor ? y : x) += xMajor ? sy : sx;
            d -= 2 * n;
        }
        d += 2 * m;
        (xMajor ? x : y) += xMajor ? sx : sy;
    }
    return set;
}

PixelSet OnImage(const PixelSet& set, int width, int height) {
    PixelSet inside;
    for (const Pixel& p : set)
        if (p.first >= 0 && p.first < width && p.second >= 0 && p.second < height) inside.insert(p);
    return inside;
}

struct LineCase {
    const char* what;
    int x0, y0, x1, y1;
    LineEnd end;
    std::vector<Pixel> pixels;
};

TEST(LineRasterTest, SetsTheClassicPixels) {
    // clang-format off
    const LineCase cases[] = {
        // 1/2 and 3/2 are exact halves: they round towards the start point.
        {"shallow", 0, 0, 4, 2, LineEnd::Included, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"shallow reversed", 4, 2, 0, 0, LineEnd::Included, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        {"steep", 0, 0, 1, 3, LineEnd::Included, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"steep up and left", 6, 7, 4, 2, LineEnd::Included,
         {{6, 7}, {6, 6}, {5, 5}, {5, 4}, {4, 3}, {4, 2}}},
        {"negative", 5, 5, 2, 4, LineEnd::Included, {{5, 5}, {4, 5}, {3, 4}, {2, 4}}},
        {"diagonal", 3, 0, 0, 3, LineEnd::Included, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        {"thirds", 0, 0, 3, 1, LineEnd::Included, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"point", 3, 3, 3, 3, LineEnd::Included, {{3, 3}}},
        {"point without its end", 3, 3, 3, 3, LineEnd::Excluded, {}},
        {"horizontal without its end", 0, 1, 3, 1, LineEnd::Excluded, {{0, 1}, {1, 1}, {2, 1}}},
        {"vertical up without its end", 2, 7, 2, 4, LineEnd::Excluded, {{2, 7}, {2, 6}, {2, 5}}},
        {"shallow without its end", 0, 0, 4, 2, LineEnd::Excluded, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
    };
    // clang-format on
    for (const LineCase& c : cases) {
        EXPECT_EQ(Rasterise(10, 10, c.x0, c.y0, c.x1, c.y1, c.end),
                  PixelSet(c.pixels.begin(), c.pixels.end()))
            << c.what;
    }
}

TEST(LineRasterTest, MatchesTheTextbookLoopInsideAndAcrossTheEdges) {
    constexpr int kWidth = 40, kHeight = 30;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-70, 110);
    for (int i = 0; i < 4000; ++i) {
        const int x0 = coordinate(random), y0 = coordinate(random);
        int x1 = coordinate(random), y1 = coordinate(random);
        if (i % 4 == 0) x1 = x0 + (y1 - y0) / 7;  // many steep and short lines too
        const LineEnd end = i % 2 == 0 ? LineEnd::Included : LineEnd::Excluded;
        ASSERT_EQ(Rasterise(kWidth, kHeight, x0, y0, x1, y1, end),
                  OnImage(TextbookLine(x0, y0, x1, y1, end), kWidth, kHeight))
            << "(" << x0 << "," << y0 << ") to (" << x1 << "," << y1 << ")";
    }
}

// Pixel i of the line lies at k(i) = floor((2im + n - 1) / 2n) along the minor axis: the
// visible pixels of lines too long to walk, one per major coordinate on the image.
PixelSet VisiblePartOf(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                       int width, int height) {
    __extension__ using Wide = __int128;
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    const std::int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const bool xMajor = ax >= ay;
    const std::int64_t n = xMajor ? ax : ay, m = xMajor ? ay : ax;
    const std::int64_t sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const std::int64_t sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t start = xMajor ? x0 : y0, minorStart = xMajor ? y0 : x0;
    PixelSet set;
    for (std::int64_t c = 0; c < (xMajor ? width : height); ++c) {
        const std::int64_t i = (c - start) * sMajor;
        if (i < 0 || i > n) continue;
        const auto k = static_cast<std::int64_t>((Wide{2} * i * m + n - 1) / (Wide{2} * n));
        const std::int64_t minor = minorStart + sMinor * k;
        set.insert(xMajor ? Pixel{c, minor} : Pixel{minor, c});
    }
    return OnImage(set, width, height);
}

TEST(LineRasterTest, FarEndPointsKeepTheSlopeOfTheUnclippedLine) {
    constexpr std::int64_t kFar = std::int64_t{1} << 31;
    constexpr int kWidth = 900, kHeight = 550;
    const std::int64_t lines[][4] = {
        {450, 200, kFar + 29, 201},          // nearly horizontal, to the right
        {-kFar, 540, kFar, 10},              // through the whole image
        {10, kFar + 520, 900, -kFar + 521},  // steep, through the image
        {kFar, kFar, -kFar, -kFar},          // the diagonal from far to far
        {-kFar * 512, 3, kFar * 512, 540},   // beyond 2^40
        {5, 5, -kFar, kFar * 3},             // leaving through a corner
        {1000, 275, -kFar, 276},             // from off the image, back across it
    };
    for (const auto& l : lines) {
        for (int direction = 0; direction < 2; ++direction) {
            const std::int64_t x0 = direction ? l[2] : l[0], y0 = direction ? l[3] : l[1];
            const std::int64_t x1 = direction ? l[0] : l[2], y1 = direction ? l[1] : l[3];
            EXPECT_EQ(Rasterise(kWidth, kHeight, x0, y0, x1, y1, LineEnd::Included),
                      VisiblePartOf(x0, y0, x1, y1, kWidth, kHeight))
                << "(" << x0 << "," << y0 << ") to (" << x1 << "," << y1 << ")";
        }
    }
}

TEST(LineRasterTest, LinesThatMissTheImageSetNothing) {
    constexpr std::int64_t kFar = std::int64_t{1} << 31;
    const std::int64_t lines[][4] = {
        {-kFar, -5, kFar, -1},     // above it
        {-10, 0, -1, 5000},        // left of it
        {-kFar, 40, 40, -kFar},    // past the top-left corner
        {kFar, kFar, kFar, kFar},  // a point far off
        {30, 60, 30, 60},          // a point just below it
    };
    for (const auto& l : lines) {
        EXPECT_TRUE(Rasterise(50, 60, l[0], l[1], l[2], l[3], LineEnd::Included).empty())
            << l[0] << "," << l[1] << " to " << l[2] << "," << l[3];
    }
}

}  // namespace
}  // namespace tavrel
