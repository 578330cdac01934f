// What the capture commands show: the box of a refused command, the time and message count of
// a run, the box of a full memory.
#pragma once

#include <cstdint>

namespace tavrel {

struct Program;

// Shows the "no interface" box and returns true when no interface is connected; else fills
// the sources.
bool RefuseWithoutInterface(Program& p);
// The capture's sources from the connected set in connection order (source i is line i), then
// those a test or a benchmark gave the loop itself.
void FillSources(Program& p);
void ShowProgress(Program& p, std::int32_t elapsedMs, std::int32_t messageCount);
// The box shown after a capture stopped because no memory was left for another record.
void ShowMemoryFull(Program& p);

}  // namespace tavrel
