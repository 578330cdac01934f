// A watch's moments written as they complete: each a recording of its span of the log (of
// every line's, for a watch of several), named by its first fire's date, time and cause, in the
// moments' folder. Once the folder's budget is taken no moment is written, and they are counted all
// the same.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "capture/watch_moments.h"
#include "recording/event_log.h"
#include "recording/file_result.h"
#include "recording/frame_log.h"
#include "recording/log_span.h"
#include "recording/moment_folder.h"
#include "recording/recording_file.h"
#include "recording/recording_lines.h"
#include "recording/safe_file.h"

namespace tavrel {

class MomentWriter {
  public:
    MomentWriter(MomentFolder folder, WatchSpans spans, std::string programVersion)
        : folder_(std::move(folder)), spans_(spans), version_(std::move(programVersion)) {}

    enum class Outcome { Written, OverBudget, Failed };
    struct Saved {
        Outcome outcome = Outcome::Failed;
        std::string path;   // of the file written, or that would have been
        FileResult result;  // why it failed
    };
    // Writes the moment's span of `log` and `events` (null for none) as a file of its own.
    Saved Save(const Moment& moment, const FrameLog& log, const EventLog* events,
               const RecordingInfo& info, FileOps& ops = FileOps::System());
    // The moment's span of every line, each with its own events, as one file.
    Saved Save(const Moment& moment, const RecordingLines& lines, FileOps& ops = FileOps::System());
    // A moment's file made beforehand: `made` its result (a failure or Empty is counted as
    // failed), `bytes` the whole file; `startUtcMs` the start time its moment is timed from.
    Saved SaveMade(const Moment& moment, std::int64_t startUtcMs, const FileResult& made,
                   const std::string& bytes, FileOps& ops = FileOps::System());

    const MomentFolder& Folder() const { return folder_; }
    std::uint64_t Written() const { return written_; }
    std::uint64_t OverBudget() const { return overBudget_; }
    std::uint64_t Failed() const { return failed_; }

  private:
    using SaveSpan = std::function<FileResult(const std::string& path, LogSpan span)>;
    Saved Write(const Moment& moment, std::int64_t startUtcMs, const SaveSpan& save);

    MomentFolder folder_;
    WatchSpans spans_;
    std::string version_;
    std::uint64_t written_ = 0;
    std::uint64_t overBudget_ = 0;
    std::uint64_t failed_ = 0;
};

}  // namespace tavrel
