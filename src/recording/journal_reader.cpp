#include "recording/journal_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "recording/event_sections.h"
#include "recording/file_bytes.h"
#include "recording/journal_format.h"
#include "recording/journal_layout.h"
#include "recording/log_file.h"

namespace tavrel {

using namespace journal_format;

namespace {

using file_bytes::Get;

constexpr char kEndBlock = static_cast<char>(BlockKind::End);

FileResult Refused(FileError error, std::uint64_t where) {
    FileResult r;
    r.error = error;
    r.where = where;
    return r;
}

// A journal mapped into memory for reading.
class Mapped {
  public:
    ~Mapped() {
        if (data_ != nullptr) munmap(data_, size_);
        if (fd_ >= 0) close(fd_);
    }
    FileResult Open(const std::string& path) {
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO: no wait
        if (fd_ < 0) return SystemFailure(FileError::Open, errno);
        return Map(fd_);
    }
    FileResult Map(int fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return SystemFailure(FileError::Read, errno);
        if (!S_ISREG(st.st_mode)) return Refused(FileError::NotAFile, 0);
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ == 0) return {};
        void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) return SystemFailure(FileError::Read, errno);
        data_ = static_cast<std::uint8_t*>(p);
        return {};
    }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

  private:
    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The time of a line's last record.
std::int32_t LastTime(const std::uint8_t* data, const LineBlocks& l) {
    std::vector<std::uint8_t> records;
    if (!l.tails.empty()) {
        const Block& b = l.tails.back();
        if (!InflateRecords(data, b, records)) return 0;
        FrameSnapshot last;
        std::memcpy(&last, records.data() + (b.records - 1) * kRecordBytes, kRecordBytes);
        return last.timeMs;
    }
    if (l.chunks.empty()) return 0;
    const Block& b = l.chunks.back();
    auto bytes = std::make_unique<std::uint8_t[]>(b.size);
    std::memcpy(bytes.get(), data + b.payloadAt, b.size);
    PackedChunk chunk(std::move(bytes), b.size);
    ChunkDecoder decoder;
    std::vector<std::int32_t> times(b.records);
    if (!decoder.Open(chunk) || decoder.Count() != b.records || !decoder.Times(times.data()))
        return 0;
    return times.back();
}

void Summarise(const std::uint8_t* data, const Layout& l, JournalSummary& s) {
    s.header = l.header;
    s.closed = l.closed;
    s.records = l.total;
    s.lastTimeMs = LastTime(data, l);
    s.goodEnd = l.goodEnd;
    s.lostBytes = l.lostBytes;
    s.lostRecords = l.lostRecords;
    s.lines = l.Lines();
    s.moreRecords = 0;
    bool timed = l.total > 0;
    for (const LineLayout& more : l.more) {
        if (more.total > 0) {  // the time of the line that ends last
            const std::int32_t last = LastTime(data, more);
            s.lastTimeMs = timed ? std::max(s.lastTimeMs, last) : last;
            timed = true;
        }
        s.moreRecords += more.total;
        s.lostRecords += more.lostRecords;
    }
    s.headerDamaged = l.headerDamaged;
    s.holdsNoRecord = l.holdsNoRecord;
    s.lostEvents = l.lostEvents;
}

// One events block's parts: counts and intervals after their lengths, then the events.
struct EventsParts {
    const std::uint8_t* counts = nullptr;
    std::size_t countsSize = 0;
    const std::uint8_t* intervals = nullptr;
    std::size_t intervalsSize = 0;
    const std::uint8_t* events = nullptr;
    std::size_t eventsSize = 0;
};

bool SplitEvents(const std::uint8_t* data, const Block& b, EventsParts& parts) {
    const std::uint8_t* at = data + b.payloadAt;
    std::size_t left = b.size;
    auto part = [&](const std::uint8_t*& p, std::size_t& n) {
        if (left < 4 || Get(at, 4) > left - 4) return false;
        n = static_cast<std::size_t>(Get(at, 4));
        p = at + 4;
        at += 4 + n;
        left -= 4 + n;
        return true;
    };
    if (!part(parts.counts, parts.countsSize) || !part(parts.intervals, parts.intervalsSize))
        return false;
    parts.events = at;
    parts.eventsSize = left;
    return (left == 0) == (b.records == 0);
}

// The events blocks into `log` (a new log with its cap) and `intervals`: a block that does not
// read is lost whole and counted; the counts and intervals are the last ones that read.
std::uint64_t ReadEvents(const std::uint8_t* data, const LineBlocks& l, EventLog& log,
                         FrameIntervals& intervals) {
    EventLog read;
    read.SetCap(log.Cap());
    FrameIntervals times;
    std::vector<std::uint8_t> counts;
    std::uint64_t lost = l.lostEvents;
    for (const Block& b : l.events) {
        EventsParts parts;
        std::uint64_t decoded = 0;
        EventLog one;
        if (!SplitEvents(data, b, parts) ||
            (b.records > 0 &&
             (DecodeEvents(parts.events, parts.eventsSize, one, decoded) != FileError::None ||
              decoded != b.records))) {
            lost += b.records;
            continue;
        }
        for (const LineEvent& e : one.Events()) read.Add(e);
        counts.assign(parts.counts, parts.counts + parts.countsSize);
        FrameIntervals got;
        if (parts.intervalsSize > 0 &&
            DecodeIntervals(parts.intervals, parts.intervalsSize, got) == FileError::None)
            times = got;
    }
    // Counts below the events read (a block lost after them) are not believed.
    if (!counts.empty()) {
        EventLog counted = read;
        if (DecodeEventCounts(counts.data(), counts.size(), counted) == FileError::None)
            read = std::move(counted);
    }
    std::swap(log, read);
    intervals = times;
    return lost;
}

// Line 0's events into the summary.
void ReadEvents(const std::uint8_t* data, const Layout& l, EventLog& log, FrameIntervals& intervals,
                JournalSummary& s) {
    s.lostEvents = ReadEvents(data, static_cast<const LineBlocks&>(l), log, intervals);
    s.events = log.Total();
}

// A line's chunks and records blocks into `building`.
FileResult BuildLog(const std::uint8_t* data, const LineBlocks& l, FrameLog& building) {
    std::vector<std::uint8_t> records;
    for (std::size_t i = 0; i < l.chunks.size(); ++i) {
        const Block& b = l.chunks[i];
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[b.size]);
        if (!bytes) return SystemFailure(FileError::Read, ENOMEM);
        std::memcpy(bytes.get(), data + b.payloadAt, b.size);
        const bool last = i + 1 == l.chunks.size() && l.tails.empty();
        const FrameLog::Adoption a =
            building.AdoptChunk(PackedChunk(std::move(bytes), b.size), b.records, last);
        if (a == FrameLog::Adoption::Malformed)
            return Refused(FileError::ChunkRejected, b.payloadAt);
        if (a != FrameLog::Adoption::Done) return Refused(FileError::TooLarge, b.payloadAt);
    }
    for (const Block& b : l.tails) {
        if (!InflateRecords(data, b, records))
            return Refused(FileError::ChunkRejected, b.payloadAt);
        for (std::uint32_t k = 0; k < b.records; ++k) {
            FrameSnapshot* record = building.AppendSnapshot();
            if (record == nullptr) return Refused(FileError::TooLarge, b.payloadAt);
            std::memcpy(record, records.data() + k * kRecordBytes, kRecordBytes);
        }
    }
    return {};
}

