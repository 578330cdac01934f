// Any bytes as a journal: scanned, listed, opened and recovered without a crash, a read past
// the file or a hang, and what each reading says agrees with the others. A journal that opens
// gives exactly the records the scan counted, the last at the time it said; one that is refused
// leaves the log as it was; a journal recovered (cut and closed) scans as closed with the same
// records and lists with them. The events the scan reads are those the opening gives, within
// their counts, and recovery keeps them. Every line opens as the scan counted it, and recovery
// keeps them all.
//
// Input: [flags], then the file's bytes.
//   flags bit 0: before reading, make the checksums of the header and of every block found
//   walking from its end right (so that the fuzzer gets past them into the fields they guard).

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "recording/file_bytes.h"
#include "recording/journal_reader.h"
#include "tests/fuzz/fuzz_input.h"

namespace tavrel {
namespace {

using fuzz::Bytes;

void SetLe(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void RepairChecksums(Bytes& b) {
    if (b.size() < 16) return;
    const std::uint64_t length = file_bytes::Get(&b[12], 4);
    if (length < 43 || length > kMaxHeaderBytes || length > b.size()) return;
    SetLe(b, length - 4, file_bytes::Crc(0, b.data(), length - 4), 4);
    for (std::size_t at = length; at + 24 <= b.size();) {
        if (b[at] == 0) {
            ++at;
            continue;
        }
        const std::uint64_t size = file_bytes::Get(&b[at + 4], 4);
        if (size == 0 || size > b.size() - at - 24) break;
        SetLe(b, at + 20, file_bytes::Crc(file_bytes::Crc(0, &b[at], 20), &b[at + 24], size), 4);
        at += 24 + size;
    }
}

// The file in memory, as a descriptor and a path: one for every input, emptied each time.
class MemoryFile {
  public:
    MemoryFile() : fd_(memfd_create("journal", MFD_CLOEXEC)) {
        FUZZ_CHECK(fd_ >= 0, "no memory file");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    void Hold(const Bytes& bytes) const {
        FUZZ_CHECK(ftruncate(fd_, 0) == 0, "memory file not emptied");
        FUZZ_CHECK(bytes.empty() || pwrite(fd_, bytes.data(), bytes.size(), 0) ==
                                        static_cast<ssize_t>(bytes.size()),
                   "memory file not written");
    }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

// Opens every line: line 0 as the log alone opened it, the lines after it as many as the scan
// found and holding the records it counted; or a refusal that leaves the lines held.
void OpenLines(const MemoryFile& file, const JournalSummary& scanned) {
    FrameLog log;
    log.SetBudget(std::size_t{64} << 20);
    RecordingInfo info;
    EventLog events;
    FrameIntervals intervals;
    RecordingLines lines(log, info, events, intervals);
    lines.Add();
    JournalSummary s;
    if (!OpenJournalIntoLines(file.Path(), lines, &s).ok()) {
        FUZZ_CHECK(lines.Count() == 2 && log.Size() == 0, "a refused journal changed the lines");
        return;
    }
    FUZZ_CHECK(lines.Count() == scanned.lines && s.lines == scanned.lines,
               "opened lines differ from the scan's");
    std::uint64_t more = 0;
    for (std::size_t line = 1; line < lines.Count(); ++line) more += lines.Log(line).Size();
    FUZZ_CHECK(log.Size() == scanned.records && more == scanned.moreRecords,
               "opened lines' records differ from the scan's");
    bool timed = false;
    std::int32_t last = 0;
    for (std::size_t line = 0; line < lines.Count(); ++line) {
        const FrameLog& held = lines.Log(line);
        if (held.Size() == 0) continue;
        const std::int32_t t = held.At(held.Size() - 1).timeMs;
        last = timed ? std::max(last, t) : t;
        timed = true;
    }
    FUZZ_CHECK(last == scanned.lastTimeMs, "the lines' last time differs from the scan's");
    FUZZ_CHECK(events.Events().size() <= events.Total(), "line 0's events and counts disagree");
}

// Opens the journal into an empty log: all the scan counted, or a refusal that leaves the log
// and its description as they were.
void Open(const MemoryFile& file, const JournalSummary& scanned, const EventLog& scannedEvents) {
    FrameLog log;
    log.SetBudget(std::size_t{64} << 20);
    RecordingInfo info;
    info.widgetSerial = "KEPT";
    JournalSummary s;
    EventLog events;
    events.Add({1, LineEventKind::Stall, 0, 0, 0, 0});
    FrameIntervals intervals;
    if (!OpenJournalIntoLog(file.Path(), log, info, &s, JournalEvents{&events, &intervals}).ok()) {
        FUZZ_CHECK(log.Size() == 0 && info.widgetSerial == "KEPT" && events.Total() == 1,
                   "a refused journal changed the recording");
        return;
    }
    FUZZ_CHECK(events.Events() == scannedEvents.Events() && s.events == scanned.events,
               "opened events differ from the scan's");
    FUZZ_CHECK(log.Size() == scanned.records && s.records == scanned.records,
               "opened records differ from the scan's");
    FUZZ_CHECK(!s.headerDamaged || info.mode == RecordingMode::Unknown,
               "a damaged header's mode was believed");
    // The last time is that of the line that ends last: line 0's when it is the only one.
    if (s.records > 0) {
        FUZZ_CHECK(s.lines > 1 ? log.At(s.records - 1).timeMs <= s.lastTimeMs
                               : log.At(s.records - 1).timeMs == s.lastTimeMs,
                   "the last time differs");
    }
}

// The events read agree with their counts, and the intervals' bins with theirs.
void CheckEvents(const EventLog& events, const FrameIntervals& intervals, const JournalSummary& s) {
    FUZZ_CHECK(events.Total() == s.events && events.Size() <= events.Total(),
               "the events read and their counts disagree");
    std::uint64_t counted = 0;
    for (int k = 1; k <= kEventKinds; ++k) counted += events.Count(static_cast<LineEventKind>(k));
    FUZZ_CHECK(counted == events.Total(), "the counts per kind do not add up");
    std::uint64_t binned = 0;
    for (std::uint32_t bin : intervals.bins) binned += bin;
    FUZZ_CHECK(binned == intervals.count, "the intervals' bins do not add up");
}

void FuzzJournal(const Bytes& bytes) {
    JournalSummary s;
    EventLog events;
    FrameIntervals intervals;
    const FileResult scanned =
        ScanJournal(bytes.data(), bytes.size(), s, JournalEvents{&events, &intervals});
    if (bytes.empty()) FUZZ_CHECK(s.holdsNoRecord, "an empty file holds a record");
    if (!scanned.ok()) return;
    FUZZ_CHECK(s.goodEnd <= bytes.size(), "the last good block ends past the file");
    FUZZ_CHECK(s.lostBytes <= bytes.size() - s.goodEnd, "more bytes lost than the file has");
    FUZZ_CHECK(!s.holdsNoRecord || s.records == 0, "records in a journal that holds none");
    CheckEvents(events, intervals, s);
    static const MemoryFile file;
    file.Hold(bytes);
    JournalSummary listed;
    const bool closedListed = ReadClosedJournal(file.Fd(), listed).ok();
    if (s.closed && s.goodEnd == bytes.size() && !s.headerDamaged) {
        FUZZ_CHECK(closedListed && listed.records == s.records, "listing and scan disagree");
    }
    // Opening takes a 4 MB chunk, costly under ASan: one input in eight, by its length, is
    // opened (the same input always is).
    if (bytes.size() % 8 == 0) {
        Open(file, s, events);
        OpenLines(file, s);
    }
    if (s.closed || s.goodEnd == 0) return;
    // Recovered: cut after the last good block and closed.
    FUZZ_CHECK(CloseAbandonedJournal(file.Fd(), s).ok(), "recovery failed");
    JournalSummary again;
    EventLog kept;
    FUZZ_CHECK(ScanJournal(file.Fd(), again, JournalEvents{&kept}).ok(),
               "a recovered journal does not scan");
    FUZZ_CHECK(kept.Events() == events.Events() && again.events == s.events,
               "a recovered journal lost events");
    FUZZ_CHECK(again.lines == s.lines && again.moreRecords == s.moreRecords,
               "a recovered journal lost lines");
    FUZZ_CHECK(again.closed && again.records == s.records && again.lostBytes == 0 &&
                   again.lastTimeMs == s.lastTimeMs && again.headerDamaged == s.headerDamaged,
               "a recovered journal is not the one recovered, closed");
    JournalSummary relisted;
    FUZZ_CHECK(ReadClosedJournal(file.Fd(), relisted).ok() && relisted.records == s.records &&
                   relisted.lastTimeMs == s.lastTimeMs && relisted.lines == s.lines,
               "a recovered journal does not list as it scanned");
}

}  // namespace
}  // namespace tavrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    tavrel::fuzz::Bytes file(data + 1, data + size);
    if ((data[0] & 1) != 0) tavrel::RepairChecksums(file);
    tavrel::FuzzJournal(file);
    return 0;
}
