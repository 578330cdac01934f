#include "capture/watch_line.h"

#include <algorithm>
#include <span>

namespace tavrel {

WatchLine::WatchLine(std::vector<WatchCondition> conditions, WatchSpans spans)
    : matcher_(std::move(conditions)), tracker_(spans) {}

void WatchLine::Start(std::size_t lines) {
    tracker_ = MomentTracker(tracker_.Spans());
    fires_ = 0;
    lines_.assign(std::max<std::size_t>(lines, 1), Levels{});
}

void WatchLine::Fire(std::int32_t timeMs, const std::optional<WatchFire>& fire, std::size_t line) {
    if (!fire) return;
    ++fires_;
    // One line alone is named as it always was.
    if (lines_.size() == 1) {
        tracker_.Fire(timeMs, fire->cause);
        return;
    }
    tracker_.Fire(timeMs, "Ligne " + std::to_string(line + 1) + " : " + fire->cause);
}

void WatchLine::Event(const LineEvent& event, std::size_t line) {
    if (line >= lines_.size()) return;
    Fire(event.timeMs, matcher_.Event(event), line);
}

void WatchLine::Frame(std::int32_t timeMs, const DmxFrame& frame, std::size_t line) {
    if (line >= lines_.size() || !matcher_.WatchesLevels() || frame.status != 0 ||
        frame.StartCode() != 0)
        return;
    Levels& l = lines_[line];
    const std::size_t slots = std::min<std::size_t>(frame.levels.size(), kLineSlots);
    const std::span<const std::uint8_t> now = frame.levels.first(slots);
    Fire(timeMs, matcher_.Levels(now, std::span(l.now.data(), l.carried)), line);
    std::copy(now.begin(), now.end(), l.now.begin());
    l.carried = slots;
}

void WatchLine::Changes(std::int32_t timeMs, const SlotChanges& changes, std::size_t line) {
    if (line >= lines_.size() || !matcher_.WatchesLevels()) return;
    Levels& l = lines_[line];
    l.before = l.now;
    for (const SlotChange& c : changes)
        if (c.slot > 0 && c.slot < kLineSlots) l.now[static_cast<std::size_t>(c.slot)] = c.level;
    Fire(timeMs, matcher_.Levels(l.now, l.before), line);
}

std::int32_t WatchLine::KeepSpanMs(std::int32_t nowMs, std::int32_t unsaidSinceMs) const {
    const WatchSpans& s = tracker_.Spans();
    const std::int64_t longest =
        std::max<std::int64_t>(s.longestMs, std::int64_t{s.beforeMs} + s.afterMs);
    std::int64_t from = std::min<std::int64_t>(tracker_.KeepFromMs(nowMs),
                                               std::int64_t{unsaidSinceMs} - s.beforeMs);
    from = std::max<std::int64_t>(from, std::int64_t{nowMs} - longest - s.beforeMs);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(nowMs - from, 0, INT32_MAX));
}

}  // namespace tavrel
