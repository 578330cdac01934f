// The repaint batch and its widgets' side of it.
#include "platform/qt/qt_repaint.h"

#include <algorithm>

namespace tavrel::qt {

BatchedWidget::~BatchedWidget() {
    if (queued_) batch_.Forget(*this);
}

void BatchedWidget::Changed() {
    if (!queued_) batch_.Queue(*this);
}

RepaintBatch::RepaintBatch() {
    timer_.setSingleShot(true);
    timer_.setInterval(kIntervalMs);
    // Precise, so that every change is painted within one interval.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Flush(); });
}

void RepaintBatch::Queue(BatchedWidget& widget) {
    widget.queued_ = true;
    queued_.push_back(&widget);
    if (!timer_.isActive()) {
        timer_.start();
        deadline_ = Clock::now() + std::chrono::milliseconds(kIntervalMs);
    }
}

void RepaintBatch::Forget(BatchedWidget& widget) {
    widget.queued_ = false;
    std::erase(queued_, &widget);
    if (queued_.empty()) timer_.stop();
}

void RepaintBatch::FlushBeforeSleep(Clock::duration expectedSleep) {
    if (queued_.empty()) return;
    const Clock::time_point now = Clock::now();
    if (deadline_ <= now + expectedSleep &&
        now - lastFlush_ >= std::chrono::milliseconds(kIntervalMs / 2))
        Flush();
}

void RepaintBatch::Flush() {
    timer_.stop();
    lastFlush_ = Clock::now();
    // Requesting a repaint only marks a region dirty for Qt: nothing queues again meanwhile.
    for (BatchedWidget* widget : queued_) {
        widget->queued_ = false;
        widget->RequestRepaint();
    }
    queued_.clear();
}

}  // namespace tavrel::qt
