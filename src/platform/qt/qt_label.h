// The adapter's text label: plain text painted as QLabel paints it (frame, background, alignment,
// font and colours), without QLabel's size-hint and layout work on every change of text, and
// repainted through the batch.
#pragma once

#include <QFrame>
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

protected:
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

    Qt::Alignment alignment_;
    std::string text_;
    std::string requested_;  // the text of the last repaint asked of Qt
    bool filled_ = false;
    TextImages& images_;
    TextImages::Table* table_ = nullptr;  // of look_; dropped when the look may have changed
    TextImages::Look look_;
};

}  // namespace tavrel::qt
