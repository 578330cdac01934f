// Packs the frame log's full chunks on a worker thread, so that a capture never waits for zstd:
// the chunks are packed one at a time in the order they were given, and the log takes each
// result back on its own thread when it is ready.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "recording/frame_chunk.h"
#include "recording/frame_snapshot.h"

namespace tavrel {

class FrameLogPacker {
  public:
    struct Result {
        std::size_t chunk = 0;
        PackedChunk packed;  // empty when memory could not be had
    };

    FrameLogPacker() = default;
    FrameLogPacker(const FrameLogPacker&) = delete;
    FrameLogPacker& operator=(const FrameLogPacker&) = delete;
    ~FrameLogPacker();

    // Packs `count` records of chunk `chunk`; they must stay unchanged and in place until the
    // result has been taken or Drop returned. False when no thread could be had.
    bool Start(std::size_t chunk, const FrameSnapshot* records, std::size_t count);
    // Chunks given and not yet taken back or dropped.
    bool Pending() const { return queued_ > 0; }
    // The oldest result if it is ready, without waiting. One atomic read when none is.
    std::optional<Result> Take();
    // The oldest result, waiting for it; none when nothing is pending.
    std::optional<Result> Wait();
    // Forgets every chunk given: those not begun are never packed, and the one being packed is
    // waited for, so that the records may be freed on return.
    void Drop();
    // Tests: while held, the worker begins no chunk (a packer slower than the capture). Waiting
    // for a result while held waits until it is let go.
    void Hold(bool hold);

  private:
    struct Job {
        std::size_t chunk;
        const FrameSnapshot* records;
        std::size_t count;
        PackedChunk packed;
    };
    void Work();
    std::optional<Result> PopDone(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;  // the worker: a job came, or the end
    std::condition_variable done_;  // the log: a job is done
    std::deque<Job> jobs_;          // oldest first; the first `ready_` are done
    std::size_t ready_ = 0;
    bool busy_ = false;  // the worker packs jobs_[ready_] outside the lock
    bool stop_ = false;
    bool held_ = false;
    std::atomic<std::size_t> readySeen_{0};  // ready_, for a look without the lock
    std::size_t queued_ = 0;                 // jobs_.size(), kept by the log's thread
    std::thread worker_;
};

}  // namespace tavrel
