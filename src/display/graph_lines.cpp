// The graph of several lines: the first drawn as the graph of one line, the others' curves over
// it in their own colours, then the legend in the free strip above the plot.
#include <algorithm>
#include <string>

#include "display/graph.h"
#include "display/graph_curve.h"
#include "display/graph_scale.h"
#include "display/raster.h"
#include "platform/vocabulary.h"

namespace tavrel {

namespace {

constexpr int kLegendX = 40;
constexpr int kLegendColumn = 200;
constexpr int kLegendRow = 13;
constexpr int kSwatch = 14;
constexpr std::size_t kLegendBytes = 22;  // a name longer than its column is cut

// The first and last times of the lines that have records; false when none has two.
bool Span(RecordingLines& lines, const std::vector<std::size_t>& graphed, std::int32_t& first,
          std::int32_t& last) {
    bool any = false;
    for (std::size_t l : graphed) {
        const FrameLog& log = lines.Log(l);
        if (log.Size() < 2) continue;
        const std::int32_t a = log.At(0).timeMs, b = log.At(log.Size() - 1).timeMs;
        first = any ? std::min(first, a) : a;
        last = any ? std::max(last, b) : b;
        any = true;
    }
    return any;
}

void DrawLegend(View& v, const RecordingLines& lines, const std::vector<std::size_t>& graphed) {
    for (std::size_t i = 0; i < graphed.size(); ++i) {
        const int x = kLegendX + static_cast<int>(i / 2) * kLegendColumn;
        const int y = 2 + static_cast<int>(i % 2) * kLegendRow;
        const std::uint32_t pixel = kGraphLineColours[i].Pixel();
        for (int dy = 5; dy < 8; ++dy)
            for (int dx = 0; dx < kSwatch; ++dx) v.GraphImage.Set(x + dx, y + dy, pixel);
        std::string name = LineName(lines, graphed[i]);
        if (name.size() > kLegendBytes) {
            std::size_t cut = kLegendBytes - 1;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name = name.substr(0, cut) + "…";
        }
        v.gui.DrawText(v.GraphImage, x + kSwatch + 4, y, name, kGraphLineColours[i], kBlack);
    }
}

}  // namespace

void DrawLinesGraph(View& v, RecordingLines& lines, std::int32_t channel, bool resetWindow) {
    const std::vector<std::size_t> graphed = GraphedLines(v.lineViews, lines);
    const std::size_t first = graphed[0];
    if (graphed.size() == 1) {
        DrawChannelGraph(v, lines.Log(first), channel, resetWindow, &lines.Events(first));
        return;
    }
    std::int32_t start = 0, end = 0;
    if (resetWindow && Span(lines, graphed, start, end)) {
        v.graphTimeStart = start;
        v.graphTimeEnd = end;
    }
    DrawChannelGraph(v, lines.Log(first), channel, false, &lines.Events(first));
    if (v.graphTimeStart >= v.graphTimeEnd || v.graphLevelMin >= v.graphLevelMax) return;
    if (channel < 0 || channel >= kSlots || lines.Log(first).SnapshotCount() < 2) return;
    const GraphScale scale(v.graphTimeStart, v.graphTimeEnd, v.graphLevelMin, v.graphLevelMax);
    for (std::size_t i = 1; i < graphed.size(); ++i)
        DrawChannelCurve(v.GraphImage, lines.Log(graphed[i]), channel, scale,
                         kGraphLineColours[i].Pixel());
    DrawLegend(v, lines, graphed);
}

void RedrawLinesGraph(View& v, RecordingLines& lines, bool resetWindow) {
    if (v.graphChannel < 1 || v.graphChannel > 512) return;
    DrawLinesGraph(v, lines, v.graphChannel, resetWindow);
    v.gui.ShowImage(kGraphView, v.GraphImage);
}

}  // namespace tavrel
