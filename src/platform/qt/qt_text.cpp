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
// nothing is lost to the clip.
bool Whole(const QRectF& ink, const QRectF& area) {
    return ink.left() >= area.left() + 0.5 && ink.right() <= area.right() - 0.5;
}

}  // namespace

int LabelTexts::LookFor(const QFont& font) {
    for (std::size_t i = 0; i < looks_.size(); ++i)
        if (looks_[i].font == font) return static_cast<int>(i);
    looks_.push_back({font, QFontInfo(font).pixelSize(), {}});
    return static_cast<int>(looks_.size()) - 1;
}

int LabelTexts::Smaller(const QFont& font, int pixelSize) {
    QFont smaller = font;
    smaller.setPixelSize(pixelSize);
    return LookFor(smaller);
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
    QPainterPath outline;  // from a baseline one ascent below the line's top
    outline.addText(0, QFontMetricsF(l.font).ascent(), l.font, text);
    laid.ink = outline.boundingRect();
    return *l.texts.insert(text, laid);
}

LabelTexts::Placed LabelTexts::Place(int look, const QString& text, const QRectF& area,
                                     Qt::Alignment alignment) {
    const QFont labelFont = looks_[static_cast<std::size_t>(look)].font;
    const int largest = looks_[static_cast<std::size_t>(look)].pixelSize;
    const int smallest = std::min(largest, std::max(6, (2 * largest + 2) / 3));
    for (int size = largest;; --size) {
        const int tried = size == largest ? look : Smaller(labelFont, size);
        const LaidOut& laid = Get(tried, text);
        Placed placed{laid.text, tried, looks_[static_cast<std::size_t>(tried)].font,
                      Aligned(area, laid.text.size(), alignment), laid.ink};
        if (Whole(laid.ink.translated(placed.at), area) || text.isEmpty()) {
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
