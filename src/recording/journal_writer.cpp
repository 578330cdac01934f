// The journal's writer thread: each job handed by the capture written as a block, synced, and
// the records blocks a synced chunk supersedes punched out of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "recording/event_sections.h"
#include "recording/journal.h"
#include "recording/journal_folder.h"
#include "recording/journal_format.h"

namespace tavrel {

using namespace journal_format;

namespace {

constexpr std::size_t kChunkBytesPlain = FrameLog::kChunkBytes;

}  // namespace

void Journal::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty() || !running_; });
            if (jobs_.empty()) {
                timespec t{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                writerCpuNs_ = static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
                               static_cast<std::uint64_t>(t.tv_nsec);
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            writing_ = true;
        }
        const bool ok = Fault() == JournalFault::None && Write(job);
        if (!ok && job.kind == Job::Kind::Segment && static_cast<int>(job.index) != fd_)
            close(static_cast<int>(job.index));  // a new file never begun
        queued_.fetch_sub(job.Bytes(), std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            if (!ok) {
                for (const Job& dropped : jobs_)
                    queued_.fetch_sub(dropped.Bytes(), std::memory_order_relaxed);
                DropJobs();
            }
            writing_ = false;
            if (job.kind == Job::Kind::Records && spare_.size() < 2 &&
                job.bytes.capacity() <= kChunkBytesPlain)
                spare_.push_back(std::move(job.bytes));
        }
        wake_.notify_all();
    }
}

// Jobs that will not be written; a new file's descriptor goes with its job (the file, header
// and all, is left empty: nothing to recover, removed at start-up).
void Journal::DropJobs() {
    for (const Job& dropped : jobs_)
        if (dropped.kind == Job::Kind::Segment) close(static_cast<int>(dropped.index));
    jobs_.clear();
}

double Journal::WriterCpuSeconds() const {
    return static_cast<double>(writerCpuNs_.load(std::memory_order_relaxed)) / 1e9;
}

void Journal::Drain() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return jobs_.empty() && !writing_; });
}

bool Journal::Fail(int error) {
    // The partial block goes, so that the journal ends on its last good block.
    if (ftruncate(fd_, static_cast<off_t>(end_)) == 0) fdatasync(fd_);
    fault_ = JournalFaultOf(error);
    return false;
}

bool Journal::WithinBudget(std::uint64_t more) {
    if (limit_ == 0) return true;
    // Far within the budget by the bytes written (each block at most one disk block more).
    std::size_t blocks = 0;
    for (const std::vector<Written>& line : written_) blocks += line.size();
    if (othersBytes_ + end_ + more + 4096 * (blocks + 2) <= limit_ / 2) return true;
    // What the file takes on disk, partly used blocks included.
    struct stat st {};
    const std::uint64_t mine =
        fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512u : kept_;
    // A block may take one disk block more than its bytes.
    const std::uint64_t need = mine + more + 4096;
    if (othersBytes_ + need <= limit_) return true;
    othersBytes_ = folder_->Prune(limit_ > need ? limit_ - need : 0, filePath_);
    if (othersBytes_ + need <= limit_) return true;
    fault_ = JournalFault::Limit;
    return false;
}

// Line 0's blocks as a one-line journal has them; a later line's wrapped in a line block.
bool Journal::Append(BlockKind kind, std::size_t line, std::uint64_t index, std::uint32_t records,
                     const std::uint8_t* data, std::size_t size) {
    if (line > 0) {
        wrapped_.resize(kLinePrefix + size);
        Put(wrapped_.data(), line, 2);
        wrapped_[2] = static_cast<std::uint8_t>(kind);
        wrapped_[3] = 0;
        std::copy(data, data + size, wrapped_.data() + kLinePrefix);
        kind = BlockKind::Line;
        data = wrapped_.data();
        size = wrapped_.size();
    }
    if (!WithinBudget(kFrameBytes + size)) return false;
    std::uint8_t frame[kFrameBytes];
    EncodeFrame(frame, kind, index, records, data, size);
    if (failAfter_ == 0) return Fail(failError_);
    if (failAfter_ > 0) --failAfter_;
    if (!WriteBlock(fd_, end_, frame, data, size) || fdatasync(fd_) != 0) return Fail(errno);
    if (records > 0 && (kind == BlockKind::Records ||
                        (kind == BlockKind::Line &&
                         wrapped_[2] == static_cast<std::uint8_t>(BlockKind::Records)))) {
        if (written_.size() <= line) written_.resize(line + 1);
        written_[line].push_back({end_, kFrameBytes + size, index, records});
    }
    end_ += kFrameBytes + size;
    kept_ += kFrameBytes + size;
    return true;
}

