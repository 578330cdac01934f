// The main window: status labels, the tab panel with the graph and the 48-channel bank, menus.
#pragma once

#include <cstdint>
#include <vector>

#include "display/view.h"
#include "platform/vocabulary.h"

namespace tavrel {

// Builds and shows the window with its menus and the given keyboard shortcuts; 0 when its
// controls could not be attached.
int OpenMainWindow(View& v, const std::vector<Shortcut>& shortcuts);
void LabelBankChannels(View& v, std::int32_t first);
void SetChannelCell(View& v, std::int32_t first, std::int32_t channel, std::uint8_t level);
// Cells 0 to count - 1 show levels[first + i]; a cell whose channel is above 512 shows an
// empty bar and no level.
void ShowSnapshotInBank(View& v, std::int32_t first, const std::uint8_t* levels,
                        std::int32_t count);
void SelectMainTab(View& v, int tab);

}  // namespace tavrel
