// The text label, its drawn-text cache and what it tells screen readers.
#include "platform/qt/qt_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tavrel::qt {

TextImages::Table& TextImages::TableFor(const Look& look) {
    for (auto& [known, table] : tables_)
        if (known == look) return *table;
    return *tables_.emplace_back(look, std::make_unique<Table>()).second;
}

namespace {

bool IsDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// What a screen reader asks of a label: its text as its name, as QLabel gives it.
class TextLabelAccessible final : public QAccessibleWidget {
  public:
    explicit TextLabelAccessible(TextLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText), label_(label) {}
    QString text(QAccessible::Text t) const override {
        QString given = QAccessibleWidget::text(t);
        return t == QAccessible::Name && given.isEmpty() ? label_->Text() : given;
    }

  private:
    TextLabel* label_;
};

QAccessibleInterface* AccessibleTextLabel(const QString&, QObject* object) {
    auto* label = dynamic_cast<TextLabel*>(object);
    return label != nullptr ? new TextLabelAccessible(label) : nullptr;
}

}  // namespace

TextLabel::TextLabel(Qt::Alignment alignment, RepaintBatch& batch, TextImages& images,
                     QWidget* parent)
    : QFrame(parent), BatchedWidget(batch), alignment_(alignment), images_(images) {
    [[maybe_unused]] static const bool accessible =
        (QAccessible::installFactory(AccessibleTextLabel), true);
    // The font and palette a QLabel gets, where the platform theme gives labels their own.
    if (QFont labelFont = QApplication::font("QLabel"); labelFont != font()) setFont(labelFont);
    if (QPalette labelPalette = QApplication::palette("QLabel"); labelPalette != palette())
        setPalette(labelPalette);
    PaintThroughParent(*this);
}

void TextLabel::SetFilled(bool filled) {
    if (filled == filled_) return;
    filled_ = filled;
    ForgetLook();
    Repaint(*this, rect());
}

void TextLabel::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Changed();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QString TextLabel::Text() const {
    return QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size()));
}

void TextLabel::RequestRepaint() {
    if (requested_ == text_) return;
    requested_ = text_;
    int edge = frameWidth();  // the frame stays as it is
    Repaint(*this, QRect(edge, edge, width() - 2 * edge, height() - 2 * edge));
}

void TextLabel::ForgetLook() {
    table_ = nullptr;
    counterRuns_.clear();
    digitGlyphs_.clear();
    digitNeighbours_.clear();
}

bool TextLabel::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) PaintThroughParent(*this);
    return QFrame::event(event);
}

void TextLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::EnabledChange:
        case QEvent::ActivationChange:
        case QEvent::ContentsRectChange:
            ForgetLook();
            break;
        default:
            break;
    }
    QFrame::changeEvent(event);
}

void TextLabel::resizeEvent(QResizeEvent* event) {
    ForgetLook();
    QFrame::resizeEvent(event);
}

// A framed label keeps half an "x" clear on its aligned sides, as QLabel does.
QRect TextLabel::TextArea(const QRect& contents, Qt::Alignment visual) const {
    QRect area = contents;
    if (frameWidth() == 0) return area;
    int indent = fontMetrics().horizontalAdvance(u'x') / 2;
    if (visual & Qt::AlignLeft) area.setLeft(area.left() + indent);
    if (visual & Qt::AlignRight) area.setRight(area.right() - indent);
    if (visual & Qt::AlignTop) area.setTop(area.top() + indent);
    if (visual & Qt::AlignBottom) area.setBottom(area.bottom() - indent);
    return area;
}

void TextLabel::DrawText(QPainter& painter, const QRect& contents, const QString& text) const {
    bool rightToLeft = text.isRightToLeft();
    Qt::Alignment visual =
        QStyle::visualAlignment(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight, alignment_);
    int flags = static_cast<int>(visual) |
                (rightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, TextArea(contents, visual), flags, option.palette, isEnabled(),
                          text, foregroundRole());
}

void TextLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    Paint(painter, event->rect());
}

// What a QLabel paints: the background where it fills it, the frame, then the text.
void TextLabel::Paint(QPainter& painter, const QRect& area) {
    const QRect contents = contentsRect();
    const QPaintEngine* engine = painter.paintEngine();
    const QImage* drawn =
        text_.empty() ? nullptr : DrawnText(engine ? engine->paintDevice() : nullptr, contents);
    if (filled_ && !(drawn != nullptr && contents.contains(area)))
        painter.fillRect(area, palette().brush(backgroundRole()));
    if (!contents.contains(area)) PaintFrame(painter);
    if (drawn != nullptr) {
        painter.drawImage(contents.topLeft(), *drawn);
    } else if (!text_.empty() && !DrawCounter(painter, contents, Text())) {
        // A text longer than the label stops at its edge, as a widget's painting does.
        painter.save();
        painter.setClipRect(rect(), Qt::IntersectClip);
        painter.setFont(font());
        DrawText(painter, contents, Text());
        painter.restore();
    }
}

