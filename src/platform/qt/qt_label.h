// The adapter's text label: plain text painted as QLabel paints it (frame, background, alignment,
// font and colours), without QLabel's size-hint and layout work on every change of text, and
// repainted through the batch.
#pragma once

#include <QFrame>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/qt/qt_repaint.h"
#include "platform/qt/qt_widgets.h"

namespace tavrel::qt {

// Texts drawn once and copied afterwards, shared by the labels that look alike: the bank's level
// labels show a few hundred distinct values, and laying out and rasterising a text costs many
// times a copy of its pixels.
class TextImages {
  public:
    // Everything a drawn text depends on besides the text itself.
    struct Look {
        const void* style = nullptr;
        QString font;
        QRgb back = 0;
        QRgb front = 0;
        QSize size;
        int layout = 0;  // alignment and frame width
        QImage::Format format = QImage::Format_Invalid;
        qreal ratio = 1;
        bool operator==(const Look&) const = default;
    };
    using Table = std::unordered_map<std::string, QImage>;
    static constexpr std::size_t kTextsPerLook = 1024;  // a full table starts again

    Table& TableFor(const Look& look);

  private:
    std::vector<std::pair<Look, std::unique_ptr<Table>>> tables_;
};

// Every label of the adapter. Filled labels paint texts they drew before from a TextImages.
class TextLabel final : public QFrame, public BatchedWidget, public PaintedControl {
  public:
    TextLabel(Qt::Alignment alignment, RepaintBatch& batch, TextImages& images, QWidget* parent);
    // Stores the UTF-8 text at once; its repaint waits for the batch. The same text does
    // nothing at all.
    void SetText(const std::string& text);
    QString Text() const;
    Qt::Alignment Alignment() const { return alignment_; }
    // Filled with its palette's background colour, as a QLabel that fills its background.
    void SetFilled(bool filled);
    bool Filled() const { return filled_; }
    void Paint(QPainter& painter, const QRect& area) override;
    bool Opaque() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void RequestRepaint() override;
    QRect TextArea(const QRect& contents, Qt::Alignment visual) const;
    void DrawText(QPainter& painter, const QRect& contents, const QString& text) const;
    const QImage* DrawnText(const QPaintDevice* target, const QRect& contents);
    void PaintFrame(QPainter& painter);
    std::optional<TextImages::Look> LookFor(const QImage& target, const QRect& contents) const;
    QImage DrawAhead(const QRect& contents) const;
    QImage ImageAtOwnResolution(QSize size, QImage::Format format) const;
    // Drops every text drawn or laid out for the look, after a change that may alter it.
    void ForgetLook();

    // Counters ("1520ms", "12 trames") change text on every repaint, so no drawn text is ever
    // reused, and laying a text out costs most of a label's paint. Texts that differ only in
    // their digits have the same layout when the font's digits all have one advance and no
    // kerning: such a text is drawn as the glyph run of its pattern (digits made 0) with its
    // own digits put in, once the pattern's run was seen to give exactly the pixels of the
    // ordinary drawing.
    struct CounterRun {
        bool exact = false;
        QGlyphRun run;  // of the pattern, placed in the label
        QPointF origin;
    };
    bool DrawCounter(QPainter& painter, const QRect& contents, const QString& text);
    QGlyphRun WithDigitsOf(const CounterRun& counter, const QString& text) const;
    const CounterRun& RunFor(const QString& pattern, const QRect& contents, QImage::Format format);
    bool DigitsLookAlike(const QString& pattern);

    Qt::Alignment alignment_;
    std::string text_;
    std::string requested_;  // the text of the last repaint asked of Qt
    bool filled_ = false;
    TextImages& images_;
    TextImages::Table* table_ = nullptr;  // of look_; dropped when the look may have changed
    TextImages::Look look_;
    // By pattern, and the pixel format and resolution it was checked with; emptied with the look.
    QHash<std::pair<QString, int>, CounterRun> counterRuns_;
    std::vector<quint32> digitGlyphs_;    // of 0 to 9, once they are known to look alike
    QHash<QChar, bool> digitNeighbours_;  // characters seen to kern with no digit
};

}  // namespace tavrel::qt
