// Pieces shared by the capture runs: the time since a run began, the receive of one widget
// message and the change-of-state decoder.
#pragma once

#include <cstdint>
#include <span>

#include "capture/capture.h"
#include "capture/capture_clock.h"

namespace tavrel {

// Milliseconds from `startTick` to now, as the wrap-around difference of two readings.
std::int32_t ElapsedSince(TickCounter& ticks, CaptureClock& clock);

// One widget message of `label` into receiveBuffer: its payload length, or 0.
std::int32_t ReceiveLabel(Connection& c, int label);

// Purges the line and sets its receive mode: the widget's, or an OLA universe's.
void StartLine(Connection& c, bool changesOnly);

// Applies one change-of-state payload to `liveSnapshot`: the slots it set.
SlotChanges DecodeChangeOfState(std::span<const std::uint8_t> payload, LiveSnapshot& liveSnapshot);

}  // namespace tavrel
