// The channel history graph and the commands that name and narrow it.
#pragma once

#include <cstdint>

namespace tavrel {

struct Program;

void DrawChannelGraph(Program& p, std::int32_t channel, bool resetWindow);
// A, D, F, H and B.
void GraphCommand(Program& p, int command);

}  // namespace tavrel
