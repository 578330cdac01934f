/*
 * Runs the packing of full chunks on one worker thread, which the first Start creates. Jobs stay
 * in a deque in the order given: its first ready_ entries are finished, the one after them may be
 * in the worker's hands, and results leave from the front. The mutex guards the queue and its
 * flags, while queued_ belongs to the calling thread and readySeen_ lets Take look without
 * locking. Records are borrowed, not copied, until their result is taken or Drop returns.
 */
#include "recording/frame_log_packer.h"

#include <new>
#include <system_error>
#include <utility>

namespace tavrel {

FrameLogPacker::~FrameLogPacker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool FrameLogPacker::Start(std::size_t chunk, const FrameSnapshot* records, std::size_t count) {
    try {
        if (!worker_.joinable()) worker_ = std::thread(&FrameLogPacker::Work, this);
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(Job{chunk, records, count});
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Counted only once the job is in the queue: a failed Start leaves nothing pending, so Wait
    // cannot block for a job that was never added.
    ++queued_;
    wake_.notify_one();
    return true;
}

void FrameLogPacker::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (!held_ && ready_ < jobs_.size()); });
        if (stop_) return;
        Job& job = jobs_[ready_];  // stays in place: only done jobs leave, and Drop waits
        busy_ = true;
        lock.unlock();
        PackedChunk packed;
        try {
            packed = PackedChunk::Pack(job.records, job.count);
        } catch (const std::bad_alloc&) {
            // An empty result still counts as done, so the order holds and a waiting log is woken.
            packed = PackedChunk();
        }
        lock.lock();
        busy_ = false;
        job.packed = std::move(packed);
        readySeen_.store(++ready_, std::memory_order_release);
        done_.notify_all();
    }
}

std::optional<FrameLogPacker::Result> FrameLogPacker::PopDone(std::unique_lock<std::mutex>&) {
    if (ready_ == 0) return std::nullopt;
    Result result{jobs_.front().chunk, std::move(jobs_.front().packed)};
    jobs_.pop_front();
    readySeen_.store(--ready_, std::memory_order_release);
    --queued_;
    return result;
}

std::optional<FrameLogPacker::Result> FrameLogPacker::Take() {
    if (readySeen_.load(std::memory_order_acquire) == 0) return std::nullopt;
    std::unique_lock<std::mutex> lock(mutex_);
    return PopDone(lock);
}

std::optional<FrameLogPacker::Result> FrameLogPacker::Wait() {
    if (queued_ == 0) return std::nullopt;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return ready_ > 0; });
    return PopDone(lock);
}

void FrameLogPacker::Hold(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = hold;
    }
    wake_.notify_all();
}

void FrameLogPacker::Drop() {
    if (queued_ == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    jobs_.clear();
    ready_ = 0;
    readySeen_.store(0, std::memory_order_release);
    queued_ = 0;
}

}  // namespace tavrel
