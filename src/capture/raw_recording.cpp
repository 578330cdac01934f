// Raw recording (S): every DMX frame is stored with its time, in its source's line.
#include <algorithm>
#include <cstring>

#include "capture/capture.h"

namespace tavrel {

void RawRecording::Start(std::span<DmxSource* const> sources) {
    messageCount_ = 0;
    for (DmxSource* source : sources) source->Start(DmxSource::Feed::Frames);
    s_.events.Clear();
    s_.intervals.Clear();
    s_.eventsInto = &s_.events;
    s_.StartDetectors(sources.size(), EventDetector::Line::Frames, true);
    lineMs_.assign(std::max<std::size_t>(sources.size(), 1), 0);
    budget_.Start(s_.lines);
    times_.Start(s_.ticks.Now(), lineMs_.size());
}

Receipt RawRecording::Take(std::size_t line, const DmxFrame& frame) {
    if (line >= lineMs_.size()) return Receipt::None;  // a source the capture did not start
    EventDetector& detector = s_.Detector(line);
    // A frame of a start code alone carries no channel, nor a time of its own.
    if (frame.Channels() == 0) {
        detector.Frame(lineMs_[line], frame);
        return Receipt::Dropped;
    }
    const std::int32_t elapsedMs = times_.Of(line, frame.tick);
    FrameSnapshot* record = nullptr;
    if (line < s_.lines.Count()) {
        budget_.Before(s_.lines, line);
        record = s_.lines.Log(line).AppendSnapshot();
        if (record == nullptr) return Receipt::MemoryFull;
    }
    detector.Frame(elapsedMs, frame);
    lineMs_[line] = elapsedMs;
    if (record == nullptr) return Receipt::Taken;  // a line the capture does not record
    messageCount_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(messageCount_) + 1);
    // A longer frame than a record holds is cut at channel 512.
    const std::size_t levels = std::min<std::size_t>(frame.levels.size(), kSlots);
    std::memcpy(record->levels.data(), frame.levels.data(), levels);
    record->status = frame.status;
    record->slotCount = static_cast<std::uint16_t>(levels);
    record->timeMs = elapsedMs;
    return Receipt::Taken;
}

}  // namespace tavrel
