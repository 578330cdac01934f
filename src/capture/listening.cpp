// Listening (R) and listening with recording (E): the changes update the live levels of their
// source's line, and in E a full snapshot joins the line's frame log after every change.
#include <algorithm>

#include "capture/capture.h"

namespace tavrel {

bool Listening::Start(std::span<DmxSource* const> sources) {
    messageCount_ = 0;
    for (DmxSource* source : sources) source->Start(DmxSource::Feed::Changes);
    lines_.assign(std::max<std::size_t>(sources.size(), 1), Line{});
    EventLog& into = record_ ? s_.events : s_.listenEvents;
    into.Clear();
    if (record_) s_.intervals.Clear();
    s_.eventsInto = &into;
    s_.StartDetectors(sources.size(), EventDetector::Line::Changes, record_);
    budget_.Start(s_.lines);
    bool started = true;
    // Each recorded line's all-zero first record; without memory for one the run stops before
    // its first turn.
    for (std::size_t line = 0; line < lines_.size() && Records(line) && started; ++line) {
        budget_.Before(s_.lines, line);
        FrameSnapshot* initial = s_.lines.Log(line).AppendSnapshot();
        started = initial != nullptr;
        if (started) {
            initial->levels = lines_[line].levels;
            initial->timeMs = 0;
            lines_[line].messages = 1;
            ++messageCount_;
        }
    }
    times_.Start(s_.ticks.Now(), lines_.size());
    return started;
}

Receipt Listening::Take(std::size_t line, const SlotChanges& changes) {
    if (line >= lines_.size()) return Receipt::None;  // a source the capture did not start
    const std::int32_t elapsedMs = times_.Of(line, changes.tick);
    FrameSnapshot* record = nullptr;
    if (Records(line)) {
        // The record is had first, so a full memory stops the run before anything is counted.
        budget_.Before(s_.lines, line);
        record = s_.lines.Log(line).AppendSnapshot();
        if (record == nullptr) return Receipt::MemoryFull;
    }
    Line& state = lines_[line];
    state.elapsedMs = elapsedMs;
    state.messages = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.messages) + 1);
    messageCount_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(messageCount_) + 1);
    for (const SlotChange& change : changes)
        state.levels[static_cast<std::size_t>(change.slot)] = change.level;
    if (record != nullptr) {
        record->levels = state.levels;
        record->timeMs = elapsedMs;
    }
    s_.Detector(line).Changes(elapsedMs, changes);
    return Receipt::Taken;
}

}  // namespace tavrel
