#include "recording/log_span.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "recording/log_file.h"

namespace tavrel {

namespace {

// The first record timed at or after `ms`; a capture's times never go back.
std::size_t FirstFrom(const FrameLog& log, std::int64_t ms) {
    std::size_t low = 0;
    std::size_t high = log.Size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (log.At(mid).timeMs < ms) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

FileResult Refused() {
    FileResult empty;
    empty.error = FileError::Empty;
    return empty;
}

bool Put(FrameLog& into, const FrameSnapshot& record, std::int64_t timeMs) {
    FrameSnapshot* s = into.AppendSnapshot();
    if (s == nullptr) return false;
    *s = record;
    s->timeMs = static_cast<std::int32_t>(timeMs);
    return true;
}

}  // namespace

bool CopySpan(const FrameLog& log, const EventLog* from, const RecordingInfo& info, LogSpan span,
              FrameLog& into, EventLog& events, RecordingInfo& spanInfo) {
    into.ClearLog();
    events.Clear();
    const std::int64_t origin = std::max<std::int64_t>(span.fromMs, 0);
    spanInfo = info;
    if (info.startUtcMs != kUnknownStart) spanInfo.startUtcMs = info.startUtcMs + origin;
    std::size_t i = FirstFrom(log, span.fromMs);
    if (info.mode == RecordingMode::ChangeOfState && i > 0 &&
        (i == log.Size() || log.At(i).timeMs > span.fromMs)) {
        const FrameSnapshot before = log.At(i - 1);  // At's reference ends at the next read
        if (!Put(into, before, span.fromMs - origin)) return false;
    }
    for (; i < log.Size(); ++i) {
        const FrameSnapshot& record = log.At(i);
        if (record.timeMs > span.toMs) break;
        if (!Put(into, record, record.timeMs - origin)) return false;
    }
    into.FinishPacking();
    log.ReleaseUnpacked();  // a watch copies a span now and then, for days: keep nothing for it
    if (from == nullptr) return true;
    for (const LineEvent& e : from->Events()) {
        if (e.timeMs < span.fromMs || e.timeMs > span.toMs) continue;
        LineEvent moved = e;
        moved.timeMs = static_cast<std::int32_t>(e.timeMs - origin);
        events.Add(moved);
    }
    return true;
}

FileResult SaveLogSpan(const std::string& path, const FrameLog& log, const EventLog* events,
                       const RecordingInfo& info, LogSpan span, const std::string& programVersion,
                       FileOps& ops) {
    FrameLog records;
    EventLog spanEvents;
    RecordingInfo spanInfo;
    if (!CopySpan(log, events, info, span, records, spanEvents, spanInfo))
        return SystemFailure(FileError::Write, ENOMEM);
    if (records.Size() == 0) return Refused();
    LineFindings findings;
    findings.events = &spanEvents;
    return SaveLog(path, records, spanInfo, findings, programVersion, {}, ops);
}

bool CopySpan(const RecordingLines& from, std::span<const EventLog* const> events, LogSpan span,
              SpanLines& into) {
    into.lines.DropMore();
    for (std::size_t i = 0; i < from.Count(); ++i) {
        const bool first = i == 0;
        RecordedLine* added = first ? nullptr : into.lines.Add();
        if (!first && added == nullptr) return false;
        const EventLog* lineEvents = i < events.size() ? events[i] : nullptr;
        if (!CopySpan(from.Log(i), lineEvents, from.Info(i), span, into.lines.Log(i),
                      into.lines.Events(i), into.lines.Info(i)))
            return false;
        into.lines.Intervals(i).Clear();
    }
    return true;
}

FileResult SaveLogSpan(const std::string& path, const RecordingLines& lines, LogSpan span,
                       const std::string& programVersion, FileOps& ops) {
    std::unique_ptr<SpanLines> copy;
    try {
        copy = std::make_unique<SpanLines>();
    } catch (const std::bad_alloc&) {
        return SystemFailure(FileError::Write, ENOMEM);
    }
    std::vector<const EventLog*> events;
    for (std::size_t i = 0; i < lines.Count(); ++i) events.push_back(&lines.Events(i));
    if (!CopySpan(lines, events, span, *copy)) return SystemFailure(FileError::Write, ENOMEM);
    if (!AnyRecord(copy->lines)) return Refused();
    return SaveLog(path, copy->lines, programVersion, {}, ops);
}

bool AnyRecord(const RecordingLines& lines) {
    for (std::size_t i = 0; i < lines.Count(); ++i)
        if (lines.Log(i).Size() > 0) return true;
    return false;
}

}  // namespace tavrel
