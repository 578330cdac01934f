// The journal of a capture: its records written to a file of their own as they are taken, so
// that a crash, a kill or a power cut loses at most the last second. An append-only form of the
// recording file (docs/file-format.md): the header, then checksummed blocks, each synced: every
// full chunk as the log packs it, every 700 ms the records taken since, compressed, and the line's
// events found since (their counts, and once a second the frame intervals), each line's blocks
// in a file of its own (the lines after the first in line blocks). Once a
// chunk's block is synced the records blocks it supersedes are punched out of the file, so the
// journal takes about the packed log's room. The writes and syncs run on a thread of the
// journal's own; the capture only copies what is due, once a turn. This is the writer; the
// reading is journal_reader.h, the bytes journal_format.h, the faults journal_faults.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/event_log.h"
#include "recording/frame_log.h"
#include "recording/journal_faults.h"
#include "recording/journal_format.h"
#include "recording/journal_reader.h"
#include "recording/recording_file.h"
#include "recording/recording_lines.h"

namespace tavrel {

// Records are journaled at least this often while a capture takes them; events too.
inline constexpr std::uint32_t kJournalEveryMs = 700;
// The frame intervals are journaled at most this often while they change, and at the end.
inline constexpr std::uint32_t kJournalIntervalsEveryMs = 1000;

class JournalFolder;

class Journal {
  public:
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // A journal still open is left unclosed, to be recovered: the program is going down.
    ~Journal();

    // A new journal file in the folder for a capture that starts now. False, with Fault() set,
    // when it cannot be made; the capture goes on without it.
    bool Begin(const JournalFolder& folder, const RecordingInfo& info, const std::string& version);
    // Once a turn of the capture: copies what is due of `log` for the writer.
    void Turn(const FrameLog& log) { Turn(log, noEvents_, noIntervals_); }
    // The same, with the line's events and frame intervals.
    void Turn(const FrameLog& log, const EventLog& events, const FrameIntervals& intervals) {
        if (running_) TurnOne(log, events, intervals);
    }
    // The same for every line; a line added since the last turn is journaled from now on,
    // its header first.
    void Turn(const RecordingLines& lines);
    // The capture is over: what is left is written and the journal closed as a recording.
    void End(const FrameLog& log) { End(log, noEvents_, noIntervals_); }
    void End(const FrameLog& log, const EventLog& events, const FrameIntervals& intervals);
    void End(const RecordingLines& lines);

    bool Running() const { return running_; }
    // Set by the writer when it stopped; read by the capture for the health line.
    JournalFault Fault() const { return fault_.load(std::memory_order_relaxed); }
    const std::string& Path() const { return path_; }

    // Benchmarks: the processor time the last journal's writer thread took, once it ended.
    double WriterCpuSeconds() const;

  private:
    friend struct JournalTestAccess;  // tests/support/journal_testing.h
    struct Job {
        // Segment: a new file (its descriptor in `index`, its header in `bytes`) takes the
        // blocks after it; Retire: the file before it goes.
        enum class Kind {
            Chunk,
            PlainChunk,
            Records,
            Events,
            Header,
            End,
            Segment,
            Retire
        } kind = Kind::Records;
        std::size_t line = 0;
        std::uint64_t index = 0;  // of the first record (Events: of the first event)
        std::uint32_t records = 0;
        std::vector<std::uint8_t> bytes;      // packed chunk, plain records, events' counts, header
        std::vector<LineEvent> events;        // Events: those since the block before
        std::vector<std::uint8_t> intervals;  // Events: the histogram, when due
        std::string path;                     // Segment: the new file's; Retire: the old one's
        std::size_t Bytes() const {
            return bytes.size() + events.size() * sizeof(LineEvent) + intervals.size();
        }
    };
    struct Written {  // a records block still on disk
        std::uint64_t at, size, index, records;
    };
    // What the capture handed the writer of one line. Indexes are the file's: record 0 of the
    // file is the log's record `base` of the capture (a log that drops its oldest chunks).
    struct Line {
        std::uint64_t base = 0;
        std::uint64_t eventsBase = 0;    // the events' index of the file's event 0
        std::vector<std::uint8_t> head;  // a later line's header block
        std::uint64_t chunksQueued = 0;  // chunks handed to the writer
        std::uint64_t journaled = 0;     // records handed to the writer, in chunks or blocks
        std::uint64_t lastRecordsAt = 0;
        std::uint64_t eventsJournaled = 0;  // events handed to the writer
        std::uint64_t eventsTotal = 0;      // events counted when they were
        std::uint64_t intervalsCount = 0;   // frames timed when the intervals were handed
        std::uint64_t lastEventsAt = 0;
        std::uint64_t lastIntervalsAt = 0;
    };

