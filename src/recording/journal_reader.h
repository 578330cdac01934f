// Reading a journal (docs/file-format.md): its blocks checked and laid out as the recording they
// make, the damage after its last good block measured, a journal left unclosed closed as it
// stands, and a journal opened into a frame log, its events into an event log.
#pragma once

#include <cstdint>
#include <string>

#include "recording/event_log.h"
#include "recording/file_result.h"
#include "recording/frame_log.h"
#include "recording/recording_file.h"
#include "recording/recording_lines.h"

namespace tavrel {

inline constexpr const char* kJournalExtension = ".tavrel-journal";

// What reading a journal found.
struct JournalSummary {
    RecordingHeader header;
    bool closed = false;            // its capture ended and closed it
    std::uint64_t records = 0;      // records it holds whole
    std::int32_t lastTimeMs = 0;    // the last of them's time, 0 when none
    std::uint64_t goodEnd = 0;      // end of its last good block
    std::uint64_t lostBytes = 0;    // damaged bytes after that block, cut on recovery
    std::uint64_t lostRecords = 0;  // records the blocks cut said they held, past those kept
    bool headerDamaged = false;     // the header could not be trusted: what it says is unknown
    bool holdsNoRecord = false;     // not a block that could hold a record: it never began
    std::uint64_t events = 0;       // events counted, kept or not (when they were read)
    std::uint64_t lostEvents = 0;   // events the blocks cut or unreadable said they held
    // The lines it holds; `records`, `lastTimeMs` and the events are line 0's, `lostRecords`
    // all lines', and `moreRecords` those the lines after the first hold (0 when only the end
    // block was read).
    std::size_t lines = 1;
    std::uint64_t moreRecords = 0;
};

// Where a reading puts the line's events, their counts and its frame intervals; either may be
// null. A journal without them gives an empty log (with the cap of the one given) and intervals.
struct JournalEvents {
    EventLog* events = nullptr;
    FrameIntervals* intervals = nullptr;
};

// Reads a whole journal and checks every block's checksum, without unpacking chunks.
// With `events`, the events are read too (and their loss counted); set only on success.
FileResult ScanJournal(const std::string& path, JournalSummary& summary,
                       const JournalEvents& events = {});
FileResult ScanJournal(int fd, JournalSummary& summary, const JournalEvents& events = {});
FileResult ScanJournal(const std::uint8_t* data, std::size_t size, JournalSummary& summary,
                       const JournalEvents& events = {});
// A closed journal's header and end block only (for listing); fails on a journal not closed.
FileResult ReadClosedJournal(int fd, JournalSummary& summary);
// Reads a journal into a new log with the settings of `log`, swapped in once it was read whole,
// and sets `info` from its header, and `events` from its events; on failure all are left as
// they were.
FileResult OpenJournalIntoLog(const std::string& path, FrameLog& log, RecordingInfo& info,
                              JournalSummary* summary = nullptr, const JournalEvents& events = {});
// Reads every line of a journal into new lines (line 0 with the settings of its log), swapped
// into `lines` once all were read whole; on failure `lines` is left as it was.
FileResult OpenJournalIntoLines(const std::string& path, RecordingLines& lines,
                                JournalSummary* summary = nullptr);
// An unclosed journal whose writer is gone (the caller holds its lock on `fd`): the damage
// after the last good block is cut and the journal closed as it stands.
FileResult CloseAbandonedJournal(int fd, const JournalSummary& summary);

}  // namespace tavrel
