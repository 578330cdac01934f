// The canvas of labels and bars, and its repaint timer.
#include "platform/qt/qt_canvas.h"

#include <QFrame>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavrel::qt {

RepaintTimer::RepaintTimer() {
    timer_.setSingleShot(true);
    // Precise, so that every change is painted within one interval.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Flush(); });
}

void RepaintTimer::Mark(Canvas& canvas) {
    marked_.push_back(&canvas);
    if (timer_.isActive()) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        lastFlush_ + std::chrono::milliseconds(kIntervalMs) - Clock::now());
    if (wait.count() <= 0) {
        timer_.start(0);
        return;
    }
    timer_.start(std::min(wait, std::chrono::milliseconds(kIntervalMs)) +
                 std::chrono::milliseconds(kGraceMs));
}

void RepaintTimer::FlushIfDue() {
    if (!marked_.empty() && Clock::now() - lastFlush_ >= std::chrono::milliseconds(kIntervalMs))
        Flush();
}

void RepaintTimer::Forget(Canvas& canvas) {
    std::erase(marked_, &canvas);
    if (marked_.empty()) timer_.stop();
}

void RepaintTimer::Flush() {
    timer_.stop();
    lastFlush_ = Clock::now();
    std::vector<Canvas*> marked;
    marked.swap(marked_);
    for (Canvas* canvas : marked) canvas->RequestRepaint();
}

namespace {

// The row where a bar's fill begins.
int FillTop(const CanvasItem& bar, int value) {
    const int h = bar.rect.height();
    return h - (value * h + 127) / 255;
}

int FrameWidth(const CanvasItem& label) {
    return label.sunken ? 1 : 0;
}

QRect Contents(const CanvasItem& label) {
    const int edge = FrameWidth(label);
    return label.rect.adjusted(edge, edge, -edge, -edge);
}

// A framed label keeps half an "x" clear on its aligned sides, as QLabel does.
QRectF TextArea(const CanvasItem& label) {
    QRect area = Contents(label);
    if (FrameWidth(label) == 0) return area;
    const int indent = QFontMetrics(label.font).horizontalAdvance(u'x') / 2;
    const Qt::Alignment a = label.alignment;
    if (a & Qt::AlignLeft) area.setLeft(area.left() + indent);
    if (a & Qt::AlignRight) area.setRight(area.right() - indent);
    if (a & Qt::AlignTop) area.setTop(area.top() + indent);
    if (a & Qt::AlignBottom) area.setBottom(area.bottom() - indent);
    return area;
}

// The columns of `area` where two placings of texts of as many characters differ: those of the
// pieces whose text differs, with a margin for glyphs that reach past their advance. The same
// font and place and the same pieces at the same offsets, else all of `area`: the characters
// that stay are then painted where they were, and the repaint leaves their pixels as they are.
QRect DifferingColumns(const LabelTexts::Placed& was, const LabelTexts::Placed& now,
                       const QRect& area) {
    if (was.look != now.look || was.at != now.at || was.clipped || now.clipped ||
        was.pieces.size() != now.pieces.size() || was.pieces.size() < 2)
        return area;
    constexpr qreal kMargin = 2;
    qreal left = 0, right = -1;
    for (std::size_t i = 0; i < now.pieces.size(); ++i) {
        const LabelTexts::Piece &a = was.pieces[i], &b = now.pieces[i];
        if (a.x != b.x) return area;
        if (a.text.text() == b.text.text()) continue;
        const qreal end = i + 1 < now.pieces.size()
                              ? now.pieces[i + 1].x
                              : std::max(was.ink.right(), now.ink.right()) - now.at.x();
        if (right < left) left = b.x;
        right = end;
    }
    if (right < left) return {};
    const int from = static_cast<int>(std::floor(now.at.x() + left - kMargin));
    const int to = static_cast<int>(std::ceil(now.at.x() + right + kMargin));
    return QRect(from, area.top(), to - from, area.height()).intersected(area);
}

}  // namespace

Canvas::Canvas(RepaintTimer& timer, QWidget* parent) : QWidget(parent), timer_(timer) {}

Canvas::~Canvas() {
    if (!marked_.empty()) timer_.Forget(*this);
}

