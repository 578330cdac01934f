// A span of a recording saved on its own, as a watch keeps each moment: the records and events
// of a time span of the log (or of every line, on their one time base), in a recording of the
// newest format that opens as any other.
//
// The file is re-timed: its time 0 is the span's start (the capture's start when the span
// begins before it), and its header's start time moves with it, so the file reads as a capture
// that began then. Listening with recording keeps a record only at changes: the last record
// before the span comes first, timed at its start, so that the file begins on the universe as
// it stood then.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "recording/event_log.h"
#include "recording/file_result.h"
#include "recording/frame_log.h"
#include "recording/recording_file.h"
#include "recording/recording_lines.h"
#include "recording/safe_file.h"

namespace tavrel {

struct LogSpan {
    std::int64_t fromMs = 0;  // the capture's times, both ends included
    std::int64_t toMs = 0;
};

// The span's records copied into `into` (cleared first) and its events into `events` (cleared
// first; none when `from` is null), re-timed as above; `info` gets the span's start time. False
// when memory could not be had; `into` may then hold part of the span.
bool CopySpan(const FrameLog& log, const EventLog* from, const RecordingInfo& info, LogSpan span,
              FrameLog& into, EventLog& events, RecordingInfo& spanInfo);

// The span saved through the safe writer. The span holding no record is refused (Empty).
FileResult SaveLogSpan(const std::string& path, const FrameLog& log, const EventLog* events,
                       const RecordingInfo& info, LogSpan span, const std::string& programVersion,
                       FileOps& ops = FileOps::System());

// Lines with storage of their own: a span's copy of every line.
struct SpanLines {
    FrameLog log;
    RecordingInfo info;
    EventLog events;
    FrameIntervals intervals;
    RecordingLines lines{log, info, events, intervals};
};

// Every line's span copied into `into` (its lines replaced), line i with the span of
// `events[i]` (none past its end or when null), all re-timed from the one span's start. False
// when memory could not be had.
bool CopySpan(const RecordingLines& from, std::span<const EventLog* const> events, LogSpan span,
              SpanLines& into);

// Every line's span saved through the safe writer, each with its own events (`lines.Events`).
// Refused (Empty) when no line holds a record in the span.
FileResult SaveLogSpan(const std::string& path, const RecordingLines& lines, LogSpan span,
                       const std::string& programVersion, FileOps& ops = FileOps::System());

// Whether any line holds a record (a span's copy holding none is not saved).
bool AnyRecord(const RecordingLines& lines);

}  // namespace tavrel
