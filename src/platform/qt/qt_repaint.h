// Batched repaints: a widget's new state is stored at once, but Qt is asked to paint changed
// widgets at most once per interval. Asking Qt on every change painted hundreds of times a
// second during capture, since the capture loop runs Qt's event processing on every turn.
#pragma once

#include <QTimer>
#include <chrono>
#include <vector>

namespace tavrel::qt {

class RepaintBatch;

// A widget whose repaints go through a batch. The batch must outlive its widgets.
class BatchedWidget {
  public:
    explicit BatchedWidget(RepaintBatch& batch) : batch_(batch) {}
    virtual ~BatchedWidget();
    BatchedWidget(const BatchedWidget&) = delete;
    BatchedWidget& operator=(const BatchedWidget&) = delete;

  protected:
    // Called after a change of state: the widget's repaint is asked for at the next flush.
    void Changed();

  private:
    friend class RepaintBatch;
    // Asks Qt to repaint what differs from the state of the previous request, if anything.
    virtual void RequestRepaint() = 0;

    RepaintBatch& batch_;
    bool queued_ = false;
};

// One single-shot timer started by the first change after a flush, so that an idle program runs
// no timer at all. A change after a quiet spell is painted at once; while changes keep coming,
// flushes come one interval apart, so that a capture paints ten times a second, each paint
// waking caches the sleep left cold. A loop about to sleep flushes early when the timer would end
// its sleep anyway: a capture then paints in the wake-ups its device gives it instead of waking
// once more for the timer. Flushes come at least half an interval apart.
class RepaintBatch {
  public:
    static constexpr int kIntervalMs = 100;
    using Clock = std::chrono::steady_clock;

    RepaintBatch();
    RepaintBatch(const RepaintBatch&) = delete;
    RepaintBatch& operator=(const RepaintBatch&) = delete;

    void Queue(BatchedWidget& widget);
    void Forget(BatchedWidget& widget);
    // Asks Qt now for every repaint queued: the timer's work, callable before it fires.
    void Flush();
    // Before a sleep expected to last `expectedSleep`: flushes if the timer would fire within it
    // and half an interval has passed since the last flush.
    void FlushBeforeSleep(Clock::duration expectedSleep);
    bool Waiting() const { return !queued_.empty(); }

  private:
    QTimer timer_;
    std::vector<BatchedWidget*> queued_;
    Clock::time_point deadline_;  // of the timer, while it runs
    Clock::time_point lastFlush_;
};

}  // namespace tavrel::qt
