// The graph commands A, D, F, H and B: they name the channel and narrow the graph's window.
#pragma once

#include <cstdint>

namespace tavrel {

struct Program;

void GraphCommand(Program& p, int command);
// The program's channel graph: the view's window over the program's recording.
void DrawChannelGraph(Program& p, std::int32_t channel, bool resetWindow);

}  // namespace tavrel
