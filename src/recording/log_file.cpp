// Opening: a recording or a show file read into new lines, swapped in once it was all read.
#include "recording/log_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "recording/event_sections.h"

namespace tavrel {

namespace {

// Enough of a file's start to tell a recording from a show file.
constexpr std::size_t kSniffBytes = 16;

// The bytes sniffed from a file, then the rest of it.
class PrefixedSource final : public ByteSource {
  public:
    // Keeps the reference and the pointer without copying, so the source and the sniffed buffer
    // must both outlive this object.
    PrefixedSource(ByteSource& rest, const std::uint8_t* prefix, std::size_t size)
        : rest_(rest), prefix_(prefix), size_(size) {}
    // A read that starts in the prefix ends with it at the latest, so it may give less than was
    // asked: with 16 sniffed bytes, a request for 36 gets 16 and the next call goes to the rest.
    bool Read(void* data, std::size_t size, std::size_t& got) override {
        if (at_ < size_) {
            got = std::min(size, size_ - at_);
            std::memcpy(data, prefix_ + at_, got);
            at_ += got;
            return true;
        }
        if (rest_.Read(data, size, got)) return true;
        // The reader asks this object, not the inner source, why a read failed.
        failure_ = rest_.Failure();
        return false;
    }
    // The sniffed bytes came from the same source, so its size already includes them.
    std::uint64_t Size() const override { return rest_.Size(); }