RecordingInfo InfoOf(const RecordingHeader& h) {
    RecordingInfo info;
    info.mode = h.mode;
    info.startUtcMs = h.startUtcMs;
    info.widgetDescription = h.widgetDescription;
    info.widgetSerial = h.widgetSerial;
    return info;
}

FileResult Scan(const std::uint8_t* data, std::size_t size, JournalSummary& summary, Layout& l) {
    if (size == 0) {
        summary = JournalSummary{};
        summary.holdsNoRecord = true;
        return Refused(FileError::Empty, 0);
    }
    ReadLayout(data, size, l);
    Summarise(data, l, summary);
    // Neither its header nor any block: not a journal, or nothing of one is left.
    if (l.headerDamaged && !l.anyBlock) return Refused(FileError::BadMagic, 0);
    return {};
}

FileResult Scan(const Mapped& m, JournalSummary& summary, Layout& l) {
    return Scan(m.Data(), m.Size(), summary, l);
}

FileResult ScanWithEvents(const std::uint8_t* data, std::size_t size, JournalSummary& summary,
                          const JournalEvents& events) {
    Layout l;
    FileResult r = Scan(data, size, summary, l);
    if (!r.ok() || (events.events == nullptr && events.intervals == nullptr)) return r;
    EventLog log;
    if (events.events != nullptr) log.SetCap(events.events->Cap());
    FrameIntervals intervals;
    ReadEvents(data, l, log, intervals, summary);
    if (events.events != nullptr) std::swap(*events.events, log);
    if (events.intervals != nullptr) *events.intervals = intervals;
    return r;
}

}  // namespace

FileResult ScanJournal(const std::uint8_t* data, std::size_t size, JournalSummary& summary,
                       const JournalEvents& events) {
    return ScanWithEvents(data, size, summary, events);
}

FileResult ScanJournal(const std::string& path, JournalSummary& summary,
                       const JournalEvents& events) {
    Mapped m;
    FileResult r = m.Open(path);
    if (!r.ok()) return r;
    return ScanWithEvents(m.Data(), m.Size(), summary, events);
}

FileResult ScanJournal(int fd, JournalSummary& summary, const JournalEvents& events) {
    Mapped m;
    FileResult r = m.Map(fd);
    if (!r.ok()) return r;
    return ScanWithEvents(m.Data(), m.Size(), summary, events);
}

