#include "capture/watch_writer.h"

#include <cerrno>
#include <chrono>

#include "recording/log_span.h"

namespace tavrel {

namespace {

std::int64_t NowUtcMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

MomentWriter::Saved MomentWriter::Save(const Moment& moment, const FrameLog& log,
                                       const EventLog* events, const RecordingInfo& info,
                                       FileOps& ops) {
    return Write(moment, info.startUtcMs, [&](const std::string& path, LogSpan span) {
        return SaveLogSpan(path, log, events, info, span, version_, ops);
    });
}

MomentWriter::Saved MomentWriter::Save(const Moment& moment, const RecordingLines& lines,
                                       FileOps& ops) {
    return Write(moment, lines.Info(0).startUtcMs, [&](const std::string& path, LogSpan span) {
        return SaveLogSpan(path, lines, span, version_, ops);
    });
}

MomentWriter::Saved MomentWriter::SaveMade(const Moment& moment, std::int64_t startUtcMs,
                                           const FileResult& made, const std::string& bytes,
                                           FileOps& ops) {
    return Write(moment, startUtcMs, [&](const std::string& path, LogSpan /*span*/) {
        if (!made.ok()) return made;
        return WriteFileSafely(path, ops, [&](ByteSink& out) {
            return out.Write(bytes.data(), bytes.size()) ? FileResult{}
                                                         : SystemFailure(FileError::Write, EIO);
        });
    });
}

MomentWriter::Saved MomentWriter::Write(const Moment& moment, std::int64_t startUtcMs,
                                        const SaveSpan& save) {
    Saved saved;
    // A capture's start is known; a file opened from elsewhere may not say it.
    const std::int64_t fireUtcMs =
        startUtcMs != kUnknownStart ? startUtcMs + moment.firstFireMs : NowUtcMs();
    if (!folder_.Make()) {
        saved.result = SystemFailure(FileError::Create, errno);
        ++failed_;
        return saved;
    }
    saved.path = folder_.FreePath(MomentFileName(LocalStampOf(fireUtcMs), moment.cause));
    if (folder_.Full()) {
        saved.outcome = Outcome::OverBudget;
        ++overBudget_;
        return saved;
    }
    if (saved.path.empty()) {
        saved.result = SystemFailure(FileError::Create, EEXIST);
        ++failed_;
        return saved;
    }
    saved.result = save(saved.path, {moment.StartMs(spans_), moment.EndMs(spans_)});
    saved.outcome = saved.result.ok() ? Outcome::Written : Outcome::Failed;
    ++(saved.result.ok() ? written_ : failed_);
    return saved;
}

}  // namespace tavrel