  private:
    ByteSource& rest_;
    const std::uint8_t* prefix_;
    std::size_t size_;
    std::size_t at_ = 0;
};

using MoreLines = std::vector<std::unique_ptr<RecordedLine>>;

// A line after the first, set up as the log being built; null without memory.
RecordedLine* AddLine(MoreLines& more, const FrameLog& settings, std::size_t cap) {
    try {
        more.push_back(std::make_unique<RecordedLine>());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    more.back()->log.CopySettings(settings);
    more.back()->events.SetCap(cap);
    return more.back().get();
}

// Where a line's records and findings go while the file is read.
struct LineTarget {
    FrameLog* log = nullptr;
    EventLog* events = nullptr;
    FrameIntervals* intervals = nullptr;
    LineIdentity identity;
    std::uint64_t done = 0;
    std::uint64_t decoded = 0;  // event records unpacked, kept or not
    bool counted = false;
    bool timed = false;
};

// Adopts each checked chunk into the log being built for its line and the line's findings,
// and says why it refused one. Without `more`, a file of several lines is refused.
class LogSink final : public ChunkSink {
  public:
    LogSink(FrameLog& log, OpenedFile& file, MoreLines* more)
        : log_(log), file_(file), more_(more) {}
    bool Begin(const RecordingHeader& header) override {
        severalLines_ = header.lineCount > 1;
        // Format 1.0 names no line: its chunks are line 0's, counted by the header.
        targets_.push_back({&log_, &file_.events, &file_.intervals, {}});
        targets_[0].identity.recordCount = header.recordCount;
        return header.chunkEncoding == kPackedChunkEncoding && (!severalLines_ || more_ != nullptr);
    }
    bool Line(std::uint8_t line, const LineIdentity& identity) override {
        if (line == 0) {
            targets_[0].identity = identity;
            return true;
        }
        if (more_ == nullptr || line != targets_.size()) return false;
        RecordedLine* added = AddLine(*more_, log_, file_.events.Cap());
        noMemory_ = added == nullptr;
        if (noMemory_) return false;
        targets_.push_back({&added->log, &added->events, &added->intervals, identity});
        return true;
    }
    FileError Section(const SectionView& s) override {
        if (s.line >= targets_.size()) return FileError::BadSection;
        LineTarget& t = targets_[s.line];
        switch (s.kind) {
            case kEventsSection:  // all before the counts, which they would change
                if (t.counted) return FileError::BadEvents;
                // Past the cap the events are only counted, and the counts come later: the
                // rest is not unpacked, so a file of tiny sections that unpack to millions of
                // events costs no more than the cap.
                if (t.decoded >= t.events->Cap()) return FileError::None;
                return DecodeEvents(s.data, s.size, *t.events, t.decoded);
            case kEventCountsSection:
                if (t.counted) return FileError::BadEvents;
                t.counted = true;
                return DecodeEventCounts(s.data, s.size, *t.events);
            case kIntervalsSection:
                if (t.timed) return FileError::BadEvents;
                t.timed = true;
                return DecodeIntervals(s.data, s.size, *t.intervals);
            default:
                return FileError::None;  // a kind of a later version
        }
    }
    bool Chunk(const ChunkView& chunk) override {
        if (chunk.line >= targets_.size()) return false;
        LineTarget& t = targets_[chunk.line];
        t.done += chunk.records;
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[chunk.size]);
        if (!bytes) {
            refusal_ = FrameLog::Adoption::NoMemory;
            return false;
        }
        std::memcpy(bytes.get(), chunk.data, chunk.size);
        refusal_ = t.log->AdoptChunk(PackedChunk(std::move(bytes), chunk.size), chunk.records,
                                     t.done == t.identity.recordCount);
        if (refusal_ == FrameLog::Adoption::Done && HeldByAll() > log_.Budget())
            refusal_ = FrameLog::Adoption::OverBudget;
        return refusal_ == FrameLog::Adoption::Done;
    }
    FrameLog::Adoption Refusal() const { return refusal_; }
    bool SeveralLines() const { return severalLines_; }
    bool NoMemory() const { return noMemory_; }
    const LineIdentity& Identity(std::size_t line) const { return targets_[line].identity; }

  private:
    // The lines share one budget, line 0's, as a capture's lines do.
    std::size_t HeldByAll() const {
        std::size_t held = 0;
        for (const LineTarget& t : targets_) held += t.log->BytesHeld();
        return held;
    }

    FrameLog& log_;
    OpenedFile& file_;
    MoreLines* more_;
    std::vector<LineTarget> targets_;
    bool severalLines_ = false;
    bool noMemory_ = false;
    FrameLog::Adoption refusal_ = FrameLog::Adoption::Done;
};

FileResult Refused(FileError error, std::uint64_t where = 0) {
    FileResult r;
    r.error = error;
    r.where = where;
    return r;
}

// A line's info: the header's mode and start, which every line shares, and its own source.
RecordingInfo InfoOf(const RecordingHeader& header, const LineIdentity& line) {
    RecordingInfo info;
    info.mode = header.mode;
    info.startUtcMs = header.startUtcMs;
    info.widgetDescription = line.description;
    info.widgetSerial = line.serial;
    info.source = line.source;
    if (line.source == LineSourceKind::OlaUniverse) info.universe = line.universe;
    return info;
}

// What a file was read into before it replaces the recording in memory.
struct Built {
    FrameLog log;
    RecordingInfo info;
    OpenedFile file;
    MoreLines more;
};

FileResult ReadRecordingInto(ByteSource& in, Built& built, bool several, const Progress& progress) {
    // The chunks are held as the file holds them: a file larger than the budget cannot fit.
    if (in.Size() > built.log.Budget()) return Refused(FileError::TooLarge);
    LogSink sink(built.log, built.file, several ? &built.more : nullptr);
    FileResult r = ReadRecording(in, sink, &built.file.header, progress);
    if (r.error == FileError::ChunkRejected && sink.Refusal() != FrameLog::Adoption::Malformed)
        r.error = FileError::TooLarge;
    if (r.error == FileError::SeveralLines && sink.NoMemory()) r.error = FileError::TooLarge;
    if (r.error == FileError::UnsupportedEncoding && sink.SeveralLines() && !several)
        r.error = FileError::SeveralLines;
    if (!r.ok()) return r;
    const RecordingHeader& header = built.file.header;
    built.info = InfoOf(header, sink.Identity(0));
    // Format 1.0 has its texts in the header and no source.
    built.info.widgetDescription = header.widgetDescription;
    built.info.widgetSerial = header.widgetSerial;
    for (std::size_t i = 0; i < built.more.size(); ++i)
        built.more[i]->info = InfoOf(header, sink.Identity(i + 1));
    return r;
}

std::size_t HeldByAll(const Built& built) {
    std::size_t held = built.log.BytesHeld();
    for (const auto& line : built.more) held += line->log.BytesHeld();
    return held;
}

// Each universe kept a line: line 0 the log being built, the others added at their first frame.
FileResult ReadShowInto(ByteSource& in, Built& built, bool several, const Progress& progress) {
    const std::size_t cap = built.file.events.Cap();
    FileResult r = ReadShowLines(
        in,
        [&built, cap](std::size_t line, const FrameSnapshot& s) {
            if (line > built.more.size() + 1 ||
                (line == built.more.size() + 1 && AddLine(built.more, built.log, cap) == nullptr))
                return false;
            FrameLog& log = line == 0 ? built.log : built.more[line - 1]->log;
            FrameSnapshot* record = log.AppendSnapshot();
            if (record == nullptr) return false;
            *record = s;
            // A new chunk of any line counts against the one budget of them all.
            return log.Size() % FrameLog::kChunkRecords != 1 || built.more.empty() ||
                   HeldByAll(built) <= built.log.Budget();
        },
        several ? kMaxLines : 1, &built.file.summary, progress);
    if (r.error == FileError::RecordRejected) r.error = FileError::TooLarge;
    if (!r.ok()) return r;
    // Each line is the OLA universe it was read from, which a show exported again names, and
    // a recording saved keeps.
    const std::vector<std::uint32_t>& universes = built.file.summary.lines;
    for (std::size_t i = 0; i < universes.size(); ++i) {
        RecordingInfo& info = i == 0 ? built.info : built.more[i - 1]->info;
        info.source = LineSourceKind::OlaUniverse;
        info.universe = universes[i];
    }
    return r;
}

// Reads the whole file into `built`, its logs set up as `settings`.
FileResult ReadBuilt(ByteSource& in, const FrameLog& settings, Built& built, bool several,
                     const Progress& progress) {
    std::uint8_t start[kSniffBytes];
    std::size_t got = 0;
    if (!ReadFully(in, start, sizeof start, got)) return in.Failure();
    if (got == 0) return Refused(FileError::Empty);
    const std::string_view text(reinterpret_cast<const char*>(start), got);
    const bool show = LooksLikeShowFile(start, got) || text.starts_with("OLA Show");
    if (!show && !LooksLikeRecording(start, got) && start[0] != 0x89)
        return Refused(FileError::BadMagic);
    built.log.CopySettings(settings);
    built.log.TakeBudget();
    built.file.show = show;
    PrefixedSource whole(in, start, got);
    return show ? ReadShowInto(whole, built, several, progress)
                : ReadRecordingInto(whole, built, several, progress);
}

}  // namespace

FileResult ReadIntoLog(ByteSource& in, FrameLog& log, RecordingInfo& info, OpenedFile* opened,
                       const Progress& progress) {
    auto built = std::make_unique<Built>();
    if (opened != nullptr) built->file.events.SetCap(opened->events.Cap());
    FileResult r = ReadBuilt(in, log, *built, false, progress);
    if (!r.ok()) return r;
    log.SwapRecords(built->log);  // `built` now holds the old records, freed on return
    info = built->info;
    if (opened != nullptr) *opened = std::move(built->file);
    return r;
}

FileResult OpenIntoLog(const std::string& path, FrameLog& log, RecordingInfo& info,
                       OpenedFile* opened, const Progress& progress) {
    FileSource in;
    FileResult r = in.Open(path);
    if (!r.ok()) return r;
    return ReadIntoLog(in, log, info, opened, progress);
}

FileResult ReadIntoLines(ByteSource& in, RecordingLines& lines, OpenedFile* opened,
                         const Progress& progress) {
    auto built = std::make_unique<Built>();
    built->file.events.SetCap(lines.Events(0).Cap());
    FileResult r = ReadBuilt(in, lines.Log(0), *built, true, progress);
    if (!r.ok()) return r;
    lines.Log(0).SwapRecords(built->log);
    lines.Info(0) = built->info;
    lines.Events(0) = std::move(built->file.events);
    lines.Intervals(0) = built->file.intervals;
    lines.More().swap(built->more);   // the lines held before are freed on return
    built->file.events = EventLog();  // moved into line 0, counts and all
    if (opened != nullptr) *opened = std::move(built->file);
    return r;
}

FileResult OpenIntoLines(const std::string& path, RecordingLines& lines, OpenedFile* opened,
                         const Progress& progress) {
    FileSource in;
    FileResult r = in.Open(path);
    if (!r.ok()) return r;
    return ReadIntoLines(in, lines, opened, progress);
}

}  // namespace tavrel
