// The frame log as a file: saving the recording in Tavrel's own format, every line with its
// events and frame intervals, and opening a Tavrel recording or an OLA show file (a line per
// universe) into new lines that replace the program's only once the whole file was read and
// checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/event_log.h"
#include "recording/frame_log.h"
#include "recording/line_sections.h"
#include "recording/recording_file.h"
#include "recording/recording_lines.h"
#include "recording/show_file.h"

namespace tavrel {

// The chunk encoding of the log's packed chunks in a recording (docs/file-format.md).
inline constexpr std::uint16_t kPackedChunkEncoding = 1;

// The log's chunks in order: packed ones as they are held; the chunk being filled (and the full
// chunks of a log kept plain) packed when their turn comes.
class LogChunks final : public ChunkSource {
  public:
    explicit LogChunks(const FrameLog& log) : log_(log) {}
    bool NextChunk(ChunkView& chunk) override;
    // True when a chunk could not be packed (no memory): the chunks stopped early.
    bool Failed() const { return failed_; }

  private:
    const FrameLog& log_;
    std::size_t next_ = 0;
    PackedChunk packed_;
    bool failed_ = false;
};

// What the capture found in a line beside its records, saved with them; null for none.
struct LineFindings {
    const EventLog* events = nullptr;
    const FrameIntervals* intervals = nullptr;
};

// One line of the recording: its identity from `info`, the log's chunks, then its events (a
// section per kEventsPerSection), their counts and its frame intervals.
class LogLine final : public LineSource {
  public:
    LogLine(const FrameLog& log, const RecordingInfo& info, const LineFindings& findings);
    const LineIdentity& Identity() const override { return identity_; }
    bool NextChunk(ChunkView& chunk) override { return chunks_.NextChunk(chunk); }
    bool NextSection(SectionView& section) override;
    // True when a chunk or the events could not be packed (no memory): the line stopped early.
    bool Failed() const { return chunks_.Failed() || failed_; }

  private:
    enum class Next { Events, Counts, Intervals, Done };
    LogChunks chunks_;
    LineIdentity identity_;
    LineFindings findings_;
    Next next_ = Next::Events;
    std::size_t nextEvent_ = 0;
    std::vector<std::uint8_t> bytes_;
    bool failed_ = false;
};

// Every line of the recording in the newest format, each with its findings; line 0's info gives
// the header's mode and start, as every line shares them.
FileResult WriteLog(ByteSink& out, const RecordingLines& lines, const std::string& programVersion,
                    const Progress& progress = {});
FileResult SaveLog(const std::string& path, const RecordingLines& lines,
                   const std::string& programVersion, const Progress& progress = {},
                   FileOps& ops = FileOps::System());
// A recording of one line, its findings with it.
FileResult WriteLog(ByteSink& out, const FrameLog& log, const RecordingInfo& info,
                    const LineFindings& findings, const std::string& programVersion,
                    const Progress& progress = {});
FileResult SaveLog(const std::string& path, const FrameLog& log, const RecordingInfo& info,
                   const LineFindings& findings, const std::string& programVersion,
                   const Progress& progress = {}, FileOps& ops = FileOps::System());
// Without events or frame intervals.
FileResult SaveLog(const std::string& path, const FrameLog& log, const RecordingInfo& info,
                   const std::string& programVersion, const Progress& progress = {},
                   FileOps& ops = FileOps::System());

// What was opened.
struct OpenedFile {
    bool show = false;       // an OLA show file, else a Tavrel recording
    RecordingHeader header;  // of a recording
    ShowSummary summary;     // of a show file
    // ReadIntoLog: the line's events (kept up to the cap this log had when given) and frame
    // intervals; empty for a show file or a recording of format 1.0. ReadIntoLines puts them
    // in the lines instead.
    EventLog events;
    FrameIntervals intervals;
};

// Reads a recording or a show file, told apart by their first bytes, into a new log with the
// settings of `log`, then swaps it into `log` and sets `info` from the file. On any failure,
// `log` and `info` are left as they were. For whoever holds one line: a recording of several
// lines is refused (SeveralLines), and a show file gives its first universe alone.
FileResult ReadIntoLog(ByteSource& in, FrameLog& log, RecordingInfo& info,
                       OpenedFile* opened = nullptr, const Progress& progress = {});
FileResult OpenIntoLog(const std::string& path, FrameLog& log, RecordingInfo& info,
                       OpenedFile* opened = nullptr, const Progress& progress = {});

// The same into every line: a recording's lines, or a show file's universes (up to kMaxLines,
// a line each, the frames of further ones skipped), each line with its records, info, events
// (kept up to the cap of lines.Events(0)) and frame intervals, built aside and swapped into
// `lines` once all were read and checked. On any failure `lines` is left as it was.
FileResult ReadIntoLines(ByteSource& in, RecordingLines& lines, OpenedFile* opened = nullptr,
                         const Progress& progress = {});
FileResult OpenIntoLines(const std::string& path, RecordingLines& lines,
                         OpenedFile* opened = nullptr, const Progress& progress = {});

}  // namespace tavrel
