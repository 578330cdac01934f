// A watch's moments saved on a thread of their own: the capture copies each moment's span out of
// its log and makes the file of it in memory (a few milliseconds), and hands the file's bytes
// over, so that writing and syncing the file, however slow the disk, never holds the capture
// back. The bytes are packed, a small fraction of the copy, which goes at once: moments waiting
// for a slow disk hold little memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "capture/watch_writer.h"
#include "recording/log_span.h"

namespace tavrel {

class MomentSaver {
  public:
    // Copies waiting to be saved beyond which a moment is counted as not written: a disk that
    // no longer takes them must not fill the memory instead.
    static constexpr std::size_t kMostWaiting = 16;

    MomentSaver(MomentFolder folder, WatchSpans spans, std::string programVersion);
    ~MomentSaver();  // saves what was handed over first
    MomentSaver(const MomentSaver&) = delete;
    MomentSaver& operator=(const MomentSaver&) = delete;

    // The moment's span of `log` and `events` copied and handed to the thread; false (and the
    // moment counted as failed) when memory for the copy could not be had or too many wait.
    bool Save(const Moment& moment, const FrameLog& log, const EventLog* events,
              const RecordingInfo& info);
    // The same of every line, line i's events from `events[i]` (none when null), as one file.
    bool Save(const Moment& moment, const RecordingLines& lines,
              std::span<const EventLog* const> events);
    // Waits until every moment handed over is saved.
    void Finish();
    // The files written since the last call, oldest first.
    std::vector<std::string> TakeWritten();

    const MomentFolder& Folder() const { return writer_.Folder(); }
    std::uint64_t Written() const { return written_.load(); }
    std::uint64_t OverBudget() const { return overBudget_.load(); }
    std::uint64_t Failed() const { return failed_.load(); }

  private:
    struct Made {
        Moment moment;                // timed as its file is
        std::int64_t startUtcMs = 0;  // the file's start
        FileResult result;            // of making the file: Empty for a span with no record
        std::string bytes;            // the whole file
    };
    // Room for one more file, else the moment counted as failed.
    bool Room();
    // The file of a span's copy made, its moment timed from its start, handed to the thread;
    // false (the moment counted as failed) when memory could not be had.
    bool Hand(const Moment& moment, const SpanLines& copy);
    void Run();

    WatchSpans spans_;
    std::string version_;
    MomentWriter writer_;  // the thread's alone
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::unique_ptr<Made>> waiting_;
    bool saving_ = false;
    bool stop_ = false;
    std::vector<std::string> paths_;  // written, not yet taken
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> overBudget_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::thread thread_;  // last: started once the rest is made
};

}  // namespace tavrel
