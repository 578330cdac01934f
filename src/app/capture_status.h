// What the capture commands show: the box of a refused command, the time and message count of
// a run, the box of a full memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrel {

struct Program;
class DmxSource;

// Shows the "no interface" box and returns true when no interface is connected; else fills
// the sources.
bool RefuseWithoutInterface(Program& p);
// The capture's sources from the connected set in connection order (source i is line i), then
// those a test or a benchmark gave the loop itself.
void FillSources(Program& p);
// What FillSources keeps of the sources now: those a test or a benchmark gave after the set's;
// none when it gave the whole list, which is then kept as it is.
std::optional<std::vector<DmxSource*>> GivenSources(const Program& p);
// The sources made again from the connected set, then `given`. Called as soon as a line's
// source dies with it (a universe let go), so that none is left pointing at it.
void MakeSources(Program& p, const std::vector<DmxSource*>& given);
void ShowProgress(Program& p, std::int32_t elapsedMs, std::int32_t messageCount);
// The box shown after a capture stopped because no memory was left for another record.
void ShowMemoryFull(Program& p);

}  // namespace tavrel
