#include "recording/journal.h"

#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "recording/event_sections.h"
#include "recording/journal_folder.h"
#include "recording/journal_format.h"
#include "recording/log_file.h"

namespace tavrel {

using namespace journal_format;

namespace {

class NoChunks final : public ChunkSource {
  public:
    bool NextChunk(ChunkView&) override { return false; }
};

}  // namespace

Journal::~Journal() {
    if (worker_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            DropJobs();
            running_ = false;
        }
        wake_.notify_all();
        worker_.join();
    }
    if (fd_ >= 0) close(fd_);
    if (oldFd_ >= 0) close(oldFd_);
    ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(compressor_));
}

std::uint64_t Journal::Now() const {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000u +
           static_cast<std::uint64_t>(t.tv_nsec / 1000000);
}

bool Journal::Begin(const JournalFolder& folder, const RecordingInfo& info,
                    const std::string& version) {
    if (running_) return false;  // one capture at a time
    fault_ = JournalFault::None;
    if (!folder.On()) return false;
    folder_ = &folder;
    lines_.assign(1, Line{});
    linesEnded_ = 1;
    end_ = kept_ = 0;
    written_.assign(1, {});
    limit_ = folder.Limit();
    fd_ = folder.Create(info.startUtcMs, path_);
    if (fd_ < 0) {
        fault_ =
            errno == ENOENT || errno == ENOTDIR ? JournalFault::NoFolder : JournalFaultOf(errno);
        return false;
    }
    header_ = RecordingHeader{};
    header_.mode = info.mode;
    header_.chunkEncoding = kPackedChunkEncoding;
    header_.startUtcMs = info.startUtcMs;
    header_.widgetDescription = info.widgetDescription;
    header_.widgetSerial = info.widgetSerial;
    header_.programVersion = version;
    StringSink head;
    NoChunks none;
    WriteRecording(head, header_, none);
    filePath_ = path_;  // the writer's from here on
    othersBytes_ = folder.Prune(limit_ > head.text.size() ? limit_ - head.text.size() : 0, path_);
    if (!WithinBudget(head.text.size()) || !WriteAll(fd_, 0, head.text.data(), head.text.size()) ||
        fdatasync(fd_) != 0) {
        if (fault_ == JournalFault::None) fault_ = JournalFaultOf(errno);
        close(fd_);
        fd_ = -1;
        return false;
    }
    end_ = kept_ = head.text.size();
    head_ = head.text;
    retiring_.clear();
    if (compressor_ == nullptr) compressor_ = ZSTD_createCCtx();
    Line& first = lines_[0];
    first.lastRecordsAt = first.lastEventsAt = first.lastIntervalsAt = Now();
    running_ = true;
    worker_ = std::thread([this] { Work(); });
    return true;
}

// A line after the first: its header, as the file's with its own source, goes first.
void Journal::BeginLine(std::size_t line, const RecordingInfo& info, const FrameLog& log) {
    lines_.emplace_back();
    Line& l = lines_.back();
    l.base = log.DroppedRecords();
    l.lastRecordsAt = l.lastEventsAt = l.lastIntervalsAt = Now();
    RecordingHeader header = header_;
    header.mode = info.mode;
    header.startUtcMs = info.startUtcMs;
    header.widgetDescription = info.widgetDescription;
    header.widgetSerial = info.widgetSerial;
    StringSink head;
    NoChunks none;
    WriteRecording(head, header, none);
    Job job;
    job.kind = Job::Kind::Header;
    job.line = line;
    job.bytes.assign(head.text.begin(), head.text.end());
    l.head = job.bytes;
    Push(std::move(job));
}

void Journal::Due(std::size_t line, const FrameLog& log, const EventLog& events,
                  const FrameIntervals& intervals) {
    // A disk slower than the capture: what is due waits in the logs, not in memory twice.
    if (Fault() != JournalFault::None || queued_.load(std::memory_order_relaxed) > kMaxQueued)
        return;
    DueRecords(line, log);
    // After the records of the turn: an event is mostly timed at a frame already journaled.
    Line& l = lines_[line];
    const bool newEvents = events.Total() != l.eventsTotal;
    const bool newIntervals = intervals.count != l.intervalsCount;
    if (!newEvents && !newIntervals) return;
    const std::uint64_t now = Now();
    const bool eventsDue = newEvents && now - l.lastEventsAt >= recordsEveryMs_;
    const bool intervalsDue = newIntervals && now - l.lastIntervalsAt >= intervalsEveryMs_;
    if (!eventsDue && !intervalsDue) return;
    l.lastEventsAt = now;
    if (intervalsDue) l.lastIntervalsAt = now;
    QueueEvents(line, events, intervalsDue ? &intervals : nullptr);
}

