// Widgets of our own: a top-level window that reports close requests instead of closing, the
// surface that paints its labels and bars itself, and the level bar of the channel bank.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <vector>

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

class Surface;

// A label or bar whose pixels on screen are painted by its parent Surface, all of a surface's
// changed controls through one painter in one paint event. Each control of its own cost Qt
// several microseconds of region work and painter set-up, and a capture changes a hundred of
// them several times a second. The control stays a widget, with its geometry, palette, font,
// visibility and accessibility (the surface repaints it when any of them changes); grab() and
// render() still paint it through paintEvent.
class PaintedControl {
public:
    PaintedControl() = default;
    PaintedControl(const PaintedControl&) = delete;
    PaintedControl& operator=(const PaintedControl&) = delete;
    virtual ~PaintedControl();
    // Paints `area` (in the control's coordinates, within its rectangle) with the painter's
    // origin at the control's top-left corner, and leaves the painter's state as it found it.
    virtual void Paint(QPainter& painter, const QRect& area) = 0;

protected:
    // On a Surface, Qt must neither paint the control itself nor count it as opaque: it would
    // then leave the control's area out of the surface's paint event. Called by the control's
    // constructor and whenever its parent changes; on any other parent it paints itself.
    void PaintThroughParent(QWidget& control);
    // Asks for `area` of the control to be repainted.
    void Repaint(QWidget& control, const QRect& area);

private:
    friend class Surface;
    Surface* surface_ = nullptr;  // while one paints the control
};

// The area of a window or of a tab that holds controls: it paints its PaintedControl children,
// in the order they were made (raise() and lower() leave it), after Qt painted what lies behind
// it and before Qt paints its other children (buttons, lists, panels), which therefore lie above
// them. The areas its controls ask to have repainted during a flush reach Qt at the end of that
// flush, as a few bands.
class Surface final : public QWidget, public BatchedWidget {
public:
    Surface(RepaintBatch& batch, QWidget* parent = nullptr) : QWidget(parent), BatchedWidget(batch) {}
    ~Surface() override;
    void Adopt(QWidget& widget, PaintedControl& control);
    void Forget(PaintedControl& control);
    void Repaint(const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;
    // Repaints a control that Qt would have repainted had its updates been on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RequestRepaint() override;

    struct Painted {
        QWidget* widget;
        PaintedControl* control;
    };
    std::vector<Painted> painted_;  // in the order they were made, the stacking order
    std::vector<QRect> dirty_;
};

// A vertical bar from 0 to 255 filled from the bottom, with no text. A styled QProgressBar
// repaints synchronously on every change and is about ten times dearer.
class LevelBar final : public QWidget, public BatchedWidget, public PaintedControl {
public:
    LevelBar(QColor background, QColor bar, RepaintBatch& batch, QWidget* parent);
    // Stores the value at once; its repaint waits for the batch.
    void SetValue(int value);
    int Value() const { return value_; }
    void Paint(QPainter& painter, const QRect& area) override;

protected:
    bool event(QEvent* event) override;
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
