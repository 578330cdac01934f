// The selectors are drop-down lists laid in free corners of the graph and the overview; the
// "Comparer" tab is a tab of the main panel with two of them, its summary and two tables.
#include "display/line_views.h"

#include <algorithm>

#include "display/events.h"
#include "platform/vocabulary.h"

namespace tavrel {

namespace {

constexpr const char* kNoLine = "—";
constexpr int kOverlayWidth = 88;

Placement On(int tab, int x, int y, int w, int h) {
    return {MainWindowId, kMainPanel, tab, {x, y, w, h}};
}

void OpenSelectors(Gui& gui, LineViews& v) {
    // Over the graph's top right, which its curves never reach, beside its title.
    gui.AddList({kGraphLineList, On(kGraphTab, 540, 7, kOverlayWidth, 300)});
    for (int i = 0; i < static_cast<int>(kGraphLines) - 1; ++i)
        gui.AddList({kGraphOverlayListBase + i,
                     On(kGraphTab, 540 + (i + 1) * (kOverlayWidth + 4), 7, kOverlayWidth, 300)});
    gui.AddLabel({kUniverseLineCaption, On(kUniverseTab, 10, 542, 45, 18), "Ligne :"});
    gui.AddList({kUniverseLineList, On(kUniverseTab, 55, 540, 260, 300)});
    if (gui.AddTab(kMainPanel, "Comparer")) {
        gui.AddLabel({kCompareFirstCaption, On(kCompareTab, 10, 7, 110, 18), "Comparer la"});
        gui.AddList({kCompareFirstList, On(kCompareTab, 120, 5, 300, 300)});
        gui.AddLabel({kCompareSecondCaption, On(kCompareTab, 430, 7, 50, 18), "et la"});
        gui.AddList({kCompareSecondList, On(kCompareTab, 480, 5, 300, 300)});
        gui.AddLabel({kCompareSummaryLabel, On(kCompareTab, 10, 38, 905, 18)});
        gui.AddLabel({kCompareLagLabel, On(kCompareTab, 10, 58, 905, 18)});
        gui.AddLabel({kCompareChannelCaption, On(kCompareTab, 10, 86, 440, 18),
                      "Canaux qui diffèrent (un niveau absent de l'autre ligne à " +
                          std::to_string(kCompareWindowMs) + " ms près)"});
        gui.AddTable({kCompareChannelTable,
                      On(kCompareTab, 10, 106, 440, 427),
                      {{"Canal", 60}, {"Fois", 80}, {"Écart max", 90}, {"Première fois", 0}}});
        gui.AddLabel({kCompareFrameCaption, On(kCompareTab, 465, 86, 450, 18),
                      "Trames sans pendant sur l'autre ligne"});
        gui.AddTable({kCompareFrameTable,
                      On(kCompareTab, 465, 106, 450, 427),
                      {{"Temps", 130}, {"Ligne", 0}}});
    }
    v.open = true;
}

int Clamp(int line, std::size_t count, int otherwise) {
    return line >= 0 && static_cast<std::size_t>(line) < count ? line : otherwise;
}

void FillSelectors(Gui& gui, const LineViews& v) {
    gui.ListReplace(kGraphLineList, v.names);
    std::vector<std::string> overlays{kNoLine};
    overlays.insert(overlays.end(), v.names.begin(), v.names.end());
    for (int i = 0; i + 1 < static_cast<int>(kGraphLines); ++i)
        gui.ListReplace(kGraphOverlayListBase + i, overlays);
    for (int id : {kUniverseLineList, kCompareFirstList, kCompareSecondList})
        gui.ListReplace(id, v.names);
}

void SelectChoices(Gui& gui, const LineViews& v) {
    gui.ListSelect(kGraphLineList, v.graphLines[0]);
    for (std::size_t i = 1; i < kGraphLines; ++i)
        gui.ListSelect(kGraphOverlayListBase + static_cast<int>(i) - 1, v.graphLines[i] + 1);
    gui.ListSelect(kUniverseLineList, static_cast<int>(v.universeLine));
    gui.ListSelect(kCompareFirstList, static_cast<int>(v.compared[0]));
    gui.ListSelect(kCompareSecondList, static_cast<int>(v.compared[1]));
}

}  // namespace

std::string LineName(const RecordingLines& lines, std::size_t line) {
    std::string name = "Ligne " + std::to_string(line + 1);
    const RecordingInfo& info = lines.Info(line);
    if (info.universe) return name + " · univers " + std::to_string(*info.universe);
    std::string source = info.widgetDescription;
    if (!info.widgetSerial.empty()) source += (source.empty() ? "" : " ") + info.widgetSerial;
    return source.empty() ? name : name + " · " + source;
}

std::vector<std::size_t> GraphedLines(const LineViews& v, const RecordingLines& lines) {
    std::vector<std::size_t> graphed;
    for (int line : v.graphLines) {
        if (line < 0 || static_cast<std::size_t>(line) >= lines.Count()) continue;
        const auto l = static_cast<std::size_t>(line);
        if (std::find(graphed.begin(), graphed.end(), l) == graphed.end()) graphed.push_back(l);
    }
    if (graphed.empty()) graphed.push_back(0);
    return graphed;
}

void RefreshLineSelectors(Gui& gui, LineViews& v, const RecordingLines& lines) {
    const std::size_t count = lines.Count();
    if (!v.open && count < 2) return;
    if (!v.open) OpenSelectors(gui, v);
    v.graphLines[0] = Clamp(v.graphLines[0], count, 0);
    for (std::size_t i = 1; i < kGraphLines; ++i)
        v.graphLines[i] = Clamp(v.graphLines[i], count, -1);
    if (v.universeLine >= count) v.universeLine = 0;
    if (v.compared[0] >= count) v.compared[0] = 0;
    if (v.compared[1] >= count) v.compared[1] = count > 1 ? 1 : 0;
    std::vector<std::string> names;
    for (std::size_t l = 0; l < count; ++l) names.push_back(LineName(lines, l));
    if (names != v.names) {
        v.names = std::move(names);
        FillSelectors(gui, v);
    }
    SelectChoices(gui, v);
}

bool ReadLineSelector(Gui& gui, LineViews& v, int control, std::size_t lineCount) {
    int chosen = gui.ListSelection(control);
    const int lines = static_cast<int>(lineCount);
    if (control >= kGraphOverlayListBase &&
        control < kGraphOverlayListBase + static_cast<int>(kGraphLines) - 1) {
        if (chosen > lines) chosen = 0;  // the entries start with "none"
    } else if (chosen >= lines) {
        chosen = -1;
    }
    if (control == kGraphLineList) {
        if (chosen >= 0) v.graphLines[0] = chosen;
    } else if (control >= kGraphOverlayListBase &&
               control < kGraphOverlayListBase + static_cast<int>(kGraphLines) - 1) {
        v.graphLines[static_cast<std::size_t>(control - kGraphOverlayListBase) + 1] =
            chosen >= 1 ? chosen - 1 : -1;
    } else if (control == kUniverseLineList) {
        if (chosen >= 0) v.universeLine = static_cast<std::size_t>(chosen);
    } else if (control == kCompareFirstList || control == kCompareSecondList) {
        if (chosen >= 0)
            v.compared[control == kCompareFirstList ? 0 : 1] = static_cast<std::size_t>(chosen);
    } else {
        return false;
    }
    return true;
}

void ShowLineComparison(Gui& gui, LineViews& v, const RecordingLines& lines) {
    if (!v.open) return;
    const std::size_t a = v.compared[0], b = v.compared[1];
    if (a >= lines.Count() || b >= lines.Count()) return;
    const auto last = [&](std::size_t l) -> std::int64_t {
        const FrameLog& log = lines.Log(l);
        return log.Size() > 0 ? log.At(log.Size() - 1).timeMs : -1;
    };
    const std::array<std::int64_t, 8> of{static_cast<std::int64_t>(a),
                                         static_cast<std::int64_t>(b),
                                         lines.Info(a).startUtcMs,
                                         lines.Info(b).startUtcMs,
                                         static_cast<std::int64_t>(lines.Log(a).Size()),
                                         static_cast<std::int64_t>(lines.Log(b).Size()),
                                         last(a),
                                         last(b)};
    if (v.comparedShown && of == v.comparedOf) return;
    v.comparedOf = of;
    v.comparedShown = true;
    v.comparison = CompareLines(lines.Log(a), lines.Log(b));
    const LineComparison& c = v.comparison;
    gui.SetText(kCompareSummaryLabel,
                a == b ? "Choisir deux lignes différentes" : ComparisonSummary(c, a, b));
    gui.SetText(kCompareLagLabel,
                a == b ? ""
                       : GroupedNumber(c.matched) + " changements retrouvés sur les deux lignes (" +
                             GroupedNumber(c.changes[0]) + " sur la ligne " +
                             std::to_string(a + 1) + ", " + GroupedNumber(c.changes[1]) +
                             " sur la ligne " + std::to_string(b + 1) + ", à " +
                             std::to_string(kCompareWindowMs) + " ms au plus l'un de l'autre)");
    gui.TableClear(kCompareChannelTable);
    gui.TableClear(kCompareFrameTable);
    if (a == b) return;
    std::vector<std::string> rows;
    for (const ChannelDifference& d : c.channels)
        rows.push_back(std::to_string(d.channel) + '\t' + GroupedNumber(d.times) + '\t' +
                       std::to_string(d.most) + '\t' + EventTimeText(d.firstMs));
    gui.TableAppend(kCompareChannelTable, std::move(rows));
    rows.clear();
    for (const UnmatchedFrame& f : c.frames)
        rows.push_back(EventTimeText(f.timeMs) + '\t' + "Ligne " +
                       std::to_string((f.line == 0 ? a : b) + 1));
    const std::uint64_t listed = c.frames.size(), all = c.unmatched[0] + c.unmatched[1];
    if (all > listed) rows.push_back("…\t" + GroupedNumber(all - listed) + " de plus");
    gui.TableAppend(kCompareFrameTable, std::move(rows));
}

}  // namespace tavrel
