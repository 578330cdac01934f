// The frame log as a file: saving the recording in Tavrel's own format, and opening a Tavrel
// recording or an OLA show file into a new log that replaces the program's only once the whole
// file was read and checked.
#pragma once

#include <cstdint>
#include <string>

#include "recording/frame_log.h"
#include "recording/recording_file.h"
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

FileResult SaveLog(const std::string& path, const FrameLog& log, const RecordingInfo& info,
                   const std::string& programVersion, const Progress& progress = {},
                   FileOps& ops = FileOps::System());

// What was opened.
struct OpenedFile {
    bool show = false;       // an OLA show file, else a Tavrel recording
    RecordingHeader header;  // of a recording
    ShowSummary summary;     // of a show file
};

// Reads a recording or a show file, told apart by their first bytes, into a new log with the
// settings of `log`, then swaps it into `log` and sets `info` from the file. On any failure,
// `log` and `info` are left as they were.
FileResult ReadIntoLog(ByteSource& in, FrameLog& log, RecordingInfo& info,
                       OpenedFile* opened = nullptr, const Progress& progress = {});
FileResult OpenIntoLog(const std::string& path, FrameLog& log, RecordingInfo& info,
                       OpenedFile* opened = nullptr, const Progress& progress = {});

}  // namespace tavrel
