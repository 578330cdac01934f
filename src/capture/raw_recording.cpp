// Raw recording (S): every received DMX frame is stored with its time.
#include <algorithm>
#include <cstring>

#include "capture/capture_common.h"
#include "interface/framing.h"

namespace tavrel {

void RawRecording::Start() {
    messageCount_ = 0;
    StartLine(c_, false);
    clock_.Start(s_.ticks.Now());
}

Receipt RawRecording::TakeFrame() {
    const std::int32_t length = ReceiveLabel(c_, kReceivedDmxPacket);
    lastLength_ = length;
    if (length < 1) return Receipt::None;
    // A payload of 1 or 2 bytes carries no channel.
    if (length <= 2) return Receipt::Dropped;
    const std::int32_t elapsedMs = ElapsedSince(s_.ticks, clock_);
    FrameSnapshot* record = s_.FrameLog.AppendSnapshot();
    if (record == nullptr) return Receipt::MemoryFull;
    elapsedMs_ = elapsedMs;
    messageCount_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(messageCount_) + 1);
    // Label 5 payload: [0] the widget's receive status, [1] the start code,
    // [2..] channels 1 onward. A longer frame than a record holds is cut at channel 512.
    const std::size_t levels = std::min<std::size_t>(static_cast<std::size_t>(length) - 1, kSlots);
    std::memcpy(record->levels.data(), c_.receiveBuffer.data() + 1, levels);
    record->status = c_.receiveBuffer[0];
    record->slotCount = static_cast<std::uint16_t>(levels);
    record->timeMs = elapsedMs;
    return Receipt::Taken;
}

}  // namespace tavrel
