// The records' exports: CSV of every record, CSV of the changes and the show file, every line's
// records merged in time order.
#include "recording/export.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include "recording/export_writer.h"

namespace tavrel {
namespace {

using export_writer::BlockWriter;
using export_writer::kProgressEvery;

// The slots a record holds as they came: those its frame carried, or all of a full snapshot.
std::size_t SlotsOf(const FrameSnapshot& s) {
    return s.slotCount == 0 ? kSlots : std::min<std::size_t>(s.slotCount, kSlots);
}

void CsvHeader(BlockWriter& w) {
    constexpr std::string_view kFirst = "line,time_ms,start_code,status,slots";
    char* p = BlockWriter::Append(w.Room(), kFirst.data(), kFirst.size());
    for (int c = 1; c < kSlots; ++c) {
        p = BlockWriter::Append(p, ",ch", 3);
        p = BlockWriter::Number(p, c);
    }
    *p++ = '\n';
    w.Commit(p);
}

// The channels past the record's slots are empty fields: the frame did not carry them.
void CsvRow(BlockWriter& w, std::size_t line, const FrameSnapshot& s) {
    const std::size_t slots = SlotsOf(s);
    char* p = BlockWriter::Number(BlockWriter::Line(w.Room(), line), s.timeMs);
    *p++ = ',';
    p = BlockWriter::Level(p, s.levels[0]);
    *p++ = ',';
    p = BlockWriter::Level(p, s.status);
    *p++ = ',';
    p = BlockWriter::Number(p, static_cast<std::int64_t>(slots));
    for (std::size_t c = 1; c < slots; ++c) {
        *p++ = ',';
        p = BlockWriter::Level(p, s.levels[c]);
    }
    std::memset(p, ',', kSlots - slots);
    p += kSlots - slots;
    *p++ = '\n';
    w.Commit(p);
}

// One row per slot of the record that differs from previous (the line's), which then takes the
// new levels; slots the frame did not carry are no change. Slot 0, the start code, is reported
// as channel 0. A frame the widget flagged as damaged is no change at all.
void ChangeRows(BlockWriter& w, std::size_t line, const FrameSnapshot& s, FrameSnapshot& previous) {
    if (s.status != 0) return;
    const std::size_t slots = SlotsOf(s);
    if (std::memcmp(s.levels.data(), previous.levels.data(), slots) == 0) return;
    char start[48];
    char* startEnd = BlockWriter::Number(BlockWriter::Line(start, line), s.timeMs);
    *startEnd++ = ',';
    const auto startSize = static_cast<std::size_t>(startEnd - start);
    for (std::size_t c = 0; c < slots; ++c) {
        if (s.levels[c] == previous.levels[c]) continue;
        char* p = BlockWriter::Append(w.Room(), start, startSize);
        p = BlockWriter::Number(p, static_cast<std::int64_t>(c));
        *p++ = ',';
        p = BlockWriter::Level(p, s.levels[c]);
        *p++ = '\n';
        w.Commit(p);
        previous.levels[c] = s.levels[c];
    }
}

// Whether the show replays the record: dimmer levels (start code 0) of a frame the widget did
// not flag, with at least one channel.
bool InShow(const FrameSnapshot& s) {
    return s.status == 0 && s.levels[0] == 0 && SlotsOf(s) > 1;
}

// "<universe> ", the start of each frame line.
struct ShowUniverseText {
    explicit ShowUniverseText(std::uint32_t universe) {
        char* end = std::to_chars(text, text + sizeof text - 1, universe).ptr;
        *end++ = ' ';
        size = static_cast<std::size_t>(end - text);
    }
    char text[12];
    std::size_t size = 0;
};

// The delay since the show's previous frame (none before the first), then the frame's line.
void ShowFrame(BlockWriter& w, const FrameSnapshot& s, const ShowUniverseText& universe, bool first,
               std::int32_t previousMs) {
    if (!first) {
        // Times never go back within a capture; a damaged file must still give a valid delay.
        const std::int64_t delay = std::max<std::int64_t>(0, std::int64_t{s.timeMs} - previousMs);
        char* p = BlockWriter::Number(w.Room(), delay);
        *p++ = '\n';
        w.Commit(p);
    }
    // The channels the frame carried, as the peer's recorder writes them.
    const std::size_t slots = SlotsOf(s);
    char* p = BlockWriter::Append(w.Room(), universe.text, universe.size);
    for (std::size_t c = 1; c < slots; ++c) {
        p = BlockWriter::Level(p, s.levels[c]);
        *p++ = ',';
    }
    p[-1] = '\n';
    w.Commit(p);
}

// Each line's cursor on its next record; Next() gives the line of the earliest, the lower
// line first at the same time. The heads' times are kept: a line's record is looked at once.
class MergedRecords {
  public:
    explicit MergedRecords(std::span<const ExportLine> lines)
        : lines_(lines), more_(lines.size()), times_(lines.size()) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            lines[i].log->Rewind();
            Advance(i);
        }
    }
    bool Next(std::size_t& line) const {
        bool found = false;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (more_[i] && (!found || times_[i] < times_[line])) {
                found = true;
                line = i;
            }
        }
        return found;
    }
    // The line's current record is written: on to its next.
    void Advance(std::size_t line) {
        more_[line] = lines_[line].log->MoveNext();
        if (more_[line]) times_[line] = lines_[line].log->CurrentSnapshot().timeMs;
    }

  private:
    std::span<const ExportLine> lines_;
    std::vector<char> more_;
    std::vector<std::int32_t> times_;
};

}  // namespace