int Canvas::AddItem(const CanvasItem& item) {
    Entry entry{item};
    if (item.kind == CanvasItem::Kind::Label) entry.look = texts_.LookFor(item.font);
    entry.item.value = std::clamp(item.value, 0, 255);
    entry.shownText = entry.item.text;
    entry.shownValue = entry.item.value;
    items_.push_back(std::move(entry));
    update(item.rect);
    return static_cast<int>(items_.size()) - 1;
}

void Canvas::Mark(Entry& entry) {
    if (entry.marked || !isVisible()) return;
    entry.marked = true;
    if (marked_.empty()) timer_.Mark(*this);
    marked_.push_back(static_cast<int>(&entry - items_.data()));
}

void Canvas::SetText(int item, const QString& text) {
    Entry& entry = items_[static_cast<std::size_t>(item)];
    if (entry.item.text == text) return;
    entry.item.text = text;
    entry.placed.reset();
    entry.wrapped.reset();
    Mark(entry);
}

void Canvas::SetValue(int item, int value) {
    Entry& entry = items_[static_cast<std::size_t>(item)];
    value = std::clamp(value, 0, 255);
    if (entry.item.value == value) return;
    entry.item.value = value;
    Mark(entry);
}

void Canvas::SetColours(int item, std::optional<QColor> background,
                        std::optional<QColor> foreground) {
    Entry& entry = items_[static_cast<std::size_t>(item)];
    if (entry.item.background == background && entry.item.foreground == foreground) return;
    entry.item.background = background;
    entry.item.foreground = foreground;
    entry.restyled = true;
    Mark(entry);
}

// A label's inside, its frame left as it is, or all of it after new colours; of a bar, the
// strip between the old fill line and the new one.
QRect Canvas::ChangedArea(Entry& entry) {
    const CanvasItem& item = entry.item;
    if (item.kind == CanvasItem::Kind::Label && entry.restyled) {
        entry.restyled = false;
        entry.shownText = item.text;
        entry.shownPlaced.reset();
        return item.rect;
    }
    if (item.kind == CanvasItem::Kind::Label) return ChangedText(entry);
    const int oldTop = FillTop(item, entry.shownValue), newTop = FillTop(item, item.value);
    entry.shownValue = item.value;
    return QRect(item.rect.x(), item.rect.y() + std::min(oldTop, newTop), item.rect.width(),
                 std::abs(oldTop - newTop));
}

// A label's inside, or only the columns of the characters that changed.
QRect Canvas::ChangedText(Entry& entry) {
    const CanvasItem& item = entry.item;
    if (entry.shownText == item.text) return {};
    entry.shownText = item.text;
    if (item.wrap || item.text.isEmpty()) {
        entry.shownPlaced.reset();
        return Contents(item);
    }
    const LabelTexts::Placed& now = Placement(entry);
    const QRect area = entry.shownPlaced ? DifferingColumns(*entry.shownPlaced, now, Contents(item))
                                         : Contents(item);
    entry.shownPlaced = now;
    return area;
}

// The areas go to Qt as horizontal bands, each the bounding rectangle of areas whose rows
// overlap: Qt's cost for a region grows with its rectangles, both to build it and to clip every
// fill and text to it, while painting a band's extra pixels is cheap. The inside of a framed
// label goes alone: a band would reach the frames beside it, which must then be painted again.
void Canvas::RequestRepaint() {
    std::vector<QRect> areas;
    areas.reserve(marked_.size());
    QRegion bands;
    for (int i : marked_) {
        Entry& entry = items_[static_cast<std::size_t>(i)];
        entry.marked = false;
        const QRect area = ChangedArea(entry);
        if (area.isEmpty()) continue;
        if (entry.item.sunken)
            bands += area;
        else
            areas.push_back(area);
    }
    marked_.clear();
    std::sort(areas.begin(), areas.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    QRect band;
    for (const QRect& area : areas) {
        if (!band.isEmpty() && area.top() > band.bottom() + 1) {
            bands += band;
            band = QRect();
        }
        band |= area;
    }
    bands += band;
    if (!bands.isEmpty()) update(bands);
}

void Canvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt paints the whole canvas now: what each item shows is its state.
    for (Entry& entry : items_) {
        entry.shownText = entry.item.text;
        entry.shownPlaced.reset();
        entry.shownValue = entry.item.value;
        entry.restyled = false;
    }
}

