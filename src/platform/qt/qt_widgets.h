// Widgets of our own: a top-level window that reports close requests instead of closing, and
// the cheap self-painted level bar of the channel bank.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

#include "platform/qt/qt_repaint.h"

namespace tavrel::qt {

// Closing is left to the program: a close request is ignored by Qt and reported instead.
class TopWindow final : public QWidget {
public:
    TopWindow(Qt::WindowFlags flags, std::function<void()> onCloseRequest);
    void AllowClose() { closeAllowed_ = true; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> onCloseRequest_;
    bool closeAllowed_ = false;
};

// A vertical bar from 0 to 255 filled from the bottom, with no text. A styled QProgressBar
// repaints synchronously on every change and is about ten times dearer.
class LevelBar final : public QWidget, public BatchedWidget {
public:
    LevelBar(QColor background, QColor bar, RepaintBatch& batch, QWidget* parent);
    // Stores the value at once; its repaint waits for the batch.
    void SetValue(int value);
    int Value() const { return value_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Only the strip between the old and the new fill line.
    void RequestRepaint() override;
    int FillTop(int value) const;

    QColor background_;
    QColor bar_;
    int value_ = 0;
    int requested_ = 0;  // the value of the last repaint asked of Qt
};

}  // namespace tavrel::qt
