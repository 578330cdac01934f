// The labels and bars of a window or of a tab page: items of one Canvas widget that paints them
// in its paintEvent, and the one timer that asks Qt to repaint what changed.
#pragma once

#include <QColor>
#include <QFont>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/qt/qt_text.h"

namespace tavrel::qt {

class Canvas;

// Repaints changed items at most once per interval: a capture changes a hundred items several
// times a frame. The first change after a quiet spell is painted at once (a typed digit shows
// without delay); while changes keep coming, repaints come about one interval apart, made by the
// capture's own wait for its next frame (FlushIfDue), so that they cost no wake-up of their own:
// the timer waits a grace longer than the interval and only fires when no frame came by then.
// An idle program runs no timer at all.
class RepaintTimer {
  public:
    static constexpr int kIntervalMs = 100;
    // Longer than the 23 ms between two frames of a full DMX line.
    static constexpr int kGraceMs = 40;
    using Clock = std::chrono::steady_clock;

    RepaintTimer();
    RepaintTimer(const RepaintTimer&) = delete;
    RepaintTimer& operator=(const RepaintTimer&) = delete;

    void Mark(Canvas& canvas);
    void Forget(Canvas& canvas);
    // The timer's work, callable before it fires: every marked canvas asks Qt for its repaint.
    void Flush();
    // Flush, once the interval since the last one has passed.
    void FlushIfDue();
    bool Waiting() const { return !marked_.empty(); }

  private:
    QTimer timer_;
    std::vector<Canvas*> marked_;
    Clock::time_point lastFlush_{};
};

// One label or bar, in its canvas's coordinates.
struct CanvasItem {
    enum class Kind { Label, Bar };
    Kind kind = Kind::Label;
    QRect rect;
    // A label: text, alignment, frame and colours; no background lets the page show through,
    // no foreground takes the page's text colour.
    QString text;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool sunken = false;
    std::optional<QColor> background;
    std::optional<QColor> foreground;
    QFont font;  // the largest whose lines fit the box's height; of a wrapped label, its own
    // Several lines wrapped to the box (LabelSpec::wrap), from its top; with room above (the
    // top of `rect`, which then includes it), a line alone shows below it, centred.
    bool wrap = false;
    int roomAbove = 0;
    // A bar, 0 to 255 filled from the bottom.
    QColor barBackground;
    QColor bar;
    int value = 0;
};

class Canvas final : public QWidget {
  public:
    explicit Canvas(RepaintTimer& timer, QWidget* parent = nullptr);
    ~Canvas() override;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The new item's number. Items are painted in the order they were added.
    int AddItem(const CanvasItem& item);
    // Store the new state at once; the repaint waits for the timer. The same state does nothing.
    void SetText(int item, const QString& text);
    void SetValue(int item, int value);
    // A label's new colours (none: the page's); painted by the next repaint, frame included.
    void SetColours(int item, std::optional<QColor> background, std::optional<QColor> foreground);
    const CanvasItem& Item(int item) const { return items_[static_cast<std::size_t>(item)].item; }
    // Asks Qt to repaint the changed parts of the changed items.
    void RequestRepaint();
    // How a label's text is painted, its glyphs placed in the canvas's coordinates.
    LabelTexts::Placed ShownText(int item);
    // How a wrapped label's text is painted.
    WrappedLines ShownLines(int item);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // A wrapped label cut short shows its whole text as pointer help.
    bool event(QEvent* event) override;
    // A hidden canvas asks for no repaint: its items are painted whole when it shows again.
    void showEvent(QShowEvent* event) override;

  private:
    struct Entry {
        CanvasItem item;
        // What the last repaint asked of Qt showed: its text, or its bar's value.
        QString shownText;
        // How that text was placed: a counter's next text of as many characters repaints only
        // the characters that differ.
        std::optional<LabelTexts::Placed> shownPlaced;
        int shownValue = 0;
        bool marked = false;
        bool restyled = false;  // its colours changed since the last repaint
        int look = -1;          // of a label: its font's number in texts_
        // Of a label: how its text is painted, found once per text. A repaint paints whole
        // bands, and most labels in them show the text they showed before.
        std::optional<LabelTexts::Placed> placed;
        std::optional<WrappedLines> wrapped;  // of a wrapped label, once per text
    };

    void Mark(Entry& entry);
    QRect ChangedArea(Entry& entry);
    QRect ChangedText(Entry& entry);
    void PaintText(QPainter& painter, Entry& entry, int& look);
    const LabelTexts::Placed& Placement(Entry& entry);
    const WrappedLines& Lines(Entry& entry);
    void PaintFrame(QPainter& painter, const CanvasItem& item);
    void PaintBar(QPainter& painter, const CanvasItem& item) const;

    RepaintTimer& timer_;
    std::vector<Entry> items_;
    std::vector<int> marked_;  // items changed since the last request
    LabelTexts texts_;
};

}  // namespace tavrel::qt
