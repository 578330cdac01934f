#include "capture/moment_saver.h"

#include <algorithm>
#include <new>
#include <utility>

#include "recording/log_file.h"
#include "recording/log_span.h"

namespace tavrel {

MomentSaver::MomentSaver(MomentFolder folder, WatchSpans spans, std::string programVersion)
    : spans_(spans),
      version_(programVersion),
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
    std::unique_ptr<SpanLines> copy;
    try {
        copy = std::make_unique<SpanLines>();
    } catch (const std::bad_alloc&) {
        ++failed_;
        return false;
    }
    if (!CopySpan(log, events, info, {moment.StartMs(spans_), moment.EndMs(spans_)}, copy->log,
                  copy->events, copy->info)) {
        ++failed_;
        return false;
    }
    return Hand(moment, *copy);
}

bool MomentSaver::Save(const Moment& moment, const RecordingLines& lines,
                       std::span<const EventLog* const> events) {
    if (!Room()) return false;
    std::unique_ptr<SpanLines> copy;
    try {
        copy = std::make_unique<SpanLines>();
    } catch (const std::bad_alloc&) {
        ++failed_;
        return false;
    }
    if (!CopySpan(lines, events, {moment.StartMs(spans_), moment.EndMs(spans_)}, *copy)) {
        ++failed_;
        return false;
    }
    return Hand(moment, *copy);
}

bool MomentSaver::Hand(const Moment& moment, const SpanLines& copy) {
    // The copy begins at the span's start (or the capture's, when the span began before it).
    const auto origin =
        static_cast<std::int32_t>(std::max<std::int64_t>(moment.StartMs(spans_), 0));
    std::unique_ptr<Made> made;
    try {
        made = std::make_unique<Made>();
        made->moment = moment;
        made->moment.firstFireMs -= origin;
        made->moment.lastFireMs -= origin;
        made->startUtcMs = copy.lines.Info(0).startUtcMs;
        if (AnyRecord(copy.lines)) {
            StringSink sink;
            made->result = WriteLog(sink, copy.lines, version_);
            made->bytes = std::move(sink.text);
        } else {
            made->result.error = FileError::Empty;
        }
    } catch (const std::bad_alloc&) {
        ++failed_;
        return false;
    }
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(made));
    }
    wake_.notify_one();
    return true;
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
        const std::unique_ptr<Made> made = std::move(waiting_.front());
        waiting_.pop_front();
        saving_ = true;
        lock.unlock();
        const MomentWriter::Saved saved =
            writer_.SaveMade(made->moment, made->startUtcMs, made->result, made->bytes);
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