std::vector<ExportLine> LinesToExport(RecordingLines& lines) {
    std::vector<ExportLine> out(lines.Count());
    std::set<std::uint32_t> taken;
    std::vector<bool> named(lines.Count(), false);
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        out[i].log = &lines.Log(i);
        out[i].events = &lines.Events(i);
        const std::optional<std::uint32_t>& universe = lines.Info(i).universe;
        if (universe && taken.insert(*universe).second) {
            out[i].showUniverse = *universe;
            named[i] = true;
        }
    }
    std::uint32_t next = kWidgetShowUniverse;
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        if (named[i]) continue;
        while (taken.contains(next)) ++next;
        out[i].showUniverse = next;
        taken.insert(next);
    }
    return out;
}

FileResult ExportLines(std::span<const ExportLine> lines, ExportFormat format, ByteSink& out,
                       const Progress& progress) {
    if (format == ExportFormat::CsvEvents) return WriteLinesEventsCsv(lines, out, progress);
    auto w = std::make_unique<BlockWriter>(out);  // a 64 KiB block: not on the stack
    std::vector<ShowUniverseText> universes;
    std::uint64_t total = 0;
    for (const ExportLine& l : lines) {
        universes.emplace_back(l.showUniverse);
        total += l.log->Size();
    }
    if (format == ExportFormat::Csv) CsvHeader(*w);
    if (format == ExportFormat::CsvChanges) w->Text("line,time_ms,channel,level\n");
    if (format == ExportFormat::OlaShow) w->Text("OLA Show\n");
    // The changes of each line are counted from all zero.
    std::vector<FrameSnapshot> previous(format == ExportFormat::CsvChanges ? lines.size() : 0);
    bool first = true;
    std::int32_t previousMs = 0;
    std::uint64_t done = 0;
    MergedRecords merged(lines);
    for (std::size_t line = 0; merged.Next(line); merged.Advance(line)) {
        const FrameSnapshot& s = lines[line].log->CurrentSnapshot();
        if (format == ExportFormat::Csv) {
            CsvRow(*w, line, s);
        } else if (format == ExportFormat::CsvChanges) {
            ChangeRows(*w, line, s, previous[line]);
        } else if (InShow(s)) {
            ShowFrame(*w, s, universes[line], first, previousMs);
            first = false;
            previousMs = s.timeMs;
        }
        ++done;
        if (done % kProgressEvery == 0) {
            if (!w->ok()) break;
            if (progress && !progress(done, total)) return FileResult{FileError::Cancelled};
        }
    }
    if (!w->Flush()) return FileResult{FileError::Write};
    if (progress && !progress(done, total)) return FileResult{FileError::Cancelled};
    return {};
}

FileResult ExportLinesToFile(std::span<const ExportLine> lines, ExportFormat format,
                             const std::string& path, const Progress& progress, FileOps& ops) {
    return WriteFileSafely(
        path, ops, [&](ByteSink& out) { return ExportLines(lines, format, out, progress); });
}

FileResult ExportLog(FrameLog& log, ExportFormat format, ByteSink& out, const Progress& progress,
                     std::uint32_t showUniverse) {
    if (format == ExportFormat::CsvEvents) return FileResult{FileError::Inconsistent};
    const ExportLine line{&log, nullptr, showUniverse};
    return ExportLines({&line, 1}, format, out, progress);
}

FileResult ExportToFile(FrameLog& log, ExportFormat format, const std::string& path,
                        const Progress& progress, FileOps& ops, std::uint32_t showUniverse) {
    return WriteFileSafely(path, ops, [&](ByteSink& out) {
        return ExportLog(log, format, out, progress, showUniverse);
    });
}

}  // namespace tavrel
