// A journal's turns, and the files it goes on in when its log drops its oldest chunks (a watch
// keeps a span): once a file holds as much that the log dropped as the log holds, a new one
// begins with what the log holds, and the one before is removed once that is handed over.
#include <algorithm>
#include <cerrno>

#include "recording/journal.h"
#include "recording/journal_folder.h"

namespace tavrel {

using journal_format::kK;

void Journal::Turn(const RecordingLines& lines) {
    if (!running_) return;
    bool segment = false;
    for (std::size_t line = 0; line < lines.Count(); ++line) {
        if (line == lines_.size()) BeginLine(line, lines.Info(line), lines.Log(line));
        segment = segment || SegmentDue(line, lines.Log(line));
    }
    if (segment && BeginSegment()) {
        for (std::size_t line = 0; line < lines.Count(); ++line)
            Reseed(line, lines.Log(line), lines.Events(line));
    }
    bool whole = true;
    for (std::size_t line = 0; line < lines.Count(); ++line) {
        TurnLine(line, lines.Log(line), lines.Events(line), lines.Intervals(line));
        whole = whole && Journaled(line, lines.Log(line));
    }
    if (whole) EndSegment();
}

void Journal::TurnOne(const FrameLog& log, const EventLog& events,
                      const FrameIntervals& intervals) {
    if (SegmentDue(0, log) && BeginSegment()) Reseed(0, log, events);
    TurnLine(0, log, events, intervals);
    if (Journaled(0, log)) EndSegment();
}

bool Journal::Journaled(std::size_t line, const FrameLog& log) const {
    const Line& l = lines_[line];
    return l.journaled == log.Size() + (log.DroppedRecords() - l.base);
}

bool Journal::SegmentDue(std::size_t line, const FrameLog& log) const {
    if (!retiring_.empty()) return false;  // the file before is not gone yet
    const Line& l = lines_[line];
    const std::uint64_t shift = log.DroppedRecords() - l.base;
    return shift > 0 && (shift / kK > l.chunksQueued || shift >= log.Size());
}

// A new file, its header first, for the blocks after it; the file before it goes once they
// are written (EndSegment), so that a crash meanwhile leaves one or the other whole.
bool Journal::BeginSegment() {
    if (Fault() != JournalFault::None) return false;
    std::string path;
    const int fd = folder_->Create(header_.startUtcMs, path);
    if (fd < 0) {
        fault_ = JournalFaultOf(errno);
        return false;
    }
    Job job;
    job.kind = Job::Kind::Segment;
    job.index = static_cast<std::uint64_t>(fd);
    job.bytes.assign(head_.begin(), head_.end());
    job.path = path;
    Push(std::move(job));
    retiring_ = path_;
    path_ = path;
    return true;
}

// The line starts again in the new file with what its log holds now, and the events from the
// time of its first record held.
void Journal::Reseed(std::size_t line, const FrameLog& log, const EventLog& events) {
    Line& l = lines_[line];
    l.base = log.DroppedRecords();
    l.chunksQueued = l.journaled = 0;
    l.lastRecordsAt = l.lastEventsAt = l.lastIntervalsAt = 0;  // due at once
    l.eventsTotal = l.intervalsCount = UINT64_MAX;
    const std::vector<LineEvent>& kept = events.Events();
    const std::int32_t from = log.Size() > 0 ? log.At(0).timeMs : 0;
    l.eventsBase = static_cast<std::uint64_t>(
        std::partition_point(kept.begin(), kept.end(),
                             [&](const LineEvent& e) { return e.timeMs < from; }) -
        kept.begin());
    l.eventsJournaled = l.eventsBase;
    if (line == 0) return;
    Job job;
    job.kind = Job::Kind::Header;
    job.line = line;
    job.bytes = l.head;
    Push(std::move(job));
}

void Journal::EndSegment() {
    if (retiring_.empty()) return;
    Job job;
    job.kind = Job::Kind::Retire;
    job.path = retiring_;
    Push(std::move(job));
    retiring_.clear();
}

}  // namespace tavrel
