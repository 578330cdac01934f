#include "app/graph_command.h"

#include <algorithm>

#include "app/commands.h"
#include "app/program.h"
#include "display/events.h"
#include "display/graph.h"
#include "display/main_window.h"

namespace tavrel {

namespace {

// The variable a window command sets, when `value` is acceptable for it.
std::int32_t* AcceptedWindowBound(View& v, int command, std::int32_t value) {
    switch (command) {
        case kCmdTimeStart:
            return value < v.graphTimeEnd ? &v.graphTimeStart : nullptr;
        case kCmdTimeEnd:
            return value > v.graphTimeStart ? &v.graphTimeEnd : nullptr;
        case kCmdLevelMax:
            return value > v.graphLevelMin ? &v.graphLevelMax : nullptr;
        case kCmdLevelMin:
            return value < v.graphLevelMax ? &v.graphLevelMin : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

void GraphCommand(Program& p, int command) {
    SelectMainTab(p, kGraphTab);
    const std::int32_t value = EntryValue(p.entryText);
    if (command == kCmdGraph) {
        p.graphChannel = value;
        p.entryText.clear();
        RedrawLinesGraph(p, p.lines, true);
        return;
    }
    std::int32_t* bound = AcceptedWindowBound(p, command, value);
    if (bound == nullptr) return;
    *bound = value;
    p.entryText.clear();
    RedrawLinesGraph(p, p.lines, false);
}

void DrawChannelGraph(Program& p, std::int32_t channel, bool resetWindow) {
    DrawLinesGraph(p, p.lines, channel, resetWindow);
}

bool GraphChosenEvent(Program& p) {
    const LineEvent* event = SelectedEvent(p.gui, p.eventsTab, p.events);
    if (event == nullptr) return false;
    const std::int32_t channel = event->channel >= 1 && event->channel <= 512   ? event->channel
                                 : p.graphChannel >= 1 && p.graphChannel <= 512 ? p.graphChannel
                                                                                : 1;
    SelectMainTab(p, kGraphTab);
    p.graphChannel = channel;
    // The events listed are the first line's: it is the one graphed.
    p.lineViews.graphLines[0] = 0;
    if (p.lineViews.open) p.gui.ListSelect(kGraphLineList, 0);
    if (p.FrameLog.SnapshotCount() >= 2) {
        p.FrameLog.MoveFirst();
        const std::int32_t first = p.FrameLog.CurrentSnapshot().timeMs;
        p.FrameLog.MoveLast();
        const std::int32_t last = p.FrameLog.CurrentSnapshot().timeMs;
        // In 64 bits: an event near either end of the 32-bit range stays within it.
        const auto start =
            std::max<std::int64_t>(first, std::int64_t{event->timeMs} - kEventSpanMs);
        const auto end = std::min<std::int64_t>(last, std::int64_t{event->timeMs} + kEventSpanMs);
        p.graphTimeStart = static_cast<std::int32_t>(start < end ? start : first);
        p.graphTimeEnd = static_cast<std::int32_t>(start < end ? end : last);
    }
    RedrawLinesGraph(p, p.lines, false);
    return true;
}

}  // namespace tavrel