// The records blocks that the synced chunks up to record `chunkEnd` hold again leave the disk;
// their offsets stay, read back as zeros. Where the file system cannot punch, they stay.
void Journal::Punch(std::size_t line, std::uint64_t chunkEnd, std::uint64_t chunkAt) {
    if (line >= written_.size()) return;
    std::vector<Written>& written = written_[line];
    auto superseded = [&](const Written& w) { return w.index + w.records <= chunkEnd; };
    // Records blocks of later chunks written before this block (it was packed late) are read
    // only after the blocks before them: those stay until a later block supersedes them all.
    if (std::any_of(written.begin(), written.end(),
                    [&](const Written& w) { return w.at < chunkAt && !superseded(w); }))
        return;
    // Runs of adjacent blocks in one call: only the runs' ends keep partly used disk blocks.
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    auto punch = [&] {
        if (to > from && fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                   static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0)
            kept_ -= to - from;
        from = to = 0;
    };
    for (const Written& w : written) {
        if (!superseded(w)) continue;
        if (w.at != to) punch();
        if (to == 0) from = w.at;
        to = w.at + w.size;
    }
    punch();
    std::erase_if(written, superseded);
}

// Blocks go to a new file from here, its header written and synced first; the file before stays
// (and its lock) until it is retired.
bool Journal::NextFile(const Job& job) {
    if (oldFd_ >= 0) close(oldFd_);
    oldFd_ = fd_;
    fd_ = static_cast<int>(job.index);
    filePath_ = job.path;
    end_ = kept_ = 0;
    for (std::vector<Written>& line : written_) line.clear();
    if (!WithinBudget(job.bytes.size())) return false;
    if (!WriteAll(fd_, 0, job.bytes.data(), job.bytes.size()) || fdatasync(fd_) != 0)
        return Fail(errno);
    end_ = kept_ = job.bytes.size();
    return true;
}

bool Journal::Write(const Job& job) {
    const std::uint64_t at = end_;  // where the block goes
    switch (job.kind) {
        case Job::Kind::Chunk:
            if (!Append(BlockKind::Chunk, job.line, job.index, job.records, job.bytes.data(),
                        job.bytes.size()))
                return false;
            Punch(job.line, job.index + job.records, at);
            return true;
        case Job::Kind::PlainChunk: {
            const PackedChunk packed = PackedChunk::Pack(
                reinterpret_cast<const FrameSnapshot*>(job.bytes.data()), job.records);
            if (packed.Empty()) return Fail(ENOMEM);
            if (!Append(BlockKind::Chunk, job.line, job.index, job.records, packed.Data(),
                        packed.Size()))
                return false;
            Punch(job.line, job.index + job.records, at);
            return true;
        }
        case Job::Kind::Records: {
            EncodeRecords(job.bytes.data(), job.records, coded_);
            scratch_.resize(ZSTD_compressBound(coded_.size()));
            const std::size_t n =
                ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(compressor_), scratch_.data(),
                                  scratch_.size(), coded_.data(), coded_.size(), 1);
            if (ZSTD_isError(n)) return Fail(ENOMEM);
            return Append(BlockKind::Records, job.line, job.index, job.records, scratch_.data(), n);
        }
        case Job::Kind::Events:
            return WriteEvents(job);
        case Job::Kind::Segment:
            return NextFile(job);
        case Job::Kind::Retire:
            // The new file holds every record the old one held that the log still does.
            unlink(job.path.c_str());
            if (oldFd_ >= 0) close(oldFd_);
            oldFd_ = -1;
            return true;
        case Job::Kind::Header:
            return Append(BlockKind::LineHeader, job.line, 0, 0, job.bytes.data(),
                          job.bytes.size());
        case Job::Kind::End: {
            std::uint8_t payload[kEndPayload];
            EncodeEnd(payload, job.index, lastTimeMs_, linesEnded_);
            if (!Append(BlockKind::End, 0, job.index, 0, payload, sizeof payload)) return false;
            // Every line's records blocks go: its last chunk is written.
            for (std::size_t line = 0; line < written_.size(); ++line)
                Punch(line, line == 0 ? job.index : UINT64_MAX, at);
            return true;
        }
    }
    return false;
}

// The payload: the counts and the intervals, each after its length, then the events as a
// recording file's events section.
bool Journal::WriteEvents(const Job& job) {
    std::vector<std::uint8_t>& out = eventsPayload_;
    std::vector<std::uint8_t>& section = scratch_;
    section.clear();
    if (!job.events.empty() && !EncodeEvents(job.events.data(), job.events.size(), section))
        return Fail(ENOMEM);
    out.resize(8 + job.bytes.size() + job.intervals.size() + section.size());
    std::uint8_t* at = out.data();
    Put(at, job.bytes.size(), 4);
    at = std::copy(job.bytes.begin(), job.bytes.end(), at + 4);
    Put(at, job.intervals.size(), 4);
    at = std::copy(job.intervals.begin(), job.intervals.end(), at + 4);
    std::copy(section.begin(), section.end(), at);
    return Append(BlockKind::Events, job.line, job.index, job.records, out.data(), out.size());
}

}  // namespace tavrel
