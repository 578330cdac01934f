#include "app/windows.h"

#include <vector>

#include "app/commands.h"
#include "app/file_commands.h"
#include "app/graph_command.h"
#include "app/program.h"
#include "display/events.h"
#include "display/graph.h"
#include "display/interface_window.h"
#include "display/line_views.h"
#include "display/main_window.h"
#include "display/universe_recording.h"

namespace tavrel {

int OpenMainWindow(Program& p) {
    const int attached = OpenMainWindow(p, CommandShortcuts());
    p.gui.InsertMenu(MainWindowId, 0, FileMenu());
    if (attached) {
        OpenEventsView(p.gui, p.eventsTab);
        RefreshEventsTab(p);
    }
    return attached;
}

void OpenInterfaceWindow(Program& p) {
    // The second argument selects the other overload, so this does not recurse.
    OpenInterfaceWindow(p, p);
}

void FillInterfaceList(Program& p) {
    FillInterfaceList(p, p);
}

void RefreshEventsTab(Program& p, bool live) {
    RefreshEventsView(p.gui, p.eventsTab, LineEventLogs(p.lines), p.intervals, p.recording.mode,
                      !live);
    if (!live) RefreshLineViews(p);
}

void ShowEventsAgain(Program& p) {
    const std::vector<const EventLog*> logs = LineEventLogs(p.lines);
    ListEventsAgain(p.gui, p.eventsTab, logs);
    RefreshEventsView(p.gui, p.eventsTab, logs, p.intervals, p.recording.mode, true);
    RefreshLineViews(p, true);
}

void RefreshLineViews(Program& p, bool newRecording) {
    if (newRecording) p.lineViews.universeLine = 0;
    RefreshLineSelectors(p.gui, p.lineViews, p.lines);
    ShowLineComparison(p.gui, p.lineViews, p.lines);
}

bool LineViewsControl(Program& p, int control) {
    if (!p.lineViews.open || !ReadLineSelector(p.gui, p.lineViews, control, p.lines.Count()))
        return false;
    // The lists may name lines the recording no longer has: the choices come back within it.
    RefreshLineSelectors(p.gui, p.lineViews, p.lines);
    if (control == kUniverseLineList) {
        ShowRecordingInUniverse(p.gui, p.universe, p.lines.Log(p.lineViews.universeLine));
    } else if (control == kCompareFirstList || control == kCompareSecondList) {
        ShowLineComparison(p.gui, p.lineViews, p.lines);
    } else {
        RedrawLinesGraph(p, p.lines, p.graphTimeStart >= p.graphTimeEnd);
    }
    return true;
}

bool EventsControl(Program& p, int control) {
    switch (control) {
        case kEventKindList:
        case kEventChannelList:
            RefreshEventsTab(p);
            return true;
        case kEventTable:
            GraphChosenEvent(p);
            return true;
        default:
            return LineViewsControl(p, control);
    }
}

bool EnterChoosesEvent(Program& p) {
    return p.entryText.empty() && p.gui.ShownTab(kMainPanel) == kEventsTab && GraphChosenEvent(p);
}

}  // namespace tavrel
