// The widget messages a DMX USB Pro sends for received DMX frames: every frame (label 5) or only
// the changes (label 9).
#pragma once

#include <cstddef>
#include <cstdint>

#include "drivers/sim/line_sources.h"
#include "drivers/sim/sim_device.h"

namespace tavrel::sim {

// Queues one label-5 message carrying the whole frame; returns the number of messages (1).
std::size_t AppendDmxPacket(const DmxFrame& frame, ByteQueue& rx);

// Queues the label-9 messages for the slots of `frame` that differ from `known` (kDmxSlots
// bytes), then updates `known`. Returns the number of messages, 0 when nothing changed.
std::size_t AppendChangeMessages(const DmxFrame& frame, std::uint8_t* known, ByteQueue& rx);

}  // namespace tavrel::sim
