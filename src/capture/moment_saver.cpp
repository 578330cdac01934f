#include "capture/moment_saver.h"

#include <algorithm>
#include <utility>

#include "recording/log_span.h"

namespace tavrel {

MomentSaver::MomentSaver(MomentFolder folder, WatchSpans spans, std::string programVersion)
    : spans_(spans),
      writer_(std::move(folder), spans, std::move(programVersion)),
      thread_([this] { Run(); }) {}

MomentSaver::~MomentSaver() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool MomentSaver::Room() {
    const std::lock_guard lock(mutex_);
    if (waiting_.size() < kMostWaiting) return true;
    ++failed_;
    return false;
}

bool MomentSaver::Save(const Moment& moment, const FrameLog& log, const EventLog* events,
                       const RecordingInfo& info) {
    if (!Room()) return false;
    auto copy = std::make_unique<Copy>();
    if (!CopySpan(log, events, info, {moment.StartMs(spans_), moment.EndMs(spans_)},
                  copy->lines.log, copy->lines.events, copy->lines.info)) {
        ++failed_;
        return false;
    }
    Hand(moment, std::move(copy));
    return true;
}

bool MomentSaver::Save(const Moment& moment, const RecordingLines& lines,
                       std::span<const EventLog* const> events) {
    if (!Room()) return false;
    auto copy = std::make_unique<Copy>();
    if (!CopySpan(lines, events, {moment.StartMs(spans_), moment.EndMs(spans_)}, copy->lines)) {
        ++failed_;
        return false;
    }
    Hand(moment, std::move(copy));
    return true;
}

void MomentSaver::Hand(const Moment& moment, std::unique_ptr<Copy> copy) {
    // The copy begins at the span's start (or the capture's, when the span began before it).
    const auto origin =
        static_cast<std::int32_t>(std::max<std::int64_t>(moment.StartMs(spans_), 0));
    copy->moment = moment;
    copy->moment.firstFireMs -= origin;
    copy->moment.lastFireMs -= origin;
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(copy));
    }
    wake_.notify_one();
}

void MomentSaver::Finish() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return waiting_.empty() && !saving_; });
}

std::vector<std::string> MomentSaver::TakeWritten() {
    const std::lock_guard lock(mutex_);
    return std::exchange(paths_, {});
}

void MomentSaver::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopped, nothing left
        const std::unique_ptr<Copy> copy = std::move(waiting_.front());
        waiting_.pop_front();
        saving_ = true;
        lock.unlock();
        const MomentWriter::Saved saved = writer_.Save(copy->moment, copy->lines.lines);
        lock.lock();
        saving_ = false;
        switch (saved.outcome) {
            case MomentWriter::Outcome::Written:
                paths_.push_back(saved.path);
                ++written_;
                break;
            case MomentWriter::Outcome::OverBudget:
                ++overBudget_;
                break;
            case MomentWriter::Outcome::Failed:
                ++failed_;
                break;
        }
        if (waiting_.empty()) done_.notify_all();
    }
}

}  // namespace tavrel
