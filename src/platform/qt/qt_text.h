// Label texts laid out once per font, and the rule that fits a text to its label.
#pragma once

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <vector>

namespace tavrel::qt {

// A text shows in its label's font when it shows whole there, else in the largest smaller font
// in which it does, down to two thirds of the label's; a text too long even then shows its end,
// where the last digits typed are. Texts are laid out once per font and shared by the labels of
// that font: the bank's level labels show a few hundred distinct values.
class LabelTexts {
  public:
    // How a text is painted: its layout, its font's number and the painter's font, where its
    // line starts, where its glyphs lie, and whether they must be clipped to the area.
    struct Placed {
        QStaticText text;
        int look = 0;
        QFont font;
        QPointF at;
        QRectF ink;
        bool clipped = false;
    };

    // The number of a label's font, for Place.
    int LookFor(const QFont& font);
    Placed Place(int look, const QString& text, const QRectF& area, Qt::Alignment alignment);

  private:
    struct LaidOut {
        QStaticText text;
        QRectF ink;  // the glyphs' outlines, from the line's top left
    };
    struct Glyph {
        QRectF outline;  // of the character alone, from the line's top left
        qreal advance = 0;
    };
    struct Look {
        QFont font;
        int pixelSize;
        int smaller = -1;  // the look one pixel smaller, once made
        QHash<QString, LaidOut> texts;
        QHash<QChar, Glyph> glyphs;
    };
    static constexpr qsizetype kTextsPerLook = 1024;  // a full table starts again

    const LaidOut& Get(int look, const QString& text);
    QRectF Ink(Look& look, const QString& text, qreal width);
    QRectF Outline(const Look& look, const QString& text) const;
    int Smaller(int look);

    std::vector<Look> looks_;
};

}  // namespace tavrel::qt
