// Saving: each line of the recording as the sections of a 2.0 file, its log's chunks as they
// are held (the plain ones packed on the way) and its findings.
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "recording/event_sections.h"
#include "recording/log_file.h"

namespace tavrel {

bool LogChunks::NextChunk(ChunkView& chunk) {
    if (failed_ || next_ >= log_.ChunkCount()) return false;
    const std::size_t c = next_++;
    const auto records = static_cast<std::uint32_t>(log_.ChunkRecordCount(c));
    const PackedChunk* packed = log_.Packed(c);
    if (packed == nullptr) {
        packed_ = PackedChunk::Pack(log_.PlainChunk(c), records);
        failed_ = packed_.Empty();
        if (failed_) return false;
        packed = &packed_;
    }
    chunk = {packed->Data(), packed->Size(), records};
    return true;
}

LogLine::LogLine(const FrameLog& log, const RecordingInfo& info, const LineFindings& findings)
    : chunks_(log), findings_(findings) {
    identity_.source = info.source;
    identity_.universe = info.universe.value_or(0);
    identity_.recordCount = log.Size();
    identity_.description = info.widgetDescription;
    identity_.serial = info.widgetSerial;
}

bool LogLine::NextSection(SectionView& section) {
    const EventLog* events = findings_.events;
    if (failed_) return false;
    if (next_ == Next::Events) {
        if (events != nullptr && nextEvent_ < events->Size()) {
            const std::size_t n =
                std::min<std::size_t>(kEventsPerSection, events->Size() - nextEvent_);
            failed_ = !EncodeEvents(events->Events().data() + nextEvent_, n, bytes_);
            if (failed_) return false;
            nextEvent_ += n;
            section = {kEventsSection, 0, bytes_.data(), bytes_.size()};
            return true;
        }
        next_ = Next::Counts;
        if (events != nullptr && events->Total() > 0) {
            bytes_ = EncodeEventCounts(*events);
            section = {kEventCountsSection, 0, bytes_.data(), bytes_.size()};
            return true;
        }
    }
    if (next_ == Next::Counts) {
        next_ = Next::Intervals;
        if (findings_.intervals != nullptr && findings_.intervals->count > 0) {
            bytes_ = EncodeIntervals(*findings_.intervals);
            section = {kIntervalsSection, 0, bytes_.data(), bytes_.size()};
            return true;
        }
    }
    next_ = Next::Done;
    return false;
}

namespace {

RecordingHeader HeaderOf(const RecordingInfo& info, const std::string& programVersion) {
    RecordingHeader header;
    header.mode = info.mode;
    header.chunkEncoding = kPackedChunkEncoding;
    header.startUtcMs = info.startUtcMs;
    header.programVersion = programVersion;
    return header;
}

}  // namespace

FileResult WriteLog(ByteSink& out, const FrameLog& log, const RecordingInfo& info,
                    const LineFindings& findings, const std::string& programVersion,
                    const Progress& progress) {
    LogLine line(log, info, findings);
    LineSource* lines[] = {&line};
    FileResult r = WriteLines(out, HeaderOf(info, programVersion), lines, progress);
    if (line.Failed()) return SystemFailure(FileError::Write, ENOMEM);
    return r;
}

FileResult SaveLog(const std::string& path, const FrameLog& log, const RecordingInfo& info,
                   const LineFindings& findings, const std::string& programVersion,
                   const Progress& progress, FileOps& ops) {
    return WriteFileSafely(path, ops, [&](ByteSink& out) {
        return WriteLog(out, log, info, findings, programVersion, progress);
    });
}

FileResult WriteLog(ByteSink& out, const RecordingLines& lines, const std::string& programVersion,
                    const Progress& progress) {
    std::vector<std::unique_ptr<LogLine>> each;
    std::vector<LineSource*> sources;
    try {
        for (std::size_t i = 0; i < lines.Count(); ++i) {
            each.push_back(std::make_unique<LogLine>(
                lines.Log(i), lines.Info(i), LineFindings{&lines.Events(i), &lines.Intervals(i)}));
            sources.push_back(each.back().get());
        }
    } catch (const std::bad_alloc&) {
        return SystemFailure(FileError::Write, ENOMEM);
    }
    FileResult r = WriteLines(out, HeaderOf(lines.Info(0), programVersion), sources, progress);
    for (const auto& line : each)
        if (line->Failed()) return SystemFailure(FileError::Write, ENOMEM);
    return r;
}

FileResult SaveLog(const std::string& path, const RecordingLines& lines,
                   const std::string& programVersion, const Progress& progress, FileOps& ops) {
    return WriteFileSafely(
        path, ops, [&](ByteSink& out) { return WriteLog(out, lines, programVersion, progress); });
}

FileResult SaveLog(const std::string& path, const FrameLog& log, const RecordingInfo& info,
                   const std::string& programVersion, const Progress& progress, FileOps& ops) {
    return SaveLog(path, log, info, LineFindings{}, programVersion, progress, ops);
}

}  // namespace tavrel
