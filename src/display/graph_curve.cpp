// The walk reads one level byte and the time of each 520-byte record, so it is bound by memory
// traffic: it goes straight through the chunks and prefetches the records ahead.
#include "display/graph_curve.h"

#include <algorithm>
#include <cstddef>

#include "display/raster.h"

namespace tavrel {

namespace {

// About 32 KiB ahead: far enough to cover the memory latency at the pace of the loop.
constexpr std::size_t kPrefetchAhead = 64;

inline void Prefetch(const FrameSnapshot& s, std::size_t slot) {
    __builtin_prefetch(&s.levels[slot]);
    __builtin_prefetch(&s.timeMs);
}

std::size_t ChunksInUse(const FrameLog& log) {
    const std::size_t needed = (log.Size() + FrameLog::kChunkRecords - 1) / FrameLog::kChunkRecords;
    return std::min(needed, log.ChunkCount());
}

std::size_t RecordsIn(const FrameLog& log, std::size_t chunk) {
    return std::min(FrameLog::kChunkRecords, log.Size() - chunk * FrameLog::kChunkRecords);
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
        if (!started_ || timeMs != time_) x_ = scale_.X(timeMs);  // times often repeat
        time_ = timeMs;
        const std::int64_t y = scale_.Y(level);
        if (started_ && x_ == previousX_) {
            runLow_ = std::min(runLow_, y);
            runHigh_ = std::max(runHigh_, y);
        } else {
            if (started_) {
                FlushRun();
                raster_.Draw(x_, y, previousX_, previousY_, pixel_, LineEnd::Included);
            }
            runLow_ = runHigh_ = y;
            started_ = true;
        }
        previousX_ = x_;
        previousY_ = y;
    }
    // Draws the last column's run.
    void Finish() { FlushRun(); }

  private:
    void FlushRun() {
        if (started_ && runLow_ != runHigh_) {
            raster_.Draw(previousX_, runHigh_, previousX_, runLow_, pixel_, LineEnd::Included);
        }
    }

    LineRaster raster_;
    const GraphScale& scale_;
    std::uint32_t pixel_;
    bool started_ = false;
    std::int32_t time_ = 0;
    std::int64_t x_ = 0;
    std::int64_t previousX_ = 0;
    std::int64_t previousY_ = 0;
    std::int64_t runLow_ = 0;  // extent of the points in column previousX_
    std::int64_t runHigh_ = 0;
};

}  // namespace

void DrawChannelCurve(Image& image, const FrameLog& log, std::int32_t channel,
                      const GraphScale& scale, std::uint32_t pixel) {
    if (channel < 0 || channel >= kSlots) return;
    const auto slot = static_cast<std::size_t>(channel);
    Pen pen(image, scale, pixel);
    const std::size_t chunks = ChunksInUse(log);
    for (std::size_t c = 0; c < chunks; ++c) {
        const FrameSnapshot* records = log.Chunk(c);
        const std::size_t count = RecordsIn(log, c);
        // Past the end of this chunk the prefetch runs on into the next one.
        const FrameSnapshot* next = c + 1 < chunks ? log.Chunk(c + 1) : nullptr;
        const std::size_t nextCount = c + 1 < chunks ? RecordsIn(log, c + 1) : 0;
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t ahead = j + kPrefetchAhead;
            if (ahead < count) {
                Prefetch(records[ahead], slot);
            } else if (ahead - count < nextCount) {
                Prefetch(next[ahead - count], slot);
            }
            pen.Visit(records[j].timeMs, records[j].levels[slot]);
        }
    }
    pen.Finish();
}

}  // namespace tavrel
