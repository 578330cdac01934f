// The two widgets of our own: a top-level window that reports close requests instead of closing,
// and a cheap self-painted vertical level bar.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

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
class LevelBar final : public QWidget {
public:
    LevelBar(QColor background, QColor bar, QWidget* parent);
    // Schedules a repaint of the changed strip only, and only when the value changes.
    void SetValue(int value);
    int Value() const { return value_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FillTop(int value) const;

    QColor background_;
    QColor bar_;
    int value_ = 0;
};

}  // namespace tavrel::qt
