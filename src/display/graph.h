// The channel history graph: one channel of the recording over the graph's time and level
// window, drawn into the graph image, with a mark at each of the channel's events in the window
// and a fainter one at each of the line's.
#pragma once

#include <cstdint>

#include "display/view.h"
#include "recording/event_log.h"
#include "recording/frame_log.h"
#include "recording/recording_lines.h"

namespace tavrel {

// With `resetWindow` the time window first becomes the whole recording.
void DrawChannelGraph(View& v, FrameLog& log, std::int32_t channel, bool resetWindow,
                      const EventLog* events = nullptr);
// Redraws `graphChannel` when it names a channel, and shows the new picture.
void RedrawGraph(View& v, FrameLog& log, bool resetWindow, const EventLog* events = nullptr);

// The channel on each line of `v.lineViews.graphLines`, each in its colour on the same axes
// (the first line's events marked), with a legend naming them once there are several; with
// `resetWindow` the time window first becomes the whole of those lines. One line draws exactly
// as DrawChannelGraph.
void DrawLinesGraph(View& v, RecordingLines& lines, std::int32_t channel, bool resetWindow);
// Redraws `graphChannel` so when it names a channel, and shows the new picture.
void RedrawLinesGraph(View& v, RecordingLines& lines, bool resetWindow);

inline constexpr Rgb kGraphChannelEvent{255, 140, 0};
inline constexpr Rgb kGraphLineEvent{150, 150, 150};

}  // namespace tavrel
