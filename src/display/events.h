// The "Événements" tab: how many events of each kind the lines had, then the list of those the
// logs kept (time, kind, channel, detail), filtered by kind and by channel, with the first
// line's timing over it (events_timing.h). The list grows by what is new: rows once added are
// never made again until the recording or a filter changes. A recording of several lines has
// their events merged in time order, each row naming its line, and the totals of each line.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gui.h"
#include "platform/image.h"
#include "recording/event_log.h"
#include "recording/recording_file.h"
#include "recording/recording_lines.h"

namespace tavrel {

// A row of the list: the line's index and the event's index in the line's log.
struct EventRowRef {
    std::uint32_t line = 0;
    std::uint32_t index = 0;
};

// The event logs of the lines, line 0 first.
using EventLogs = std::span<const EventLog* const>;

// What the tab shows now, so that each refresh adds only what changed.
struct EventsTab {
    bool open = false;
    // The filters: a kind (-1 for all, else its index) and a channel (-1 for all, 0 for the
    // line's own events, 1 to 512).
    int kind = -1;
    int channel = -1;
    // What each row of the list is, and how many of each line's events were looked at.
    std::vector<EventRowRef> rows;
    std::vector<std::size_t> looked;
    // Rows appended during a capture that came before rows already listed (another line's
    // events found later): the list is made again in order once the capture is over.
    bool unordered = false;
    // Channels that have events (0: the line), and those the channel filter offers.
    std::bitset<513> channels;
    std::bitset<513> offered;
    std::array<std::uint64_t, kEventKinds + 1> counts{};  // shown; [kEventKinds] the total
    bool countsShown = false;
    std::string notice, timing, timingNote;
    std::uint64_t histogramCount = ~std::uint64_t{0};  // of the intervals drawn
    Image histogram;
};

// Where the histogram sits on the tab, and its size.
inline constexpr int kEventHistogramWidth = 310;
inline constexpr int kEventHistogramHeight = 150;

// Adds the tab to the main window's panel, with its controls.
void OpenEventsView(Gui& gui, EventsTab& t);
// Brings the tab up to the logs: the new events joined to the list, the counts, the notices and
// the timing (`intervals`, the first line's). A log that shrank or a line more or less (a new
// recording) is listed again from its start. The histogram is drawn only while the tab is
// shown unless `hiddenToo`: during S the intervals change at every refresh, and the toolkit
// says nothing of a tab the user picks once it is over. `hiddenToo` false is such a refresh
// during a capture: a list whose rows came out of order waits for the next one to be sorted.
void RefreshEventsView(Gui& gui, EventsTab& t, EventLogs logs, const FrameIntervals& intervals,
                       RecordingMode mode, bool hiddenToo = true);
void RefreshEventsView(Gui& gui, EventsTab& t, const EventLog& log, const FrameIntervals& intervals,
                       RecordingMode mode, bool hiddenToo = true);
// The list made again from the whole logs (a new recording, a file opened).
void ListEventsAgain(Gui& gui, EventsTab& t, EventLogs logs);
void ListEventsAgain(Gui& gui, EventsTab& t, const EventLog& log);

// The event of the list's selected row and its line; a null event when no row is.
struct ChosenEvent {
    std::size_t line = 0;
    const LineEvent* event = nullptr;
};
ChosenEvent SelectedLineEvent(Gui& gui, const EventsTab& t, EventLogs logs);
const LineEvent* SelectedEvent(Gui& gui, const EventsTab& t, const EventLog& log);
// The event logs of the recording's lines, for the calls above.
std::vector<const EventLog*> LineEventLogs(const RecordingLines& lines);

// A list row: time, kind, channel and detail, separated by tabs; the detail after the line's
// name ("Ligne 2 · ") when `line` is one (from 0).
std::string EventRow(const LineEvent& event, int line = -1);
// A time from the capture's start as h:mm:ss.mmm.
std::string EventTimeText(std::int32_t ms);
// A count with its thousands apart: "1 234 567".
std::string GroupedNumber(std::uint64_t n);
// Whether `event` passes the filters.
bool EventShown(const EventsTab& t, const LineEvent& event);

}  // namespace tavrel
