// Placeholder until the graph exists: the commands only switch to the graph tab.
#include "display/graph.h"

#include "app/program.h"
#include "display/main_window.h"

namespace tavrel {

void DrawChannelGraph(Program& p, std::int32_t, bool) {
    p.GraphImage = Image(kGraphWidth, kGraphHeight);
}

void GraphCommand(Program& p, int) { SelectMainTab(p, kGraphTab); }

}  // namespace tavrel