bool TextLabel::Opaque() const {
    return filled_ && palette().brush(backgroundRole()).isOpaque();
}

bool TextLabel::DrawCounter(QPainter& painter, const QRect& contents, const QString& text) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    if (!isEnabled() || target == nullptr || target->devType() != QInternal::Image) return false;
    QString pattern = text;
    bool digits = false;
    for (QChar& c : pattern) {
        if (IsDigit(c)) {
            c = u'0';
            digits = true;
        } else if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            return false;  // plain ASCII only: nothing that shaping could join or reorder
        }
    }
    if (!digits) return false;
    const auto* image = static_cast<const QImage*>(target);
    // Checked on whole pixels only: a scaled or fractional placement is drawn the ordinary way.
    const QTransform place = painter.deviceTransform();
    if (image->devicePixelRatio() != 1 || place.type() > QTransform::TxTranslate ||
        place.dx() != std::round(place.dx()) || place.dy() != std::round(place.dy()))
        return false;
    const CounterRun& counter = RunFor(pattern, contents, image->format());
    if (!counter.exact) return false;
    const QPen pen = painter.pen();
    painter.setPen(QPen(palette().brush(foregroundRole()), pen.widthF()));
    painter.drawGlyphRun(counter.origin, WithDigitsOf(counter, text));
    painter.setPen(pen);
    return true;
}

QGlyphRun TextLabel::WithDigitsOf(const CounterRun& counter, const QString& text) const {
    QGlyphRun run = counter.run;
    QList<quint32> glyphs = run.glyphIndexes();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (IsDigit(text[i])) glyphs[i] = digitGlyphs_[text[i].unicode() - '0'];
    run.setGlyphIndexes(glyphs);
    return run;
}

// The font's digits share one advance, and kern neither with each other nor with the other
// characters of the pattern: then every text of the pattern has the pattern's layout.
bool TextLabel::DigitsLookAlike(const QString& pattern) {
    const QFontMetricsF metrics(font());
    const auto pairAdds = [&](QChar a, QChar b) {
        return metrics.horizontalAdvance(QString(a) + b) ==
               metrics.horizontalAdvance(a) + metrics.horizontalAdvance(b);
    };
    if (digitGlyphs_.empty()) {
        QRawFont raw = QRawFont::fromFont(font());
        QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("0123456789"));
        if (glyphs.size() != 10) return false;
        QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        for (int d = 0; d < 10; ++d) {
            if (glyphs[d] == 0 || advances[d] != advances[0]) return false;
            for (int e = 0; e < 10; ++e)
                if (!pairAdds(QChar(u'0' + d), QChar(u'0' + e))) return false;
        }
        digitGlyphs_.assign(glyphs.begin(), glyphs.end());
    }
    for (QChar c : pattern) {
        if (c == u'0') continue;
        auto known = digitNeighbours_.find(c);
        if (known == digitNeighbours_.end()) {
            bool alone = true;
            for (int d = 0; d < 10 && alone; ++d)
                alone = pairAdds(QChar(u'0' + d), c) && pairAdds(c, QChar(u'0' + d));
            known = digitNeighbours_.insert(c, alone);
        }
        if (!*known) return false;
    }
    return true;
}

