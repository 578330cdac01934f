// The display's part of the program state: the toolkit it shows things with, the first channel
// of the bank, the graph's window and image, the geometry of the bank's cells, and the universe
// overview, the events tab, the views of several lines.
#pragma once

#include <cstdint>
#include <string>

#include "display/events.h"
#include "display/line_views.h"
#include "display/universe.h"
#include "platform/gui.h"
#include "platform/image.h"

namespace tavrel {

struct View {
    explicit View(Gui& g) : gui(g) {}
    Gui& gui;
    std::int32_t viewFirstChannel = 1;
    std::int32_t graphChannel = 1;
    std::int32_t graphTimeStart = 0;
    std::int32_t graphTimeEnd = 0;
    std::int32_t graphLevelMin = 0;
    std::int32_t graphLevelMax = 255;
    std::int32_t barWidth = 0;
    std::int32_t rowHeight = 0;
    Image GraphImage;
    Universe universe;
    EventsTab eventsTab;
    LineViews lineViews;
    bool windowsOpen = false;
    // The interface window is shown (its list then follows the plugs).
    bool interfaceWindowShown = false;
    // The folder of the last file opened, saved or exported, where the next dialog starts.
    std::string fileFolder;
    // Whether the window's title names the recording's file, and the start of that recording:
    // a capture that makes another recording gives the plain title back.
    bool titleNamesFile = false;
    std::int64_t titledRecordingStart = 0;
};

}  // namespace tavrel