// The events kept since the last block (blocks of at most kEventsPerSection), the counts of
// all, and the intervals when given.
void Journal::QueueEvents(std::size_t line, const EventLog& events,
                          const FrameIntervals* intervals) {
    Line& l = lines_[line];
    const std::vector<LineEvent>& kept = events.Events();
    if (kept.size() < l.eventsJournaled) {  // the log was cleared
        l.eventsJournaled = kept.size();
        l.eventsBase = std::min(l.eventsBase, l.eventsJournaled);
    }
    do {
        Job job;
        job.kind = Job::Kind::Events;
        job.line = line;
        job.index = l.eventsJournaled - l.eventsBase;
        const std::size_t n =
            std::min<std::size_t>(kept.size() - l.eventsJournaled, kEventsPerSection);
        job.records = static_cast<std::uint32_t>(n);
        job.events.assign(kept.begin() + static_cast<std::ptrdiff_t>(l.eventsJournaled),
                          kept.begin() + static_cast<std::ptrdiff_t>(l.eventsJournaled + n));
        l.eventsJournaled += n;
        job.bytes = EncodeEventCounts(events);
        if (intervals != nullptr && l.eventsJournaled == kept.size()) {
            job.intervals = EncodeIntervals(*intervals);
            l.intervalsCount = intervals->count;
        }
        Push(std::move(job));
    } while (l.eventsJournaled < kept.size());
    l.eventsTotal = events.Total();
}

void Journal::DueRecords(std::size_t line, const FrameLog& log) {
    Line& l = lines_[line];
    // Each full chunk as the log's packer packed it, on that thread: until then its records go
    // in records blocks like any others, so that no record waits for a chunk to be packed (the
    // writer packing it itself could hold the records after it back for longer than a second).
    // A chunk the log keeps plain (no packing, or a pack that found no memory) has the writer
    // pack it.
    // Indexes are the file's: the log's moved down by the chunks it dropped since the file's
    // record 0 (none were dropped before being handed: see SegmentDue).
    const std::uint64_t shift = log.DroppedRecords() - l.base;
    while (l.chunksQueued + 1 < log.ChunkCount() + shift / kK) {
        const std::size_t c = l.chunksQueued - shift / kK;  // in the log
        Job job;
        job.line = line;
        job.index = l.chunksQueued * kK;
        job.records = static_cast<std::uint32_t>(kK);
        if (const PackedChunk* packed = log.Packed(c)) {
            job.kind = Job::Kind::Chunk;
            job.bytes.assign(packed->Data(), packed->Data() + packed->Size());
        } else if (const FrameSnapshot* plain = log.PlainChunk(c);
                   plain != nullptr && (!log.Packing() || !log.PackingPending())) {
            job.kind = Job::Kind::PlainChunk;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(plain);
            job.bytes.assign(bytes, bytes + kK * kRecordBytes);
        } else {
            break;  // still being packed: a later turn
        }
        Push(std::move(job));
        ++l.chunksQueued;
        l.journaled = std::max<std::uint64_t>(l.journaled, l.chunksQueued * kK);
    }
    if (log.Size() + shift <= l.journaled) return;
    const std::uint64_t now = Now();
    if (now - l.lastRecordsAt < recordsEveryMs_) return;
    l.lastRecordsAt = now;
    QueueRecords(line, log, l.journaled, log.Size() + shift, shift);
    l.journaled = log.Size() + shift;
}

