// The time since a run began and the receive of one widget message, shared by the capture runs.
#include "capture/capture_common.h"

#include "interface/framing.h"

namespace tavrel {

std::int32_t ElapsedSince(TickCounter& ticks, CaptureClock& clock) {
    return clock.Elapsed(ticks.Now());
}

std::int32_t ReceiveLabel(Connection& c, int label) {
    return ReceiveWidgetMessage(c.driver, c.activeHandle, c.receiveState, label,
                                c.receiveBuffer.data(), c.receiveBuffer.size(), 0);
}

}  // namespace tavrel