FileResult ReadClosedJournal(int fd, JournalSummary& s) {
    std::uint8_t head[kMaxHeaderBytes];
    const ssize_t got = pread(fd, head, sizeof head, 0);
    if (got < 0) return SystemFailure(FileError::Read, errno);
    // A header that cannot be trusted: the end block alone says what the journal holds.
    s.header = {};
    const std::size_t headerBytes = TrustedHeader(head, static_cast<std::size_t>(got), s.header);
    s.headerDamaged = headerBytes == 0;
    if (s.headerDamaged) s.header.startUtcMs = kUnknownStart;
    struct stat st {};
    if (fstat(fd, &st) != 0) return SystemFailure(FileError::Read, errno);
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t end[kFrameBytes + kEndPayload];
    Block b;
    if (fileSize < std::max(headerBytes, std::size_t{16}) + sizeof end ||
        pread(fd, end, sizeof end, static_cast<off_t>(fileSize - sizeof end)) !=
            static_cast<ssize_t>(sizeof end) ||
        !BlockAt(end, sizeof end, 0, b) || b.kind != kEndBlock)
        return Refused(FileError::Truncated, fileSize);
    s.closed = true;
    s.records = Get(end + kFrameBytes, 8);
    s.lastTimeMs = static_cast<std::int32_t>(Get(end + kFrameBytes + 8, 4));
    s.lines = EndLines(end + kFrameBytes);
    s.goodEnd = fileSize;
    return {};
}

FileResult OpenJournalIntoLog(const std::string& path, FrameLog& log, RecordingInfo& info,
                              JournalSummary* summary, const JournalEvents& events) {
    Mapped m;
    FileResult r = m.Open(path);
    if (!r.ok()) return r;
    Layout l;
    JournalSummary s;
    r = Scan(m, s, l);
    if (!r.ok()) return r;
    FrameLog building;
    building.CopySettings(log);
    building.TakeBudget();
    r = BuildLog(m.Data(), l, building);
    if (!r.ok()) return r;
    EventLog lineEvents;
    if (events.events != nullptr) lineEvents.SetCap(events.events->Cap());
    FrameIntervals intervals;
    ReadEvents(m.Data(), l, lineEvents, intervals, s);
    log.SwapRecords(building);
    if (events.events != nullptr) std::swap(*events.events, lineEvents);
    if (events.intervals != nullptr) *events.intervals = intervals;
    info = InfoOf(s.header);
    if (summary != nullptr) *summary = s;
    return r;
}

FileResult OpenJournalIntoLines(const std::string& path, RecordingLines& lines,
                                JournalSummary* summary) {
    Mapped m;
    FileResult r = m.Open(path);
    if (!r.ok()) return r;
    Layout l;
    JournalSummary s;
    r = Scan(m, s, l);
    if (!r.ok()) return r;
    FrameLog first;
    first.CopySettings(lines.Log(0));
    first.TakeBudget();
    r = BuildLog(m.Data(), l, first);
    if (!r.ok()) return r;
    EventLog events;
    events.SetCap(lines.Events(0).Cap());
    FrameIntervals intervals;
    ReadEvents(m.Data(), l, events, intervals, s);
    std::vector<std::unique_ptr<RecordedLine>> more;
    std::size_t held = first.BytesHeld();
    for (const LineLayout& line : l.more) {
        std::unique_ptr<RecordedLine> read(new (std::nothrow) RecordedLine);
        if (!read) return SystemFailure(FileError::Read, ENOMEM);
        read->log.CopySettings(lines.Log(0));
        r = BuildLog(m.Data(), line, read->log);
        if (!r.ok()) return r;
        // The lines share one budget, line 0's, as a capture's lines do.
        held += read->log.BytesHeld();
        if (held > first.Budget()) return Refused(FileError::TooLarge, 0);
        read->events.SetCap(lines.Events(0).Cap());
        s.lostEvents += ReadEvents(m.Data(), line, read->events, read->intervals);
        // A line whose header was lost has the journal's start, its mode and source unknown.
        read->info = InfoOf(line.headed ? line.header : s.header);
        if (!line.headed) read->info.mode = RecordingMode::Unknown;
        more.push_back(std::move(read));
    }
    lines.Log(0).SwapRecords(first);
    std::swap(lines.Events(0), events);
    lines.Intervals(0) = intervals;
    lines.Info(0) = InfoOf(s.header);
    std::swap(lines.More(), more);
    if (summary != nullptr) *summary = s;
    return r;
}

FileResult CloseAbandonedJournal(int fd, const JournalSummary& s) {
    // Without a block nor a header to keep, the bytes may be anything: left as they are.
    if (s.goodEnd == 0) return Refused(FileError::BadMagic, 0);
    if (ftruncate(fd, static_cast<off_t>(s.goodEnd)) != 0)
        return SystemFailure(FileError::Write, errno);
    std::uint8_t block[kFrameBytes + kEndPayload];
    EncodeEnd(block + kFrameBytes, s.records, s.lastTimeMs, s.lines);
    EncodeFrame(block, BlockKind::End, s.records, 0, block + kFrameBytes, kEndPayload);
    if (!WriteAll(fd, s.goodEnd, block, sizeof block))
        return SystemFailure(FileError::Write, errno);
    if (fdatasync(fd) != 0) return SystemFailure(FileError::Sync, errno);
    return {};
}

}  // namespace tavrel
