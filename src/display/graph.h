// The channel history graph: one channel of the recording over the graph's time and level
// window, drawn into the graph image.
#pragma once

#include <cstdint>

#include "display/view.h"
#include "recording/frame_log.h"

namespace tavrel {

// With `resetWindow` the time window first becomes the whole recording.
void DrawChannelGraph(View& v, FrameLog& log, std::int32_t channel, bool resetWindow);
// Redraws `graphChannel` when it names a channel, and shows the new picture.
void RedrawGraph(View& v, FrameLog& log, bool resetWindow);

}  // namespace tavrel
