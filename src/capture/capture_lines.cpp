// A capture of several sources: a line of the recording, a finder of events and a share of the
// one budget for each, all on one clock.
#include <algorithm>

#include "capture/capture.h"

namespace tavrel {

void CaptureState::StartDetectors(std::size_t sources, EventDetector::Line kind, bool record) {
    detector.Start(kind);
    moreDetectors.clear();
    for (std::size_t line = 1; line < sources; ++line) {
        const bool recorded = record && line < lines.Count();
        FrameIntervals* into =
            recorded && kind == EventDetector::Line::Frames ? &lines.Intervals(line) : nullptr;
        EventDetector::Sink sink = [this, line, recorded](const LineEvent& e) {
            if (recorded) lines.Events(line).Add(e);
            if (eventTap) eventTap(line, e);
        };
        moreDetectors.push_back(std::make_unique<EventDetector>(std::move(sink), into));
        moreDetectors.back()->Start(kind);
    }
}

bool AddSourceLines(CaptureState& s, std::span<DmxSource* const> sources, RecordingMode mode) {
    s.lines.DropMore();
    for (std::size_t i = 1; i < sources.size(); ++i) {
        RecordedLine* line = s.lines.Add();
        if (line == nullptr) {
            s.lines.DropMore();
            return false;
        }
        line->info = CaptureStarting(mode, *sources[i]);
        line->info.startUtcMs = s.recording.startUtcMs;  // one start for every line
    }
    return true;
}

void SharedBudget::Start(RecordingLines& lines) {
    total_ = lines.Log(0).Budget();
}

void SharedBudget::Before(RecordingLines& lines, std::size_t line) const {
    if (lines.Count() == 1) return;  // one line keeps its own budget, as it always did
    std::size_t others = 0;
    for (std::size_t i = 0; i < lines.Count(); ++i)
        if (i != line) others += lines.Log(i).BytesHeld();
    lines.Log(line).LimitBudget(others < total_ ? total_ - others : 0);
}

void SharedBudget::Finish(RecordingLines& lines) const {
    if (lines.Count() > 1) lines.Log(0).LimitBudget(total_);
}

void LineTimes::Start(std::uint32_t tick, std::size_t lines) {
    clock_.Start(tick);
    lastMs_.assign(std::max<std::size_t>(lines, 1), 0);
    latestMs_ = 0;
}

std::int32_t LineTimes::Of(std::size_t line, std::uint32_t tick) {
    // A line's frames come in the order they arrived, so its times never go back; this holds
    // them so against a source that stamped one out of order.
    const std::int32_t ms = std::max(clock_.Elapsed(tick), lastMs_[line]);
    lastMs_[line] = ms;
    latestMs_ = std::max(latestMs_, ms);
    return ms;
}

}  // namespace tavrel
