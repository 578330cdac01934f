// Exports of the recording for other tools: CSV of every record, CSV of the changes only, CSV of
// the events, and the text show file that the OLA recorder plays back. Every line of the
// recording goes in one export, its rows merged in time order: the CSVs name each row's line
// (1 for line 0, as the screen counts them), the show file each line's universe. Streamed from
// the logs through their cursors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recording/event_log.h"
#include "recording/file_result.h"
#include "recording/frame_log.h"
#include "recording/recording_lines.h"
#include "recording/safe_file.h"

namespace tavrel {

enum class ExportFormat {
    // line,time_ms,start_code,status,slots,ch1,...,ch512: one row per record; the channels past
    // the record's slots are empty.
    Csv,
    // line,time_ms,channel,level: one row per carried slot that differs from the line's record
    // before; frames flagged by the widget are left out.
    CsvChanges,
    // "OLA Show", then frame and delay lines of the carried channels; frames with another start
    // code than 0 or flagged by the widget are left out.
    OlaShow,
    // line,time_ms,kind,channel,from,to,count,detail: the lines' events, not the logs.
    CsvEvents,
};

// The universe a show file names when the recording came from no OLA universe (a widget's).
inline constexpr std::uint32_t kWidgetShowUniverse = 1;

// One line as exported: its log, its events, and the universe its show frames name.
struct ExportLine {
    FrameLog* log = nullptr;
    const EventLog* events = nullptr;
    std::uint32_t showUniverse = kWidgetShowUniverse;
};

// Every line of the recording for export. A line from an OLA universe names it; the others
// (widgets) take the smallest numbers from kWidgetShowUniverse up that no line before took, so
// that no two lines share a universe in a show file (a second line of the same universe, from
// another olad, takes one too).
std::vector<ExportLine> LinesToExport(RecordingLines& lines);

// Walks each line's log from its first record (its cursor ends on its last) and writes the
// export of every line into out, rows of all lines in time order (a line's own order kept;
// between lines at the same time, the lower line first). progress gets the records (or events)
// visited and the total; false from it cancels.
FileResult ExportLines(std::span<const ExportLine> lines, ExportFormat format, ByteSink& out,
                       const Progress& progress = {});
// The same into a file through the safe writer: a failed or cancelled export leaves no file.
FileResult ExportLinesToFile(std::span<const ExportLine> lines, ExportFormat format,
                             const std::string& path, const Progress& progress = {},
                             FileOps& ops = FileOps::System());

// A recording of one line, line 1 in the CSVs (CsvEvents is Inconsistent: the events are
// written by WriteEventsCsv). A show file names showUniverse on every frame line.
FileResult ExportLog(FrameLog& log, ExportFormat format, ByteSink& out,
                     const Progress& progress = {},
                     std::uint32_t showUniverse = kWidgetShowUniverse);
// The same into a file through the safe writer: a failed or cancelled export leaves no file.
FileResult ExportToFile(FrameLog& log, ExportFormat format, const std::string& path,
                        const Progress& progress = {}, FileOps& ops = FileOps::System(),
                        std::uint32_t showUniverse = kWidgetShowUniverse);

// line,time_ms,kind,channel,from,to,count,detail of one line's events: one row per event kept,
// in the log's order; the kind's name (EventKindName), the channel empty for an event of the
// whole line, the detail (EventDetail) quoted when it holds a comma, a quote or a line break.
// progress gets the events written and the total; false from it cancels.
FileResult WriteEventsCsv(const EventLog& events, ByteSink& out, const Progress& progress = {});
FileResult ExportEventsToFile(const EventLog& events, const std::string& path,
                              const Progress& progress = {}, FileOps& ops = FileOps::System());

}  // namespace tavrel
