// Screenshots of the program's windows for review, rendered without a screen.
#pragma once

#include <string>

#include "platform/gui.h"

namespace tavrel {

// Renders window `windowId` of a Qt adapter (menu bar and client area, no frame) into a PNG file.
// False when `gui` is not the Qt adapter, the window does not exist or the file cannot be written.
bool SaveWindowScreenshot(Gui& gui, int windowId, const std::string& pngPath);

}  // namespace tavrel
