// The "Univers" tab: the 512 channels as a grid of 32 x 16 cells whose shade is the level, with
// the range each channel covered since the capture began and a mark on those that moved in the
// last second. The levels are noted as they come; pixels are drawn only when asked.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/gui.h"
#include "platform/image.h"

namespace tavrel {

inline constexpr int kUniverseChannels = 512;
inline constexpr int kUniverseColumns = 32;
inline constexpr int kUniverseRows = 16;
inline constexpr std::uint32_t kMovedMarkMs = 1000;

// Cell geometry in the image: a cell is kUniverseCell pixels square, every kUniversePitch.
inline constexpr int kUniverseLeft = 40;  // row labels left of the grid
inline constexpr int kUniverseTop = 20;   // column labels above it
inline constexpr int kUniversePitch = 26;
inline constexpr int kUniverseCell = 24;
inline constexpr int kUniverseWidth = kUniverseLeft + kUniverseColumns * kUniversePitch;
inline constexpr int kUniverseHeight = kUniverseTop + kUniverseRows * kUniversePitch + 24;

inline constexpr Rgb kUniverseBackground{40, 40, 40};
inline constexpr Rgb kUniverseEdge{80, 80, 80};
inline constexpr Rgb kUniverseMoved{255, 140, 0};
inline constexpr Rgb kUniverseRange{0, 190, 255};

// Per channel (index 1 to 512; 0, the start code, is not shown), what the capture said.
struct Universe {
    std::array<std::uint8_t, kUniverseChannels + 1> level{};
    std::array<std::uint8_t, kUniverseChannels + 1> low{};       // meaningful once seen
    std::array<std::uint8_t, kUniverseChannels + 1> high{};      // meaningful once seen
    std::array<std::uint8_t, kUniverseChannels + 1> seen{};      // 1 once a level came
    std::array<std::uint8_t, kUniverseChannels + 1> moved{};     // 1 once its level changed
    std::array<std::uint32_t, kUniverseChannels + 1> movedAt{};  // tick of the last change
    // What the pixels of each cell show now, so that only changed cells are drawn again.
    std::array<std::uint32_t, kUniverseChannels + 1> drawn{};
    Image image;
};

// A new capture: nothing seen, nothing moved.
void ResetUniverse(Universe& u);
// A DMX frame, start code first: channel c at frame[c]; channels past its end keep
// what they had. A channel's first level is not a move.
void NoteUniverseFrame(Universe& u, std::span<const std::uint8_t> frame, std::uint32_t now);
// A change message's new level for `channel` (1 to 512; others are ignored): a move when it
// differs from the level known, the first one included.
void NoteUniverseChange(Universe& u, std::int32_t channel, std::uint8_t level, std::uint32_t now);
bool MovedRecently(const Universe& u, int channel, std::uint32_t now);

// Builds the image with its labels and legend and the view on the "Univers" tab.
void OpenUniverseView(Gui& gui, Universe& u);
// Draws the cells that changed (marks that have aged included) and shows the image when any
// did; true then.
bool DrawUniverse(Gui& gui, Universe& u, std::uint32_t now);
// Where channel `channel`'s cell lies in the image.
Rect UniverseCellRect(int channel);

}  // namespace tavrel
