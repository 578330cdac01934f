#include "display/universe.h"

#include <algorithm>
#include <string>

#include "platform/vocabulary.h"

namespace tavrel {

namespace {

constexpr Rgb kLabelText{200, 200, 200};
constexpr std::uint32_t kNeverDrawn = 0xFFFFFFFFu;
constexpr int kEdge = 2;        // the ring that marks a move
constexpr int kStripWidth = 5;  // the range strip, right in the cell

// Rows of pixels at once: a refresh of the whole grid writes about 300 000.
void Fill(Image& image, int x, int y, int w, int h, Rgb colour) {
    const std::uint32_t pixel = colour.Pixel();
    std::uint32_t* row = image.Data() + static_cast<std::ptrdiff_t>(y) * image.Width() + x;
    for (int r = 0; r < h; ++r, row += image.Width()) std::fill_n(row, w, pixel);
}

// Everything a cell's pixels depend on, in one word.
std::uint32_t CellKey(const Universe& u, int c, bool moved) {
    return u.level[c] | (std::uint32_t{u.low[c]} << 8) | (std::uint32_t{u.high[c]} << 16) |
           (std::uint32_t{u.seen[c]} << 24) | (std::uint32_t{moved} << 25);
}

// A level's row in a strip of `height` pixels from `top`: 0 the bottom row, 255 the top one.
int LevelRow(int top, int height, std::uint8_t level) {
    return top + height - 1 - level * (height - 1) / 255;
}

void DrawCell(Image& image, const Universe& u, int c, bool moved) {
    const Rect r = UniverseCellRect(c);
    const Rgb edge = moved ? kUniverseMoved : kUniverseEdge;
    Fill(image, r.x, r.y, r.w, kEdge, edge);
    Fill(image, r.x, r.y + r.h - kEdge, r.w, kEdge, edge);
    Fill(image, r.x, r.y + kEdge, kEdge, r.h - 2 * kEdge, edge);
    Fill(image, r.x + r.w - kEdge, r.y + kEdge, kEdge, r.h - 2 * kEdge, edge);
    const int x = r.x + kEdge, y = r.y + kEdge, inner = r.w - 2 * kEdge;
    const int shadeWidth = inner - kStripWidth - 1;
    const std::uint8_t v = u.seen[c] ? u.level[c] : 0;
    Fill(image, x, y, shadeWidth, inner, Rgb{v, v, v});
    const int strip = x + shadeWidth;
    Fill(image, strip, y, kStripWidth + 1, inner, kBlack);
    if (!u.seen[c]) return;
    const int highRow = LevelRow(y, inner, u.high[c]), lowRow = LevelRow(y, inner, u.low[c]);
    Fill(image, strip + 1, highRow, kStripWidth, lowRow - highRow + 1, kUniverseRange);
    Fill(image, strip + 1, LevelRow(y, inner, u.level[c]), kStripWidth, 1, kWhite);
}

}  // namespace

Rect UniverseCellRect(int channel) {
    const int index = channel - 1;
    const int row = index / kUniverseColumns, column = index % kUniverseColumns;
    return {kUniverseLeft + column * kUniversePitch, kUniverseTop + row * kUniversePitch,
            kUniverseCell, kUniverseCell};
}

void ResetUniverse(Universe& u) {
    u.level.fill(0);
    u.low.fill(0);
    u.high.fill(0);
    u.seen.fill(0);
    u.moved.fill(0);
    u.movedAt.fill(0);
}

void NoteUniverseFrame(Universe& u, std::span<const std::uint8_t> frame, std::uint32_t now) {
    const std::size_t end = std::min<std::size_t>(frame.size(), kUniverseChannels + 1);
    // Written without branches on the levels, so that a frame costs a few hundred nanoseconds.
    for (std::size_t c = 1; c < end; ++c) {
        const std::uint8_t v = frame[c];
        const bool seen = u.seen[c] != 0;
        const bool moved = seen && v != u.level[c];
        u.low[c] = seen ? std::min(u.low[c], v) : v;
        u.high[c] = seen ? std::max(u.high[c], v) : v;
        u.movedAt[c] = moved ? now : u.movedAt[c];
        u.moved[c] = static_cast<std::uint8_t>(u.moved[c] | moved);
        u.level[c] = v;
        u.seen[c] = 1;
    }
}

void NoteUniverseChange(Universe& u, std::int32_t channel, std::uint8_t level, std::uint32_t now) {
    if (channel < 1 || channel > kUniverseChannels) return;
    const auto c = static_cast<std::size_t>(channel);
    if (level != u.level[c]) {
        u.moved[c] = 1;
        u.movedAt[c] = now;
    }
    u.low[c] = u.seen[c] ? std::min(u.low[c], level) : level;
    u.high[c] = u.seen[c] ? std::max(u.high[c], level) : level;
    u.level[c] = level;
    u.seen[c] = 1;
}

bool MovedRecently(const Universe& u, int channel, std::uint32_t now) {
    return u.moved[static_cast<std::size_t>(channel)] != 0 &&
           now - u.movedAt[static_cast<std::size_t>(channel)] < kMovedMarkMs;
}

void OpenUniverseView(Gui& gui, Universe& u) {
    u.image = Image(kUniverseWidth, kUniverseHeight, kUniverseBackground);
    u.drawn.fill(kNeverDrawn);
    for (int row = 0; row < kUniverseRows; ++row)
        gui.DrawText(u.image, 4, kUniverseTop + row * kUniversePitch + 5,
                     std::to_string(1 + row * kUniverseColumns), kLabelText, kUniverseBackground);
    for (int column = 0; column < kUniverseColumns; column += 4)
        gui.DrawText(u.image, kUniverseLeft + column * kUniversePitch + 2, 3,
                     "+" + std::to_string(column), kLabelText, kUniverseBackground);
    gui.DrawText(u.image, kUniverseLeft, kUniverseTop + kUniverseRows * kUniversePitch + 4,
                 "Teinte : niveau    Barre : du minimum au maximum depuis le début de la capture"
                 "    Cadre orange : a bougé dans la dernière seconde",
                 kLabelText, kUniverseBackground);
    gui.AddImageView(
        {kUniverseView,
         {MainWindowId, kMainPanel, kUniverseTab, {10, 5, kUniverseWidth, kUniverseHeight}},
         true});
    DrawUniverse(gui, u, 0);
}

bool DrawUniverse(Gui& gui, Universe& u, std::uint32_t now) {
    if (u.image.Empty()) return false;
    bool changed = false;
    for (int c = 1; c <= kUniverseChannels; ++c) {
        const bool moved = MovedRecently(u, c, now);
        const std::uint32_t key = CellKey(u, c, moved);
        if (key == u.drawn[static_cast<std::size_t>(c)]) continue;
        DrawCell(u.image, u, c, moved);
        u.drawn[static_cast<std::size_t>(c)] = key;
        changed = true;
    }
    if (changed) gui.ShowImage(kUniverseView, u.image);
    return changed;
}

}  // namespace tavrel