    void TurnLine(std::size_t line, const FrameLog& log, const EventLog& events,
                  const FrameIntervals& intervals) {
        const Line& l = lines_[line];
        const std::uint64_t shift = log.DroppedRecords() - l.base;
        if (log.ChunkCount() + shift / kChunkRecords > l.chunksQueued + 1 ||
            log.Size() + shift > l.journaled || events.Total() != l.eventsTotal ||
            intervals.count != l.intervalsCount)
            Due(line, log, events, intervals);
    }
    static constexpr std::uint64_t kChunkRecords = FrameLog::kChunkRecords;
    // A log that dropped chunks: true when the file holds as much the log dropped as it holds
    // (or lost a chunk never handed to it); a new file then begins with what the log holds.
    bool SegmentDue(std::size_t line, const FrameLog& log) const;
    bool BeginSegment();
    void Reseed(std::size_t line, const FrameLog& log, const EventLog& events);
    void EndSegment();
    void TurnOne(const FrameLog& log, const EventLog& events, const FrameIntervals& intervals);
    void BeginLine(std::size_t line, const RecordingInfo& info, const FrameLog& log);
    // Every record the log holds was handed to the writer.
    bool Journaled(std::size_t line, const FrameLog& log) const;
    void EndLine(std::size_t line, const FrameLog& log, const EventLog& events,
                 const FrameIntervals& intervals);
    void Close(std::uint64_t records, std::int32_t lastTimeMs);
    void Due(std::size_t line, const FrameLog& log, const EventLog& events,
             const FrameIntervals& intervals);
    void DueRecords(std::size_t line, const FrameLog& log);
    void QueueEvents(std::size_t line, const EventLog& events, const FrameIntervals* intervals);
    bool WriteEvents(const Job& job);
    void QueueRecords(std::size_t line, const FrameLog& log, std::uint64_t from, std::uint64_t to,
                      std::uint64_t shift);
    void Push(Job job);
    void Work();
    bool Write(const Job& job);
    bool NextFile(const Job& job);
    void DropJobs();  // with the lock held
    bool Append(journal_format::BlockKind kind, std::size_t line, std::uint64_t index,
                std::uint32_t records, const std::uint8_t* data, std::size_t size);
    bool Fail(int error);
    void Punch(std::size_t line, std::uint64_t chunkEnd, std::uint64_t chunkAt);
    bool WithinBudget(std::uint64_t more);
    std::uint64_t Now() const;
    void Drain();  // waits until the writer has written what it was given

    bool running_ = false;
    std::string path_;
    const JournalFolder* folder_ = nullptr;
    int fd_ = -1;
    std::vector<Line> lines_;  // line 0's always
    RecordingHeader header_;   // the journal's, each line's source put in for its own
    std::string head_;         // the file's header bytes
    std::string retiring_;     // the file a new segment replaces, until the writer removes it
    std::uint32_t recordsEveryMs_ = kJournalEveryMs;
    std::uint32_t intervalsEveryMs_ = kJournalIntervalsEveryMs;
    std::int32_t lastTimeMs_ = 0;
    std::size_t linesEnded_ = 1;  // the lines the end block says
    static inline const EventLog noEvents_{};
    static inline const FrameIntervals noIntervals_{};

    // The writer's.
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    // Bytes handed to the writer and not yet written; past kMaxQueued nothing more is handed.
    static constexpr std::size_t kMaxQueued = 64u << 20;
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::uint64_t> writerCpuNs_{0};
    bool writing_ = false;
    std::vector<std::vector<std::uint8_t>> spare_;  // records buffers to use again
    std::atomic<JournalFault> fault_{JournalFault::None};
    int oldFd_ = -1;          // the file before a segment, until it is retired
    std::string filePath_;    // the file being written: path_ as the writer knows it
    std::uint64_t end_ = 0;   // of the last good block
    std::uint64_t kept_ = 0;  // bytes not punched out
    std::uint64_t othersBytes_ = 0;
    std::uint64_t limit_ = 0;
    std::vector<std::vector<Written>> written_;  // each line's
    std::vector<std::uint8_t> coded_;
    std::vector<std::uint8_t> wrapped_;  // a line block's payload  // a records block before zstd
    std::vector<std::uint8_t> eventsPayload_;
    std::vector<std::uint8_t> scratch_;
    void* compressor_ = nullptr;
    int failAfter_ = -1;
    int failError_ = 0;
};

}  // namespace tavrel
