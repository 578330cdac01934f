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
    // Precise, so that every change is painted within one interval.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Flush(); });
}

void RepaintBatch::Queue(BatchedWidget& widget) {
    widget.queued_ = true;
    queued_.push_back(&widget);
    if (!timer_.isActive()) {
        // The first change after a quiet spell is painted at once; changes that keep coming
        // are painted one interval after the last flush.
        const Clock::time_point now = Clock::now();
        const auto wait =
            std::clamp(std::chrono::ceil<std::chrono::milliseconds>(
                           lastFlush_ + std::chrono::milliseconds(kIntervalMs) - now),
                       std::chrono::milliseconds(0), std::chrono::milliseconds(kIntervalMs));
        timer_.start(wait);
        deadline_ = now + wait;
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
    // A widget's request may queue another, the surface that paints it: that one is asked in
    // the same flush, after the widgets that queued it.
    std::vector<BatchedWidget*> asking;
    while (!queued_.empty()) {
        asking.swap(queued_);
        for (BatchedWidget* widget : asking) {
            widget->queued_ = false;
            widget->RequestRepaint();
        }
        asking.clear();
    }
    timer_.stop();
}

}  // namespace tavrel::qt