void Canvas::paintEvent(QPaintEvent* event) {
    const QRegion& region = event->region();
    const QRect bounds = region.boundingRect();
    QPainter painter(this);
    int look = -1;  // whose font the painter has
    for (Entry& entry : items_) {
        const CanvasItem& item = entry.item;
        if (!bounds.intersects(item.rect) || !region.intersects(item.rect)) continue;
        if (item.kind == CanvasItem::Kind::Bar) {
            PaintBar(painter, item);
            continue;
        }
        if (item.background) {
            // A wrapped label's room above takes the background only where its lines reach.
            const QRect filled =
                item.roomAbove > 0 ? Lines(entry).taken.toAlignedRect() : item.rect;
            painter.fillRect(filled, *item.background);
        }
        // The frame only where the repaint reaches it.
        if (item.sunken && !Contents(item).contains(region.intersected(item.rect).boundingRect()))
            PaintFrame(painter, item);
        if (!item.text.isEmpty()) PaintText(painter, entry, look);
    }
}

void Canvas::PaintBar(QPainter& painter, const CanvasItem& bar) const {
    const QRect& r = bar.rect;
    const int top = FillTop(bar, bar.value);
    painter.fillRect(QRect(r.x(), r.y(), r.width(), top), bar.barBackground);
    painter.fillRect(QRect(r.x(), r.y() + top, r.width(), r.height() - top), bar.bar);
}

// As QFrame paints a sunken panel of one pixel.
void Canvas::PaintFrame(QPainter& painter, const CanvasItem& label) {
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = label.rect;
    option.frameShape = QFrame::Panel;
    option.state |= QStyle::State_Sunken;
    option.lineWidth = 1;
    option.midLineWidth = 0;
    if (label.background) option.palette.setColor(QPalette::Window, *label.background);
    if (label.foreground) option.palette.setColor(QPalette::WindowText, *label.foreground);
    painter.save();
    style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, this);
    painter.restore();
}

const LabelTexts::Placed& Canvas::Placement(Entry& entry) {
    if (!entry.placed)
        entry.placed =
            texts_.Place(entry.look, entry.item.text, TextArea(entry.item), entry.item.alignment);
    return *entry.placed;
}

const WrappedLines& Canvas::Lines(Entry& entry) {
    if (!entry.wrapped) {
        const CanvasItem& label = entry.item;
        entry.wrapped =
            WrapText(label.text, label.font, TextArea(label), label.alignment, label.roomAbove);
    }
    return *entry.wrapped;
}

// The text as QLabel places it, in the font that shows it whole; a wrapped label's lines in its
// own font. `look`: the painter's font.
void Canvas::PaintText(QPainter& painter, Entry& entry, int& look) {
    const CanvasItem& label = entry.item;
    if (label.wrap) {
        const WrappedLines& wrapped = Lines(entry);
        look = -1;
        painter.setFont(label.font);
        painter.setPen(label.foreground ? *label.foreground
                                        : palette().color(QPalette::WindowText));
        for (std::size_t i = 0; i < wrapped.lines.size(); ++i)
            painter.drawText(wrapped.baselines[i], wrapped.lines[i]);
        return;
    }
    const LabelTexts::Placed& text = Placement(entry);
    if (look != text.look) {
        look = text.look;
        painter.setFont(text.font);
    }
    painter.setPen(label.foreground ? *label.foreground : palette().color(QPalette::WindowText));
    auto draw = [&] {
        for (const LabelTexts::Piece& piece : text.pieces)
            painter.drawStaticText(text.at + QPointF(piece.x, 0), piece.text);
    };
    if (!text.clipped) {
        draw();
        return;
    }
    painter.save();
    painter.setClipRect(TextArea(label), Qt::IntersectClip);
    draw();
    painter.restore();
}

LabelTexts::Placed Canvas::ShownText(int item) {
    return Placement(items_[static_cast<std::size_t>(item)]);
}

WrappedLines Canvas::ShownLines(int item) {
    return Lines(items_[static_cast<std::size_t>(item)]);
}

bool Canvas::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    for (Entry& entry : items_) {
        const CanvasItem& item = entry.item;
        if (!item.wrap || !item.rect.contains(help->pos()) || !Lines(entry).elided) continue;
        QToolTip::showText(help->globalPos(), item.text, this, item.rect);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

}  // namespace tavrel::qt
