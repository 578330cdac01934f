// Any bytes as a Tavrel recording file (format 1.0 or 2.0) and as an OLA show file: refused
// with a reason or read, never a crash, a read past a buffer or a hang. Read files go back
// through the writer of their format and read the same; the show reader gives the same answer
// fed whole or in small pieces. The same bytes opened into a frame log: a refusal leaves the
// log as it was, and an opened log's every record reads back, and saves and opens again to the
// same records, events and intervals; opened into every line, the same holds for each line.
//
// Input: [flags], then the file's bytes.
//   flags bit 0: before reading, make the recording's checksums right (so that the fuzzer gets
//   past them into the fields they guard); bit 1: also set the header's record count to the
//   chunks' sum (1.0) or the end's count to the sections before it (2.0); bits 4-7: piece size
//   minus one for the second feed of the show reader.

#include <zlib.h>

#include <string>
#include <vector>

#include "recording/line_sections.h"
#include "recording/log_file.h"
#include "recording/recording_file.h"
#include "recording/show_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace tavrel {
namespace {

using fuzz::Bytes;

std::uint64_t Le(const Bytes& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}
void SetLe(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

// Walks what looks like the sections of a 2.0 file and writes their checksums.
void RepairSections(Bytes& b, std::size_t at, bool setCount) {
    std::uint64_t sections = 0;
    while (at + kSectionFrameBytes <= b.size()) {
        const std::uint64_t size = Le(b, at + 4, 4);
        if (size > b.size() - at - kSectionFrameBytes) break;
        if (setCount && b[at] == kEndSection && size == 8)
            SetLe(b, at + kSectionFrameBytes, sections, 8);
        SetLe(b, at + 8, Crc(Crc(0, &b[at], 8), &b[at + kSectionFrameBytes], size), 4);
        at += kSectionFrameBytes + size;
        ++sections;
    }
}

// Walks what looks like a header and chunk frames or sections and writes their checksums.
void RepairChecksums(Bytes& b, bool setCount) {
    if (b.size() < 16) return;
    const std::uint64_t length = Le(b, 12, 4);
    const bool sections = Le(b, 8, 2) == 2;
    if (length < (sections ? 37 : 43) || length > kMaxHeaderBytes || length > b.size()) return;
    SetLe(b, length - 4, Crc(0, b.data(), length - 4), 4);
    if (sections) return RepairSections(b, length, setCount);
    std::uint64_t records = 0;
    for (std::size_t at = length; at + kChunkFrameBytes <= b.size();) {
        const std::uint64_t size = Le(b, at, 4);
        if (size == 0 || size > b.size() - at - kChunkFrameBytes) break;
        records += Le(b, at + 4, 4);
        SetLe(b, at + 8, Crc(Crc(0, &b[at], 8), &b[at + kChunkFrameBytes], size), 4);
        at += kChunkFrameBytes + size;
    }
    if (setCount) SetLe(b, 20, records, 8);
    SetLe(b, length - 4, Crc(0, b.data(), length - 4), 4);
}

// One line as read: its identity, chunks and other sections; and written again.
struct ReadLine final : LineSource {
    const LineIdentity& Identity() const override { return identity; }
    bool NextChunk(ChunkView& c) override {
        if (next == blobs.size()) return false;
        c = {blobs[next].data(), blobs[next].size(), records[next]};
        ++next;
        return true;
    }
    bool NextSection(SectionView& s) override {
        if (nextSection == sections.size()) return false;
        const auto& [kind, bytes] = sections[nextSection++];
        s = {kind, 0, bytes.data(), bytes.size()};
        return true;
    }
    LineIdentity identity;
    std::vector<Bytes> blobs;
    std::vector<std::uint32_t> records;
    std::vector<std::pair<std::uint8_t, Bytes>> sections;
    std::size_t next = 0;
    std::size_t nextSection = 0;
};

struct Chunks final : ChunkSink {
    bool Begin(const RecordingHeader& h) override {
        header = h;
        lines.resize(h.formatMajor == kChunksFormatMajor ? 1 : 0);  // 2.0: each line declared
        return true;
    }
    bool Line(std::uint8_t line, const LineIdentity& id) override {
        FUZZ_CHECK(line == lines.size(), "a line out of order");
        lines.emplace_back().identity = id;
        return true;
    }
    bool Chunk(const ChunkView& c) override {
        FUZZ_CHECK(c.size >= 1 && c.size <= kMaxChunkBytes, "chunk size out of bounds");
        FUZZ_CHECK(c.records >= 1 && c.records <= kMaxChunkRecords, "chunk records out of bounds");
        FUZZ_CHECK(c.line < lines.size(), "a chunk of a line not declared");
        // Every byte touched: ASan sees overreads.
        lines[c.line].blobs.emplace_back(c.data, c.data + c.size);
        lines[c.line].records.push_back(c.records);
        return true;
    }
    FileError Section(const SectionView& s) override {
        FUZZ_CHECK(s.line < lines.size(), "a section of a line not declared");
        lines[s.line].sections.emplace_back(s.kind, Bytes(s.data, s.data + s.size));
        return FileError::None;
    }
    RecordingHeader header;
    std::vector<ReadLine> lines;
};

bool SameLines(const Chunks& a, const Chunks& b) {
    if (a.lines.size() != b.lines.size()) return false;
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const ReadLine &x = a.lines[i], &y = b.lines[i];
        if (x.blobs != y.blobs || x.records != y.records || x.sections != y.sections ||
            x.identity.recordCount != y.identity.recordCount ||
            x.identity.description != y.identity.description ||
            x.identity.serial != y.identity.serial || x.identity.universe != y.identity.universe ||
            x.identity.source != y.identity.source)
            return false;
    }
    return true;
}

void FuzzRecording(const Bytes& file) {
    Chunks read;
    RecordingHeader header;  // in 2.0, line 0 fills it after Begin
    MemorySource in(file.data(), file.size());
    const FileResult r = ReadRecording(in, read, &header);
    if (!r.ok()) {
        FUZZ_CHECK(r.where <= file.size() + kChunkFrameBytes, "refusal outside the file");
        return;
    }
    std::uint64_t total = 0;
    for (std::uint32_t n : read.lines[0].records) total += n;
    FUZZ_CHECK(total == header.recordCount, "records differ from the header's count");
    FUZZ_CHECK(read.lines.size() == header.lineCount, "lines differ from the header's count");
    // Written again in its format and read back: the same header fields, lines and chunks.
    StringSink out;
    if (header.formatMajor == kChunksFormatMajor) {
        FUZZ_CHECK(WriteRecording(out, header, read.lines[0]).ok(),
                   "a read file cannot be written");
    } else {
        std::vector<LineSource*> lines;
        lines.reserve(read.lines.size());
        for (ReadLine& l : read.lines) lines.push_back(&l);
        FUZZ_CHECK(WriteLines(out, header, lines).ok(), "a read file cannot be written");
    }
    Chunks again;
    RecordingHeader b;
    MemorySource back(out.text.data(), out.text.size());
    FUZZ_CHECK(ReadRecording(back, again, &b).ok(), "a written file cannot be read");
    FUZZ_CHECK(SameLines(again, read), "lines or chunks changed");
    const RecordingHeader& a = header;
    FUZZ_CHECK(a.mode == b.mode && a.chunkEncoding == b.chunkEncoding &&
                   a.startUtcMs == b.startUtcMs && a.widgetDescription == b.widgetDescription &&
                   a.widgetSerial == b.widgetSerial && a.programVersion == b.programVersion &&
                   a.formatMajor == b.formatMajor && a.lineCount == b.lineCount,
               "header fields changed");
}

bool SameRecords(const FrameLog& a, const FrameLog& b) {
    if (a.Size() != b.Size()) return false;
    for (std::size_t i = 0; i < a.Size(); ++i) {
        const FrameSnapshot &x = a.At(i), &y = b.At(i);
        if (x.levels != y.levels || x.status != y.status || x.slotCount != y.slotCount ||
            x.timeMs != y.timeMs)
            return false;
    }
    return true;
}

void FuzzLog(const Bytes& file) {
    FrameLog log;
    log.SetBudget(std::size_t{64} << 20);
    FrameSnapshot* kept = log.AppendSnapshot();
    kept->levels[7] = 77;
    RecordingInfo info;
    info.widgetSerial = "KEPT";
    MemorySource in(file.data(), file.size());
    OpenedFile opened;
    if (!ReadIntoLog(in, log, info, &opened).ok()) {
        FUZZ_CHECK(log.Size() == 1 && log.At(0).levels[7] == 77 && info.widgetSerial == "KEPT",
                   "a refused file changed the recording");
        return;
    }
    // Every record reads back (a chunk that passed the checks must unpack), then the log saves
    // and opens again to the same records, description, events and intervals.
    FUZZ_CHECK(opened.events.Size() <= opened.events.Cap(), "events past the cap");
    StringSink out;
    FUZZ_CHECK(WriteLog(out, log, info, {&opened.events, &opened.intervals}, "fuzz").ok(),
               "an opened log cannot be saved");
    FrameLog again;
    again.SetBudget(std::size_t{64} << 20);
    RecordingInfo againInfo;
    OpenedFile reopened;
    MemorySource back(out.text.data(), out.text.size());
    FUZZ_CHECK(ReadIntoLog(back, again, againInfo, &reopened).ok(), "a saved log cannot be opened");
    FUZZ_CHECK(SameRecords(log, again), "records changed through a save");
    FUZZ_CHECK(againInfo.widgetSerial == info.widgetSerial && againInfo.mode == info.mode,
               "the description changed through a save");
    FUZZ_CHECK(reopened.events.Events() == opened.events.Events() &&
                   reopened.events.Total() == opened.events.Total() &&
                   reopened.intervals.bins == opened.intervals.bins &&
                   reopened.intervals.count == opened.intervals.count,
               "events or intervals changed through a save");
}

// The recording in memory as the program holds it, two lines marked.
struct HeldLines {
    FrameLog log;
    RecordingInfo info;
    EventLog events;
    FrameIntervals intervals;
    RecordingLines lines{log, info, events, intervals};
    HeldLines() {
        log.SetBudget(std::size_t{64} << 20);
        log.AppendSnapshot()->levels[7] = 77;
        if (RecordedLine* more = lines.Add()) more->info.widgetSerial = "KEPT";
    }
    bool Kept() const {
        return lines.Count() == 2 && log.Size() == 1 && log.At(0).levels[7] == 77 &&
               lines.Log(1).Size() == 0 && lines.Info(1).widgetSerial == "KEPT";
    }
};

// The same bytes opened into every line: a refusal leaves every line held, and the lines read
// save and open again to the same lines.
void FuzzLines(const Bytes& file) {
    HeldLines held;
    MemorySource in(file.data(), file.size());
    if (!ReadIntoLines(in, held.lines).ok()) {
        FUZZ_CHECK(held.Kept(), "a refused file changed the lines");
        return;
    }
    StringSink out;
    FUZZ_CHECK(WriteLog(out, held.lines, "fuzz").ok(), "opened lines cannot be saved");
    HeldLines again;
    MemorySource back(out.text.data(), out.text.size());
    FUZZ_CHECK(ReadIntoLines(back, again.lines).ok(), "saved lines cannot be opened");
    FUZZ_CHECK(again.lines.Count() == held.lines.Count(), "lines changed through a save");
    for (std::size_t i = 0; i < held.lines.Count(); ++i) {
        FUZZ_CHECK(SameRecords(held.lines.Log(i), again.lines.Log(i)),
                   "a line's records changed through a save");
        FUZZ_CHECK(held.lines.Info(i).universe == again.lines.Info(i).universe &&
                       held.lines.Info(i).widgetSerial == again.lines.Info(i).widgetSerial,
                   "a line's source changed through a save");
        FUZZ_CHECK(held.lines.Events(i).Events() == again.lines.Events(i).Events() &&
                       held.lines.Events(i).Total() == again.lines.Events(i).Total(),
                   "a line's events changed through a save");
    }
}

struct ShowRead {
    FileResult result;
    std::vector<FrameSnapshot> records;
};

ShowRead FeedShow(const Bytes& file, std::size_t piece) {
    ShowRead r;
    ShowParser parser([&](const FrameSnapshot& s) {
        FUZZ_CHECK(s.levels[0] == 0 && s.status == 0, "a show record with a start code or status");
        FUZZ_CHECK(s.slotCount >= 2 && s.slotCount <= kSlots, "a show record's slot count");
        FUZZ_CHECK(r.records.empty() || s.timeMs >= r.records.back().timeMs, "time went back");
        r.records.push_back(s);
        return r.records.size() < 100000;  // as a full log would
    });
    for (std::size_t at = 0; at < file.size(); at += piece) {
        // Each piece in a buffer of its own size, so that ASan sees a read past it.
        const Bytes part(file.begin() + at, file.begin() + std::min(file.size(), at + piece));
        if (!parser.Feed(part.data(), part.size())) break;
    }
    r.result = parser.Finish();
    FUZZ_CHECK(!r.result.ok() || parser.Summary().records == r.records.size(), "summary count");
    return r;
}

void FuzzShow(const Bytes& file, std::size_t piece) {
    const ShowRead whole = FeedShow(file, file.size() + 1);
    const ShowRead pieces = FeedShow(file, piece);
    FUZZ_CHECK(
        whole.result.error == pieces.result.error && whole.result.where == pieces.result.where,
        "the answer depends on how the bytes are fed");
    FUZZ_CHECK(whole.records.size() == pieces.records.size(), "records depend on the feeding");
    for (std::size_t i = 0; i < whole.records.size(); ++i) {
        FUZZ_CHECK(whole.records[i].levels == pieces.records[i].levels &&
                       whole.records[i].slotCount == pieces.records[i].slotCount &&
                       whole.records[i].timeMs == pieces.records[i].timeMs,
                   "a record depends on the feeding");
    }
}

}  // namespace
}  // namespace tavrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    tavrel::fuzz::Bytes file(data + 1, data + size);
    tavrel::FuzzShow(file, 1 + (flags >> 4));
    if ((flags & 1) != 0) tavrel::RepairChecksums(file, (flags & 2) != 0);
    tavrel::FuzzRecording(file);
    tavrel::FuzzLog(file);
    tavrel::FuzzLines(file);
    return 0;
}
