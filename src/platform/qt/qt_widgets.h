// Widgets of our own: a top-level window that reports close requests instead of closing, the
// surface that paints its labels and bars itself, and the level bar of the channel bank.
#pragma once

#include <QColor>
#include <QWidget>

class QBackingStore;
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
    // Whether Paint covers every pixel of the control with opaque paint, so that nothing
    // behind it shows through.
    virtual bool Opaque() const { return false; }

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
    QWidget* widget_ = nullptr;   // the control as a widget, while a surface paints it
    bool alone_ = false;          // no other control of its surface overlaps it
};

// The area of a window or of a tab that holds controls: it paints its PaintedControl children,
// in the order they were made (raise() and lower() leave it), after Qt painted what lies behind
// it and before Qt paints its other children (buttons, lists, panels), which therefore lie above
// them. The areas its controls ask to have repainted during a flush reach Qt at the end of that
// flush, as a few bands.
//
// An area that lies inside one opaque control, which nothing else covers, is painted by the
// flush itself, straight into the window's backing store: what lies behind the control cannot
// show, so Qt's paint pass over the window (its region work, the background of every widget
// under the area, each parent's children visited) would only be paid to be painted over. A
// capture changes the bank's bars and level labels ten times a second, and that pass was most
// of the cost of each repaint.
class Surface final : public QWidget, public BatchedWidget {
  public:
    Surface(RepaintBatch& batch, QWidget* parent = nullptr)
        : QWidget(parent), BatchedWidget(batch) {}
    ~Surface() override;
    void Adopt(QWidget& widget, PaintedControl& control);
    void Forget(PaintedControl& control);
    // `from`: the control that asked, whose own area it is; null for anything else.
    void Repaint(const QRect& area, PaintedControl* from = nullptr);
    // Paint events that painted a control, and flushes that painted some straight away.
    int PaintCount() const { return paintCount_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;
    // Repaints a control that Qt would have repainted had its updates been on.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void RequestRepaint() override;
    // The backing store to paint `bounds` into directly, or null when Qt must paint it: the
    // surface not on screen as a plain raster window, or something stacked above it there.
    QBackingStore* DirectStore(const QRect& bounds) const;
    bool Covered(const QRect& bounds) const;
    void FindLoneControls();
    struct Dirty;
    void PaintDirectly(QBackingStore& store, const std::vector<Dirty>& areas);
    static std::vector<QRect> Bands(const std::vector<QRect>& sorted);

    struct Painted {
        QWidget* widget;
        PaintedControl* control;
    };
    struct Dirty {
        QRect area;
        PaintedControl* from;
    };
    std::vector<Painted> painted_;  // in the order they were made, the stacking order
    std::vector<Dirty> dirty_;
    std::vector<const QWidget*> others_;  // children that are not controls, found with alone_
    bool lonesKnown_ = false;             // every control's alone_ is up to date, and others_
    int paintCount_ = 0;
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
    bool Opaque() const override { return background_.alpha() == 255 && bar_.alpha() == 255; }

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
