// The curve of one channel over the whole recording: one pass over the frame log, one segment per
// consecutive pair of the records that carry the channel's level, drawn from the later point to
// the earlier one.
#pragma once

#include <cstdint>

#include "display/graph_scale.h"
#include "platform/image.h"
#include "recording/frame_log.h"

namespace tavrel {

// `channel` indexes the levels (0 to 512). Does not move the log's cursor.
void DrawChannelCurve(Image& image, const FrameLog& log, std::int32_t channel,
                      const GraphScale& scale, std::uint32_t pixel);

}  // namespace tavrel
