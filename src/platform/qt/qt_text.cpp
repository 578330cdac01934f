// Laid-out label texts and the fitting of a text to its label.
#include "platform/qt/qt_text.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>

namespace tavrel::qt {

namespace {

// Where a line of `size` starts in `area`, placed as QPainter::drawText places it.
QPointF Aligned(const QRectF& area, QSizeF size, Qt::Alignment a) {
    qreal x = 0, y = 0;
    if (a & Qt::AlignHCenter)
        x = (area.width() - size.width()) / 2;
    else if (a & Qt::AlignRight)
        x = area.width() - size.width();
    if (a & Qt::AlignVCenter)
        y = (area.height() - size.height()) / 2;
    else if (a & Qt::AlignBottom)
        y = area.height() - size.height();
    return area.topLeft() + QPointF(x, y);
}

// Glyphs within half a pixel of the area's sides: an edge pixel is at most half covered, and
// nothing is lost to the clip. A left-aligned line starts on the area's edge, as QLabel's does:
// its first glyph may touch it ("A" starts a tenth of a pixel in) or overhang it by a pixel ("J").
bool Whole(const QRectF& ink, const QRectF& area, Qt::Alignment alignment) {
    const qreal left = (alignment & Qt::AlignLeft) ? area.left() - 1 : area.left() + 0.5;
    return ink.left() >= left && ink.right() <= area.right() - 0.5;
}

}  // namespace

int LabelTexts::LookFor(const QFont& font) {
    for (std::size_t i = 0; i < looks_.size(); ++i)
        if (looks_[i].font == font) return static_cast<int>(i);
    looks_.push_back({font, QFontInfo(font).pixelSize(), -1, {}, {}});
    return static_cast<int>(looks_.size()) - 1;
}

int LabelTexts::Smaller(int look) {
    Look& larger = looks_[static_cast<std::size_t>(look)];
    if (larger.smaller < 0) {
        QFont smaller = larger.font;
        smaller.setPixelSize(larger.pixelSize - 1);
        const int made = LookFor(smaller);  // may move looks_
        looks_[static_cast<std::size_t>(look)].smaller = made;
    }
    return looks_[static_cast<std::size_t>(look)].smaller;
}

QRectF LabelTexts::Outline(const Look& look, const QString& text) const {
    QPainterPath outline;  // from a baseline one ascent below the line's top
    outline.addText(0, QFontMetricsF(look.font).ascent(), look.font, text);
    return outline.boundingRect();
}

// Where the glyphs of a line lie across: from its first character's outline to its last's, the
// last placed one advance before the line's end. An outline costs tens of microseconds, and
// counters show a new text on every repaint: those of single characters are kept, with their
// advances, so that a new text is shaped once, by its layout.
QRectF LabelTexts::Ink(Look& look, const QString& text, qreal width) {
    // Characters that neither combine nor read from the right stay in order, one glyph each.
    const bool simple = std::all_of(text.begin(), text.end(), [](QChar c) {
        const QChar::Direction d = c.direction();
        return !c.isSurrogate() && !c.isMark() && d != QChar::DirR && d != QChar::DirAL &&
               d != QChar::DirAN && d != QChar::DirRLE && d != QChar::DirRLO && d != QChar::DirRLI;
    });
    if (!simple || text.size() < 2) return Outline(look, text);
    auto glyph = [&](QChar c) {
        auto it = look.glyphs.constFind(c);
        if (it == look.glyphs.constEnd())
            it = look.glyphs.insert(
                c, {Outline(look, QString(c)), QFontMetricsF(look.font).horizontalAdvance(c)});
        return *it;
    };
    const QRectF first = glyph(text.front()).outline;
    const Glyph last = glyph(text.back());
    const qreal lastAt = width - last.advance;
    return QRectF(
        QPointF(first.left(), std::min(first.top(), last.outline.top())),
        QPointF(lastAt + last.outline.right(), std::max(first.bottom(), last.outline.bottom())));
}

const LabelTexts::LaidOut& LabelTexts::Get(int look, const QString& text) {
    Look& l = looks_[static_cast<std::size_t>(look)];
    auto it = l.texts.constFind(text);
    if (it != l.texts.constEnd()) return *it;
    if (l.texts.size() >= kTextsPerLook) l.texts.clear();
    LaidOut laid;
    laid.text.setText(text);
    laid.text.setTextFormat(Qt::PlainText);
    laid.text.prepare(QTransform(), l.font);
    laid.ink = Ink(l, text, laid.text.size().width());
    return *l.texts.insert(text, laid);
}

LabelTexts::Placed LabelTexts::Place(int look, const QString& text, const QRectF& area,
                                     Qt::Alignment alignment) {
    const int largest = looks_[static_cast<std::size_t>(look)].pixelSize;
    const int smallest = std::min(largest, std::max(6, (2 * largest + 2) / 3));
    for (int size = largest, tried = look;; --size, tried = Smaller(tried)) {
        const LaidOut& laid = Get(tried, text);
        Placed placed{laid.text, tried, looks_[static_cast<std::size_t>(tried)].font,
                      Aligned(area, laid.text.size(), alignment), laid.ink};
        if (Whole(laid.ink.translated(placed.at), area, alignment) || text.isEmpty()) {
            placed.ink.translate(placed.at);
            // A line taller than a very small label is cut, as QPainter::drawText cuts it.
            placed.clipped = laid.text.size().height() > area.height();
            return placed;
        }
        if (size <= smallest) {
            placed.at.setX(area.right() - 0.5 - laid.ink.right());
            placed.ink.translate(placed.at);
            placed.clipped = true;
            return placed;
        }
    }
}

}  // namespace tavrel::qt