// Records [from, to) of the file (the log's from - shift on) as blocks of one chunk each.
void Journal::QueueRecords(std::size_t line, const FrameLog& log, std::uint64_t from,
                           std::uint64_t to, std::uint64_t shift) {
    while (from < to) {
        const std::uint64_t chunk = from / kK;
        const std::uint64_t upto = std::min(to, (chunk + 1) * kK);
        Job job;
        job.kind = Job::Kind::Records;
        job.line = line;
        job.index = from;
        job.records = static_cast<std::uint32_t>(upto - from);
        {
            // A buffer the writer is done with: no allocation (and no fresh pages) each time.
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                job.bytes = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        job.bytes.resize(job.records * kRecordBytes);
        if (const FrameSnapshot* plain = log.PlainChunk(chunk - shift / kK)) {
            std::memcpy(job.bytes.data(), plain + (from - chunk * kK), job.bytes.size());
        } else {
            for (std::uint64_t i = from; i < upto; ++i)
                std::memcpy(job.bytes.data() + (i - from) * kRecordBytes, &log.At(i - shift),
                            kRecordBytes);
        }
        Push(std::move(job));
        from = upto;
    }
}

void Journal::Push(Job job) {
    queued_.fetch_add(job.Bytes(), std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void Journal::End(const FrameLog& log, const EventLog& events, const FrameIntervals& intervals) {
    if (!running_) return;
    if (SegmentDue(0, log) && BeginSegment()) Reseed(0, log, events);
    if (Fault() == JournalFault::None) {
        EndLine(0, log, events, intervals);
        EndSegment();
    }
    Close(log.Size() + (log.DroppedRecords() - lines_[0].base),
          log.Size() > 0 ? log.At(log.Size() - 1).timeMs : 0);
}

void Journal::End(const RecordingLines& lines) {
    if (!running_) return;
    // A line added since the last turn has its header first.
    for (std::size_t line = lines_.size(); line < lines.Count(); ++line)
        BeginLine(line, lines.Info(line), lines.Log(line));
    bool segment = false;
    for (std::size_t line = 0; line < lines.Count(); ++line)
        segment = segment || SegmentDue(line, lines.Log(line));
    if (segment && BeginSegment()) {
        for (std::size_t line = 0; line < lines.Count(); ++line)
            Reseed(line, lines.Log(line), lines.Events(line));
    }
    if (Fault() == JournalFault::None) {
        for (std::size_t line = lines.Count(); line-- > 0;)  // line 0's last, then the end
            EndLine(line, lines.Log(line), lines.Events(line), lines.Intervals(line));
        EndSegment();
    }
    // The recording's length is its longest line's, as reading the journal finds it.
    std::int32_t lastTimeMs = 0;
    bool timed = false;
    for (std::size_t line = 0; line < lines.Count(); ++line) {
        const FrameLog& log = lines.Log(line);
        if (log.Size() == 0) continue;
        const std::int32_t last = log.At(log.Size() - 1).timeMs;
        lastTimeMs = timed ? std::max(lastTimeMs, last) : last;
        timed = true;
    }
    const FrameLog& first = lines.Log(0);
    Close(first.Size() + (first.DroppedRecords() - lines_[0].base), lastTimeMs);
}

// Everything left of a line, each chunk whole: packed as the log holds it, or packed here.
void Journal::EndLine(std::size_t line, const FrameLog& log, const EventLog& events,
                      const FrameIntervals& intervals) {
    const Line& l = lines_[line];
    const std::size_t dropped = (log.DroppedRecords() - l.base) / kK;  // chunks, since record 0
    for (std::size_t c = l.chunksQueued - dropped; c < log.ChunkCount(); ++c) {
        Job job;
        job.line = line;
        job.index = (c + dropped) * kK;
        job.records = static_cast<std::uint32_t>(log.ChunkRecordCount(c));
        if (const PackedChunk* packed = log.Packed(c)) {
            job.kind = Job::Kind::Chunk;
            job.bytes.assign(packed->Data(), packed->Data() + packed->Size());
        } else {
            job.kind = Job::Kind::PlainChunk;
            job.bytes.resize(job.records * kRecordBytes);
            if (const FrameSnapshot* plain = log.PlainChunk(c)) {
                std::memcpy(job.bytes.data(), plain, job.bytes.size());
            } else {
                for (std::uint32_t i = 0; i < job.records; ++i)
                    std::memcpy(job.bytes.data() + i * kRecordBytes, &log.At(c * kK + i),
                                kRecordBytes);
            }
        }
        Push(std::move(job));
    }
    if (events.Total() != l.eventsTotal || intervals.count != l.intervalsCount)
        QueueEvents(line, events, &intervals);
}

// The end block after what was handed, once it is written the journal's file is closed.
void Journal::Close(std::uint64_t records, std::int32_t lastTimeMs) {
    if (Fault() == JournalFault::None) {
        lastTimeMs_ = lastTimeMs;
        linesEnded_ = lines_.size();
        Job end;
        end.kind = Job::Kind::End;
        end.index = records;
        Push(std::move(end));
    }
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    worker_.join();
    close(fd_);  // and its lock with it
    fd_ = -1;
    // A segment's file before it that was not retired holds the span: left to be recovered.
    if (oldFd_ >= 0) close(oldFd_);
    oldFd_ = -1;
    retiring_.clear();
}

}  // namespace tavrel
