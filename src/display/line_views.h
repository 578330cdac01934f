// The views of a recording of several lines: the selectors of the line the graph and the
// "Univers" tab show, the lines the graph lays over its own, and the "Comparer" tab. None of
// them exists until a recording has two lines, so that a one-line user sees the program as it
// always was; once made they stay, inert with one line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/line_compare.h"
#include "platform/gui.h"
#include "recording/recording_lines.h"

namespace tavrel {

// How many lines the graph draws at once, and the colour of each: the first keeps the graph's
// own green.
inline constexpr std::size_t kGraphLines = 4;
inline constexpr std::array<Rgb, kGraphLines> kGraphLineColours{Rgb{0, 255, 0}, Rgb{255, 0, 255},
                                                                Rgb{0, 200, 255}, Rgb{255, 255, 0}};

struct LineViews {
    bool open = false;
    // The lines the graph draws (indices of the recording's lines, -1 for none): [0] the one it
    // shows, the others laid over it.
    std::array<int, kGraphLines> graphLines{0, -1, -1, -1};
    std::size_t universeLine = 0;
    std::size_t compared[2] = {0, 1};
    // The names the selectors list now, so that they are made again only when one changes.
    std::vector<std::string> names;
    LineComparison comparison;
    // What the comparison shown was made of (the two lines, their starts, sizes and last
    // times): compared again only when one changed.
    std::array<std::int64_t, 8> comparedOf{};
    bool comparedShown = false;
};

// "Ligne 2", with what the line came from when the recording says it: "Ligne 2 · univers 3",
// "Ligne 1 · DMX USB PRO EN123456".
std::string LineName(const RecordingLines& lines, std::size_t line);
// The lines of `v.graphLines` the recording has, each once, in order; line 0 when none.
std::vector<std::size_t> GraphedLines(const LineViews& v, const RecordingLines& lines);

// Makes the selectors and the tab once the recording has two lines, and brings their entries
// up to its lines (a choice past the last line goes back to the first lines).
void RefreshLineSelectors(Gui& gui, LineViews& v, const RecordingLines& lines);
// What the user chose in the selector `control` (a line the recording has no more is not
// taken); false for another control.
bool ReadLineSelector(Gui& gui, LineViews& v, int control, std::size_t lineCount);

// The two lines chosen compared and the findings shown.
void ShowLineComparison(Gui& gui, LineViews& v, const RecordingLines& lines);

}  // namespace tavrel
