// The generated DMX line of a simulated widget. This first version generates nothing: only
// injected bytes reach the host.
#include "drivers/sim/sim_device.h"

namespace tavrel::sim {

class LineGenerator {};

void LineDeleter::operator()(LineGenerator* line) const { delete line; }

void ConfigureLine(SimDevice&) {}
void RestartLine(SimDevice&) {}
void PumpLine(SimDevice&) {}
void LineModeChanged(SimDevice&) {}
std::int64_t NanosUntilNextFrame(SimDevice&) { return -1; }
void DestroyLine(SimDevice& device) { device.line.reset(); }

}  // namespace tavrel::sim
