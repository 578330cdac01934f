// Listening (R) and listening with recording (E): the widget's change-of-state messages update
// the live levels, and in E a full snapshot joins the frame log after every message.
#include <algorithm>

#include "capture/capture_common.h"
#include "interface/framing.h"

namespace tavrel {

bool Listening::Start() {
    messageCount_ = 0;
    StartLine(c_, true);
    liveSnapshot_.fill(0);
    bool started = true;
    if (record_) {
        // The all-zero first record; without memory for it the run stops before its first turn.
        FrameSnapshot* initial = s_.FrameLog.AppendSnapshot();
        started = initial != nullptr;
        if (started) {
            initial->levels = liveSnapshot_;
            initial->timeMs = 0;
            messageCount_ = 1;
        }
    }
    clock_.Start(s_.ticks.Now());
    return started;
}

Receipt Listening::TakeChange() {
    const std::int32_t length = ReceiveLabel(c_, kChangeOfStatePacket);
    if (length < 1) return Receipt::None;
    const std::int32_t elapsedMs = ElapsedSince(s_.ticks, clock_);
    FrameSnapshot* record = nullptr;
    if (record_) {
        // The record is had first, so a full memory stops the run before anything is counted.
        record = s_.FrameLog.AppendSnapshot();
        if (record == nullptr) return Receipt::MemoryFull;
    }
    elapsedMs_ = elapsedMs;
    messageCount_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(messageCount_) + 1);
    // Only bytes inside this payload count: what lies past it is left over from earlier messages.
    const auto size =
        std::min<std::size_t>(static_cast<std::size_t>(length), c_.receiveBuffer.size());
    changes_ = DecodeChangeOfState({c_.receiveBuffer.data(), size}, liveSnapshot_);
    if (record != nullptr) {
        record->levels = liveSnapshot_;
        record->timeMs = elapsedMs;
    }
    return Receipt::Taken;
}

}  // namespace tavrel
