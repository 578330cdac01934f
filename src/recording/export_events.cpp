// The events' export: every line's events kept, a row each, merged in time order.
#include <cstring>
#include <memory>
#include <vector>

#include "recording/export.h"
#include "recording/export_writer.h"

namespace tavrel {
namespace {

using export_writer::BlockWriter;
using export_writer::kProgressEvery;

// A CSV field as RFC 4180 has it: quoted, its quotes doubled, when it needs to be.
char* CsvField(char* p, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return BlockWriter::Append(p, text.data(), text.size());
    *p++ = '"';
    for (const char c : text) {
        if (c == '"') *p++ = '"';
        *p++ = c;
    }
    *p++ = '"';
    return p;
}

void EventRow(BlockWriter& w, std::size_t line, const LineEvent& e) {
    char* p = BlockWriter::Number(BlockWriter::Line(w.Room(), line), e.timeMs);
    *p++ = ',';
    const char* kind = EventKindName(e.kind);
    p = BlockWriter::Append(p, kind, std::strlen(kind));
    *p++ = ',';
    if (e.channel != 0) p = BlockWriter::Number(p, e.channel);
    for (const std::int64_t v : {std::int64_t{e.from}, std::int64_t{e.to}, std::int64_t{e.count}}) {
        *p++ = ',';
        p = BlockWriter::Number(p, v);
    }
    *p++ = ',';
    p = CsvField(p, EventDetail(e));  // a detail is a few dozen bytes: far below a row's room
    *p++ = '\n';
    w.Commit(p);
}

// The line whose next event is the earliest, the lower line first at the same time.
bool EarliestLine(std::span<const ExportLine> lines, const std::vector<std::size_t>& next,
                  std::size_t& line) {
    bool found = false;
    std::int32_t earliest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].events == nullptr) continue;
        const std::vector<LineEvent>& events = lines[i].events->Events();
        if (next[i] >= events.size()) continue;
        if (!found || events[next[i]].timeMs < earliest) {
            found = true;
            earliest = events[next[i]].timeMs;
            line = i;
        }
    }
    return found;
}

}  // namespace

FileResult WriteLinesEventsCsv(std::span<const ExportLine> lines, ByteSink& out,
                               const Progress& progress) {
    auto w = std::make_unique<BlockWriter>(out);
    w->Text("line,time_ms,kind,channel,from,to,count,detail\n");
    std::uint64_t total = 0;
    for (const ExportLine& l : lines) total += l.events != nullptr ? l.events->Size() : 0;
    std::vector<std::size_t> next(lines.size(), 0);
    std::uint64_t done = 0;
    for (std::size_t line = 0; EarliestLine(lines, next, line); ++next[line]) {
        EventRow(*w, line, lines[line].events->Events()[next[line]]);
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

FileResult WriteEventsCsv(const EventLog& events, ByteSink& out, const Progress& progress) {
    const ExportLine line{nullptr, &events, kWidgetShowUniverse};
    return WriteLinesEventsCsv({&line, 1}, out, progress);
}

FileResult ExportEventsToFile(const EventLog& events, const std::string& path,
                              const Progress& progress, FileOps& ops) {
    return WriteFileSafely(path, ops,
                           [&](ByteSink& out) { return WriteEventsCsv(events, out, progress); });
}

}  // namespace tavrel
