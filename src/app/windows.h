// The program's two windows, built and filled from the program's state: the main window with
// the program's keyboard shortcuts and its "Événements" tab, the interface window with the
// program's connection.
#pragma once

namespace tavrel {

struct Program;

int OpenMainWindow(Program& p);
void OpenInterfaceWindow(Program& p);
void FillInterfaceList(Program& p);

// The "Événements" tab brought up to the program's events: what is new, or, once the
// recording is another (a capture starts, a file is opened), the whole list again.
// During a capture, `live`: the histogram is left for later while the tab is hidden.
void RefreshEventsTab(Program& p, bool live = false);
void ShowEventsAgain(Program& p);
// The tab's controls: a filter changed, or an event was chosen (a double click, or Enter while
// the tab is shown). False for any other control.
bool EventsControl(Program& p, int control);
// The views of several lines brought up to the recording's lines: the selectors (made once it
// has two), the comparison of the two lines chosen. A new recording shows its first line on
// the "Univers" tab, as its capture or its opening did.
void RefreshLineViews(Program& p, bool newRecording = false);
// A line chosen in one of their selectors: the view it belongs to shows it. False for any other
// control.
bool LineViewsControl(Program& p, int control);
// Enter on the "Événements" tab with no number typed chooses the selected event.
bool EnterChoosesEvent(Program& p);

}  // namespace tavrel