const TextLabel::CounterRun& TextLabel::RunFor(const QString& pattern, const QRect& contents,
                                               QImage::Format format) {
    // The look's resolution goes with the format: a screen of another one lays text out anew.
    const std::pair<QString, int> key(pattern, static_cast<int>(format) << 16 | logicalDpiY());
    auto it = counterRuns_.find(key);
    if (it != counterRuns_.end()) return *it;
    if (counterRuns_.size() >= 64) counterRuns_.clear();
    CounterRun& counter = *counterRuns_.insert(key, CounterRun{});
    if (!DigitsLookAlike(pattern)) return counter;
    // The pattern laid out as one line, one glyph per character.
    QTextLayout layout(pattern, font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return counter;
    line.setLineWidth(1e6);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs[0].glyphIndexes().size() != pattern.size()) return counter;
    // The digits put in are those the layout's own font gives.
    const QList<quint32> digits =
        runs[0].rawFont().glyphIndexesForString(QStringLiteral("0123456789"));
    if (!std::equal(digits.begin(), digits.end(), digitGlyphs_.begin(), digitGlyphs_.end()))
        return counter;
    // Placed in the text area as a formatted single line is.
    Qt::Alignment visual = QStyle::visualAlignment(Qt::LeftToRight, alignment_);
    const QRectF area = TextArea(contents, visual);
    const qreal width = line.horizontalAdvance(), height = line.height();
    if (width > area.width()) return counter;  // would be clipped: not a case worth having
    qreal x = 0, y = 0;
    if (visual & Qt::AlignHCenter)
        x = (area.width() - width) / 2;
    else if (visual & Qt::AlignRight)
        x = area.width() - width;
    if (visual & Qt::AlignVCenter)
        y = (area.height() - height) / 2;
    else if (visual & Qt::AlignBottom)
        y = area.height() - height;
    counter.run = runs[0];
    counter.origin = area.topLeft() + QPointF(x, y);
    // Kept only if it gives the ordinary drawing's pixels, which stop at the label's edge, for
    // every digit in every place: the images reach a label's height past that edge, so that a
    // glyph overflowing it shows as a difference.
    const int margin = std::max(8, rect().height());
    const QSize size = rect().size() + QSize(2 * margin, 2 * margin);
    QImage ordinary = ImageAtOwnResolution(size, format), fast = ordinary;
    for (int shift = 0; shift < 10; ++shift) {
        QString text = pattern;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] == u'0') text[i] = QChar(static_cast<char16_t>(u'0' + (i + shift) % 10));
        for (QImage* image : {&ordinary, &fast}) image->fill(palette().color(backgroundRole()));
        {
            QPainter painter(&ordinary);
            painter.translate(margin, margin);
            painter.setClipRect(rect());
            painter.setFont(font());
            DrawText(painter, contents, text);
        }
        {
            QPainter painter(&fast);
            painter.translate(margin, margin);
            painter.setPen(QPen(palette().brush(foregroundRole()), 1));
            painter.drawGlyphRun(counter.origin, WithDigitsOf(counter, text));
        }
        if (ordinary != fast) return counter;
    }
    counter.exact = true;
    return counter;
}

// QFrame::drawFrame, with the painter's pen and brush left as they were.
void TextLabel::PaintFrame(QPainter& painter) {
    if (frameWidth() == 0) return;
    painter.save();
    drawFrame(&painter);
    painter.restore();
}

// Only a label filled with a plain colour can have its text drawn ahead: what lies behind the
// text is then known. Painting into an image of the same format gives the same pixels.
const QImage* TextLabel::DrawnText(const QPaintDevice* target, const QRect& contents) {
    if (!filled_ || target == nullptr || target->devType() != QInternal::Image) return nullptr;
    const auto& image = *static_cast<const QImage*>(target);
    if (table_ == nullptr || image.format() != look_.format ||
        image.devicePixelRatio() != look_.ratio || contents.size() != look_.size) {
        std::optional<TextImages::Look> look = LookFor(image, contents);
        if (!look) return nullptr;
        look_ = *look;
        table_ = &images_.TableFor(look_);
    }
    auto it = table_->find(text_);
    if (it == table_->end()) {
        if (table_->size() >= TextImages::kTextsPerLook) table_->clear();
        it = table_->emplace(text_, DrawAhead(contents)).first;
    }
    return &it->second;
}

std::optional<TextImages::Look> TextLabel::LookFor(const QImage& target,
                                                   const QRect& contents) const {
    const QBrush& back = palette().brush(backgroundRole());
    const QBrush& front = palette().brush(foregroundRole());
    if (!isEnabled() || back.style() != Qt::SolidPattern || !back.isOpaque() ||
        front.style() != Qt::SolidPattern)
        return std::nullopt;
    return TextImages::Look{style(),
                            font().key(),
                            back.color().rgba(),
                            front.color().rgba(),
                            contents.size(),
                            static_cast<int>(alignment_) | frameWidth() << 16,
                            target.format(),
                            target.devicePixelRatio()};
}

// The widget's resolution, so that a font in points gets the size it has on the widget.
QImage TextLabel::ImageAtOwnResolution(QSize size, QImage::Format format) const {
    QImage image(size, format);
    image.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    return image;
}

QImage TextLabel::DrawAhead(const QRect& contents) const {
    QImage image = ImageAtOwnResolution(contents.size() * look_.ratio, look_.format);
    image.setDevicePixelRatio(look_.ratio);
    image.fill(QColor::fromRgba(look_.back));
    QPainter painter(&image);
    painter.setFont(font());
    DrawText(painter, QRect(QPoint(0, 0), contents.size()), Text());
    return image;
}

}  // namespace tavrel::qt
