// The channel history graph: axes, ticks, labels and title, then the curve of the channel over
// the whole recording; and the commands that name the channel and narrow the window.
#include "display/graph.h"

#include <string>

#include "app/commands.h"
#include "app/program.h"
#include "display/graph_curve.h"
#include "display/graph_scale.h"
#include "display/main_window.h"
#include "display/raster.h"

namespace tavrel {

namespace {

// Axes, ticks and their labels in white, the title in green; text opaque on black. False when
// drawing on the image cannot begin.
bool DrawGraphFrame(Program& p, const GraphScale& scale, std::int32_t channel) {
    Image& image = p.GraphImage;
    LineRaster raster(image);
    const std::uint32_t white = kWhite.Pixel();
    raster.Draw(kGraphOriginX, kGraphOriginY, kGraphOriginX + kTimeAxisLength, kGraphOriginY, white,
                LineEnd::Excluded);
    raster.Draw(kGraphOriginX, kGraphOriginY, kGraphOriginX, kGraphOriginY - kLevelAxisLength,
                white, LineEnd::Excluded);
    const std::int32_t levelSpacing = LevelTickSpacing();
    for (int i = 0; i <= kGraphTickIntervals; ++i) {
        const std::string timeLabel = std::to_string(scale.TimeLabel(i));
        const std::string levelLabel = std::to_string(scale.LevelLabel(i));
        const int x = kGraphOriginX + kTimeTickSpacing * i;
        raster.Draw(x, kGraphOriginY, x, kGraphOriginY + kGraphTickLength, white,
                    LineEnd::Excluded);
        // The first text tells whether the surface takes text at all.
        if (!p.gui.DrawText(image, x, kTimeLabelY, timeLabel, kWhite, kBlack) && i == 0) {
            return false;
        }
        const int y = kGraphOriginY - levelSpacing * i;
        raster.Draw(kGraphOriginX, y, kGraphOriginX - kGraphTickLength, y, white,
                    LineEnd::Excluded);
        p.gui.DrawText(image, 0, y, levelLabel, kWhite, kBlack);
    }
    p.gui.DrawText(image, kGraphTitleX, kGraphTitleY, "Canal " + std::to_string(channel), kGreen,
                   kBlack);
    return true;
}

// Redraws when the channel names one, and shows the new picture.
void RedrawGraph(Program& p, bool resetWindow) {
    if (p.graphChannel < 1 || p.graphChannel > 512) return;
    DrawChannelGraph(p, p.graphChannel, resetWindow);
    p.gui.ShowImage(kGraphView, p.GraphImage);
}

// The variable a window command sets, when `v` is acceptable for it.
std::int32_t* AcceptedWindowBound(Program& p, int command, std::int32_t v) {
    switch (command) {
        case kCmdTimeStart:
            return v < p.graphTimeEnd ? &p.graphTimeStart : nullptr;
        case kCmdTimeEnd:
            return v > p.graphTimeStart ? &p.graphTimeEnd : nullptr;
        case kCmdLevelMax:
            return v > p.graphLevelMin ? &p.graphLevelMax : nullptr;
        case kCmdLevelMin:
            return v < p.graphLevelMax ? &p.graphLevelMin : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

void DrawChannelGraph(Program& p, std::int32_t channel, bool resetWindow) {
    p.GraphImage = Image(kGraphWidth, kGraphHeight);
    FrameLog& log = p.FrameLog;
    if (log.SnapshotCount() < 2) return;
    log.MoveFirst();
    if (resetWindow) {
        p.graphTimeStart = log.CurrentSnapshot().timeMs;
        log.MoveLast();
        p.graphTimeEnd = log.CurrentSnapshot().timeMs;
    }
    if (p.graphTimeStart >= p.graphTimeEnd || p.graphLevelMin >= p.graphLevelMax) return;
    // Callers pass 1 to 512; anything that is no slot of a record has no curve to read.
    if (channel < 0 || channel >= kSlots) return;
    const GraphScale scale(p.graphTimeStart, p.graphTimeEnd, p.graphLevelMin, p.graphLevelMax);
    if (!DrawGraphFrame(p, scale, channel)) {
        p.GraphImage = Image(kGraphWidth, kGraphHeight);
        return;
    }
    DrawChannelCurve(p.GraphImage, log, channel, scale, kGreen.Pixel());
    log.MoveLast();  // where walking the records with MoveNext ends
}

void GraphCommand(Program& p, int command) {
    SelectMainTab(p, kGraphTab);
    const std::int32_t v = EntryValue(p.entryText);
    if (command == kCmdGraph) {
        p.graphChannel = v;
        p.entryText.clear();
        RedrawGraph(p, true);
        return;
    }
    std::int32_t* bound = AcceptedWindowBound(p, command, v);
    if (bound == nullptr) return;
    *bound = v;
    p.entryText.clear();
    RedrawGraph(p, false);
}

}  // namespace tavrel
