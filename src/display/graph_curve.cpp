// The walk reads, chunk by chunk, only the times and the one channel's levels (SlotReader), and
// draws the points a pixel column at a time.
#include "display/graph_curve.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "display/raster.h"
#include "recording/slot_reader.h"

namespace tavrel {

namespace {

// The least and the greatest of `count` (>= 1) levels, sixteen at a time: the column's points
// of a long recording are thousands.
std::pair<std::uint8_t, std::uint8_t> LevelRange(const std::uint8_t* levels, std::size_t count) {
    using Sixteen = std::uint8_t __attribute__((vector_size(16)));
    std::uint8_t low = levels[0], high = levels[0];
    std::size_t i = 0;
    if (count >= 16) {
        Sixteen lows, highs;
        std::memcpy(&lows, levels, sizeof lows);
        highs = lows;
        for (i = 16; i + 16 <= count; i += 16) {
            Sixteen next;
            std::memcpy(&next, levels + i, sizeof next);
            lows = next < lows ? next : lows;
            highs = next > highs ? next : highs;
        }
        for (int lane = 0; lane < 16; ++lane) {
            low = std::min(low, lows[lane]);
            high = std::max(high, highs[lane]);
        }
    }
    for (; i < count; ++i) {
        low = std::min(low, levels[i]);
        high = std::max(high, levels[i]);
    }
    return {low, high};
}

// Draws the segments between consecutive points. Segments within one pixel column are all
// vertical and chained end to end, so together they set exactly the column's span from the
// lowest to the highest of their points: such a run is drawn as that one span, which is what
// keeps the thousands of points per column of a long recording cheap. Everything is drawn in
// one colour, so the order in which the pixels are set does not matter.
class Pen {
  public:
    Pen(Image& image, const GraphScale& scale, std::uint32_t pixel)
        : raster_(image), scale_(scale), pixel_(pixel) {}

    void Visit(std::int32_t timeMs, std::uint8_t level) {
        const std::int64_t y = scale_.Y(level);
        VisitColumn(X(timeMs), y, y, y, y, 1);
    }

    // Points whose times never decrease: x never decreases either, so the points of one column
    // are found by a search over the times, and only their first, last, lowest and highest
    // levels matter.
    void VisitSorted(const std::int32_t* times, const std::uint8_t* levels, std::size_t count) {
        std::size_t i = 0;
        while (i < count) {
            const std::int64_t x = X(times[i]);
            const std::size_t end = ColumnEnd(times, i, count, x);
            const auto [low, high] = LevelRange(levels + i, end - i);
            VisitColumn(x, scale_.Y(levels[i]), scale_.Y(levels[end - 1]), scale_.Y(high),
                        scale_.Y(low), end - i);
            i = end;
        }
    }

    // Draws the last column's run; a curve that never left one column is at least its point.
    void Finish() {
        FlushRun();
        if (points_ >= 2 && !segments_ && runLow_ == runHigh_) {
            raster_.Draw(previousX_, runLow_, previousX_, runLow_, pixel_, LineEnd::Included);
        }
    }

  private:
    // `points` consecutive points at x, the first at yFirst and the last at yLast, spanning yTop
    // (the least y) to yBottom.
    void VisitColumn(std::int64_t x, std::int64_t yFirst, std::int64_t yLast, std::int64_t yTop,
                     std::int64_t yBottom, std::size_t points) {
        if (points_ > 0 && x == previousX_) {
            runLow_ = std::min(runLow_, yTop);
            runHigh_ = std::max(runHigh_, yBottom);
        } else {
            if (points_ > 0) {
                FlushRun();
                raster_.Draw(x, yFirst, previousX_, previousY_, pixel_, LineEnd::Included);
                segments_ = true;
            }
            runLow_ = yTop;
            runHigh_ = yBottom;
        }
        points_ = std::min<std::size_t>(points_ + points, 2);
        previousX_ = x;
        previousY_ = yLast;
    }

    void FlushRun() {
        if (points_ > 0 && runLow_ != runHigh_) {
            raster_.Draw(previousX_, runHigh_, previousX_, runLow_, pixel_, LineEnd::Included);
        }
    }

    std::int64_t X(std::int32_t timeMs) {
        if (!memo_ || timeMs != memoTime_) {  // times often repeat
            memoX_ = scale_.X(timeMs);
            memoTime_ = timeMs;
            memo_ = true;
        }
        return memoX_;
    }

    // The first index from `first` whose point lies right of column x (or `count`): doubling
    // steps, then halving.
    std::size_t ColumnEnd(const std::int32_t* times, std::size_t first, std::size_t count,
                          std::int64_t x) {
        std::size_t inside = first, step = 1, probe = first + 1;
        while (probe < count && X(times[probe]) == x) {
            inside = probe;
            step *= 2;
            probe = first + step;
        }
        std::size_t low = inside + 1, high = std::min(probe, count);
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (X(times[middle]) == x) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    }

    LineRaster raster_;
    const GraphScale& scale_;
    std::uint32_t pixel_;
    std::size_t points_ = 0;  // points visited, counted up to 2
    bool segments_ = false;
    bool memo_ = false;
    std::int32_t memoTime_ = 0;
    std::int64_t memoX_ = 0;
    std::int64_t previousX_ = 0;
    std::int64_t previousY_ = 0;
    std::int64_t runLow_ = 0;  // extent of the points in column previousX_
    std::int64_t runHigh_ = 0;
};

}  // namespace

void DrawChannelCurve(Image& image, const FrameLog& log, std::int32_t channel,
                      const GraphScale& scale, std::uint32_t pixel) {
    if (channel < 0 || channel >= kSlots) return;
    Pen pen(image, scale, pixel);
    SlotReader reader(log, static_cast<std::size_t>(channel));
    while (reader.Next()) {
        if (reader.TimesNeverDecrease()) {
            pen.VisitSorted(reader.Times(), reader.Levels(), reader.Count());
        } else {
            for (std::size_t i = 0; i < reader.Count(); ++i)
                pen.Visit(reader.Times()[i], reader.Levels()[i]);
        }
    }
    pen.Finish();
}

}  // namespace tavrel
