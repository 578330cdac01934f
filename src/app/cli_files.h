// A file named on the command line, read whole and checked: a Tavrel recording, a journal or
// an OLA show file, told apart as Ouvrir and the recent recordings tell them, with what each
// says of itself and whether it is sound. What info, verify and export work from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/event_log.h"
#include "recording/file_result.h"
#include "recording/frame_log.h"
#include "recording/journal.h"
#include "recording/log_file.h"
#include "recording/recording_lines.h"

namespace tavrel {

enum class FileKind { Recording, Journal, Show };

struct CommandLineFile {
    std::string path;
    FileKind kind = FileKind::Recording;
    // How reading went: a failure names the fault and where it lies.
    FileResult result;
    // The header of a recording or a journal, once it was read intact, and the lines it names
    // (a file of format 1.0 and a journal name theirs in the header: one line, of no known kind).
    bool haveHeader = false;
    RecordingHeader header;
    std::vector<LineIdentity> lines;
    ShowSummary show;        // of a show file read whole
    JournalSummary journal;  // of a journal read whole
    // The recording the file holds, as Ouvrir puts it in memory: line 0 with its events and
    // frame intervals as the reader gave them (none from a show file or a format 1.0 file),
    // then the file's other lines (a recording's, a show file's universes).
    FrameLog log;
    RecordingInfo info;
    EventLog events;
    FrameIntervals intervals;
    RecordingLines recorded{log, info, events, intervals};
};

// Reads the file at `file.path` into `file`, its log taking at most `budget` bytes.
void ReadCommandLineFile(CommandLineFile& file, std::size_t budget);

// The file read whole, its every checksum good; a journal whose header or tail was damaged is
// not, though its good part is read.
bool FileSound(const CommandLineFile& file);
// The file could not be read, though nothing says it is damaged: missing, forbidden, a folder,
// of another format or a newer version, or too large for the memory.
bool FileUnreadable(const CommandLineFile& file);
// Why the file is not sound, in French and naming the file; empty when it is.
std::string FileFaultText(const CommandLineFile& file);

// The time of the recording's last record (its duration from the capture's start), 0 if none.
std::int32_t LastRecordTime(const FrameLog& log);
// The same over every line, and the records of every line.
std::int32_t LastRecordTime(const RecordingLines& lines);
std::uint64_t RecordCount(const RecordingLines& lines);
// A journal whose header could not be trusted: its format, mode and start are unknown.
bool HeaderDamaged(const CommandLineFile& file);

}  // namespace tavrel
