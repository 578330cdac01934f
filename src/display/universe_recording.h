// The universe overview of a recording in memory, as a capture would have left it: the levels
// of its last record that carries levels, and each channel's range over all such records.
#pragma once

#include "display/universe.h"
#include "recording/frame_log.h"

namespace tavrel {

// Notes and draws the recording; an empty one (or one with no levels) leaves every cell
// without a level.
void ShowRecordingInUniverse(Gui& gui, Universe& u, const FrameLog& log);

}  // namespace tavrel
