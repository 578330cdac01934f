// The main window: status labels, the tab panel with the graph and the 48-channel bank, menus.
#pragma once

#include <cstdint>

#include "display/controls.h"

namespace tavrel {

struct Program;

int OpenMainWindow(Program& p);
void LabelBankChannels(Program& p, std::int32_t first);
void SetChannelCell(Program& p, std::int32_t first, std::int32_t channel, std::uint8_t level);
void ShowSnapshotInBank(Program& p, std::int32_t first, const std::uint8_t* levels,
                        std::int32_t count);
void SelectMainTab(Program& p, int tab);

}  // namespace tavrel
