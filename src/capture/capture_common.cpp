// The time since a run began, the receive of one widget message and the line's activity,
// shared by the capture runs.
#include "capture/capture_common.h"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "interface/framing.h"

namespace tavrel {

std::int32_t ElapsedSince(TickCounter& ticks, CaptureClock& clock) {
    return clock.Elapsed(ticks.Now());
}

std::int32_t ReceiveLabel(Connection& c, int label) {
    if (c.ola.active) return OlaReceive(c, label, c.receiveBuffer.data(), c.receiveBuffer.size());
    return ReceiveWidgetMessage(c.driver, c.activeHandle, c.receiveState, label,
                                c.receiveBuffer.data(), c.receiveBuffer.size(), 0);
}

FrameSummary RawRecording::LastFrame() const {
    // Label 5 payload: [0] the widget's receive status, 0 when the frame came whole; [1] the
    // start code; [2..] channels 1 onward.
    FrameSummary frame;
    const auto length = std::min<std::size_t>(static_cast<std::size_t>(std::max(lastLength_, 0)),
                                              c_.receiveBuffer.size());
    if (length < 1) return frame;
    frame.flaggedError = c_.receiveBuffer[0] != 0;
    frame.slotCount = static_cast<std::int32_t>(std::min<std::size_t>(length - 1, kSlots));
    if (frame.slotCount > 0) {
        frame.startCode = c_.receiveBuffer[1];
        frame.levels = c_.receiveBuffer.data() + 1;
    }
    return frame;
}

void StartLine(Connection& c, bool changesOnly) {
    if (c.ola.active) {
        OlaPurge(c);
        OlaSetChangesOnly(c, changesOnly);
        return;
    }
    PurgeReceive(c.driver, c.activeHandle, c.receiveState);
    // Label 8, one byte: 0 sends every frame, 1 changes only.
    const std::uint8_t mode = changesOnly ? 1 : 0;
    SendWidgetMessage(c.driver, c.activeHandle, kReceiveOnChangeMode, &mode, 1);
}

void LineActivity::Start(std::uint32_t now) {
    *this = LineActivity{};
    start_ = last_ = now;
}

void LineActivity::Advance(std::uint32_t now) {
    const std::uint32_t bucket = (now - start_) / kBucketMs;  // right across a wrap
    if (bucket <= bucket_) return;  // the same bucket, or a reading that went back
    if (bucket - bucket_ >= kBuckets) {
        counts_.fill(0);
    } else {
        for (std::uint32_t b = bucket_ + 1; b <= bucket; ++b) counts_[b % kBuckets] = 0;
    }
    bucket_ = bucket;
}

void LineActivity::Note(std::uint32_t now, bool flaggedError) {
    Advance(now);
    ++counts_[bucket_ % kBuckets];
    ++messages_;
    if (flaggedError) ++errors_;
    last_ = now;
}

std::int32_t LineActivity::PerSecond(std::uint32_t now) {
    Advance(now);
    return std::accumulate(counts_.begin(), counts_.end(), 0);
}

std::uint32_t LineActivity::Silence(std::uint32_t now) const {
    // Both from the start, so that a reading that went back gives no silence, not a huge one.
    const std::uint32_t sinceStart = now - start_;
    const std::uint32_t lastSinceStart = last_ - start_;
    return sinceStart > lastSinceStart ? sinceStart - lastSinceStart : 0;
}

RecordingInfo CaptureStarting(RecordingMode mode, const Connection& c) {
    RecordingInfo info;
    info.mode = mode;
    info.startUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    if (const OlaUniverseInfo* universe = OlaUniverseAt(c, c.selectedInterface)) {
        // An OLA universe: its name, and where olad answered.
        info.widgetDescription = OlaSourceName(universe->id) + " · " + universe->name;
        info.widgetSerial = c.ola.setting.address.Text();
    } else if (const InterfaceRecord* record = InterfaceRecordAt(c, c.selectedInterface)) {
        info.widgetDescription = record->description;
        info.widgetSerial = record->serialNumber;
    }
    return info;
}

}  // namespace tavrel
