#include "display/events.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "display/events_timing.h"
#include "platform/vocabulary.h"

namespace tavrel {

namespace {

constexpr int kAllEntries = 1;  // "Tous les ..." at the top of each filter
constexpr int kLineEntry = 1;   // "La ligne" below it in the channel filter
constexpr int kFirstChannelEntry = 2;
constexpr const char* kAllKinds = "Tous les types";
constexpr const char* kAllChannels = "Tous les canaux";
constexpr const char* kLineChannel = "La ligne";

Placement OnTab(int x, int y, int w, int h) {
    return {MainWindowId, kMainPanel, kEventsTab, {x, y, w, h}};
}

// The channel the channel filter's entry `entry` names: -1 all, 0 the line, else a channel.
int ChannelOfEntry(const EventsTab& t, int entry) {
    if (entry < kAllEntries) return -1;
    if (entry == kLineEntry) return 0;
    int index = kFirstChannelEntry;
    for (int c = 1; c <= 512; ++c)
        if (t.offered[static_cast<std::size_t>(c)] && index++ == entry) return c;
    return -1;
}

int EntryOfChannel(const EventsTab& t, int channel) {
    if (channel < 0) return 0;
    if (channel == 0) return kLineEntry;
    int index = kFirstChannelEntry;
    for (int c = 1; c < channel; ++c) index += t.offered[static_cast<std::size_t>(c)] ? 1 : 0;
    return t.offered[static_cast<std::size_t>(channel)] ? index : 0;
}

// The filters as the user left them; true when either changed.
bool ReadFilters(Gui& gui, EventsTab& t) {
    const int kindEntry = gui.ListSelection(kEventKindList);
    const int kind = kindEntry >= kAllEntries ? kindEntry - kAllEntries : -1;
    const int channel = ChannelOfEntry(t, gui.ListSelection(kEventChannelList));
    const bool changed = kind != t.kind || channel != t.channel;
    t.kind = kind;
    t.channel = channel;
    return changed;
}

std::int32_t TimeOf(EventLogs logs, const EventRowRef& r) {
    return logs[r.line]->Events()[r.index].timeMs;
}

// The logs' events not looked at yet: the shown ones become rows, in one call to the table.
// Those of several lines are merged in time order (a line's own keep their order).
void AppendNew(Gui& gui, EventsTab& t, EventLogs logs) {
    std::vector<EventRowRef> fresh;
    for (std::size_t l = 0; l < logs.size(); ++l) {
        const std::vector<LineEvent>& events = logs[l]->Events();
        for (std::size_t i = t.looked[l]; i < events.size(); ++i) {
            const LineEvent& e = events[i];
            t.channels.set(std::min<std::size_t>(e.channel, 512));
            if (EventShown(t, e))
                fresh.push_back({static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(i)});
        }
        t.looked[l] = events.size();
    }
    if (fresh.empty()) return;
    const bool several = logs.size() > 1;
    if (several) {
        std::stable_sort(fresh.begin(), fresh.end(),
                         [&](const EventRowRef& a, const EventRowRef& b) {
                             return TimeOf(logs, a) < TimeOf(logs, b);
                         });
        if (!t.rows.empty() && TimeOf(logs, fresh.front()) < TimeOf(logs, t.rows.back()))
            t.unordered = true;
    }
    std::vector<std::string> texts;
    texts.reserve(fresh.size());
    for (const EventRowRef& r : fresh)
        texts.push_back(
            EventRow(logs[r.line]->Events()[r.index], several ? static_cast<int>(r.line) : -1));
    t.rows.insert(t.rows.end(), fresh.begin(), fresh.end());
    gui.TableAppend(kEventTable, std::move(texts));
}

// The channel filter offers every channel that has events, in order; made again only when one
// more has some.
void OfferChannels(Gui& gui, EventsTab& t) {
    std::bitset<513> wanted = t.channels;
    wanted.reset(0);
    if (t.channel > 0) wanted.set(static_cast<std::size_t>(t.channel));  // the one chosen stays
    if (wanted == t.offered) return;
    t.offered = wanted;
    std::vector<std::string> entries{kAllChannels, kLineChannel};
    for (int c = 1; c <= 512; ++c)
        if (t.offered[static_cast<std::size_t>(c)]) entries.push_back("Canal " + std::to_string(c));
    gui.ListReplace(kEventChannelList, entries);
    gui.ListSelect(kEventChannelList, EntryOfChannel(t, t.channel));
}

void ShowCounts(Gui& gui, EventsTab& t, EventLogs logs) {
    for (int k = 0; k <= kEventKinds; ++k) {
        const auto kind = static_cast<LineEventKind>(k + 1);
        std::uint64_t count = 0;
        for (const EventLog* log : logs) count += k < kEventKinds ? log->Count(kind) : log->Total();
        if (t.countsShown && count == t.counts[static_cast<std::size_t>(k)]) continue;
        t.counts[static_cast<std::size_t>(k)] = count;
        gui.SetText(kEventCountLabelBase + k,
                    std::string(k < kEventKinds ? EventKindCaption(kind) : "Total") + " : " +
                        GroupedNumber(count));
    }
    t.countsShown = true;
}

// What the list leaves out; with several lines, each line's total and what it leaves out.
std::string NoticeText(EventLogs logs) {
    if (logs.size() == 1) {
        const EventLog& log = *logs[0];
        return log.Uncounted() == 0 ? ""
                                    : "Au-delà de " + GroupedNumber(log.Cap()) +
                                          " événements, les suivants sont seulement comptés : " +
                                          GroupedNumber(log.Uncounted()) + " non listés";
    }
    std::string text;
    for (std::size_t l = 0; l < logs.size(); ++l) {
        const std::uint64_t total = logs[l]->Total(), uncounted = logs[l]->Uncounted();
        text += (l == 0 ? "Ligne " : " · Ligne ") + std::to_string(l + 1) + " : " +
                GroupedNumber(total) + (total == 1 ? " événement" : " événements");
        if (uncounted > 0) text += " (" + GroupedNumber(uncounted) + " non listés)";
    }
    return text;
}

void SetIfChanged(Gui& gui, int id, std::string& shown, std::string text) {
    if (text == shown) return;
    shown = std::move(text);
    gui.SetText(id, shown);
}

}  // namespace

std::string GroupedNumber(std::uint64_t n) {
    std::string digits = std::to_string(n), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    return text;
}

std::string EventTimeText(std::int32_t ms) {
    const bool negative = ms < 0;
    std::uint64_t left =
        negative ? static_cast<std::uint64_t>(-std::int64_t{ms}) : static_cast<std::uint64_t>(ms);
    const unsigned milli = left % 1000;
    left /= 1000;
    const unsigned seconds = left % 60;
    left /= 60;
    const unsigned minutes = left % 60;
    const std::uint64_t hours = left / 60;
    std::string text = negative ? "-" : "";
    text += std::to_string(hours);
    const char digits[] = {':',
                           static_cast<char>('0' + minutes / 10),
                           static_cast<char>('0' + minutes % 10),
                           ':',
                           static_cast<char>('0' + seconds / 10),
                           static_cast<char>('0' + seconds % 10),
                           '.',
                           static_cast<char>('0' + milli / 100),
                           static_cast<char>('0' + milli / 10 % 10),
                           static_cast<char>('0' + milli % 10)};
    text.append(digits, sizeof digits);
    return text;
}

std::string EventRow(const LineEvent& e, int line) {
    std::string row = EventTimeText(e.timeMs);
    row += '\t';
    row += EventKindCaption(e.kind);
    row += '\t';
    if (e.channel > 0) {
        char number[8];
        const auto end = std::to_chars(number, number + sizeof number, e.channel).ptr;
        row.append(number, end);
    }
    row += '\t';
    if (line >= 0) row += "Ligne " + std::to_string(line + 1) + " · ";
    row += EventDetail(e);
    return row;
}

bool EventShown(const EventsTab& t, const LineEvent& e) {
    return (t.kind < 0 || KindIndex(e.kind) == t.kind) && (t.channel < 0 || e.channel == t.channel);
}

void OpenEventsView(Gui& gui, EventsTab& t) {
    t = EventsTab{};
    if (!gui.AddTab(kMainPanel, "Événements")) return;
    t.open = true;
    for (int k = 0; k <= kEventKinds; ++k)
        gui.AddLabel({kEventCountLabelBase + k, OnTab(10 + k % 3 * 195, 5 + k / 3 * 20, 190, 18)});
    gui.AddLabel({kEventTimingLabel, OnTab(10, 90, 585, 18)});
    gui.AddLabel({kEventTimingNoteLabel, OnTab(10, 110, 585, 18)});
    gui.AddLabel({kEventNoticeLabel, OnTab(10, 134, 905, 18)});
    gui.AddLabel({kEventKindCaption, OnTab(10, 160, 45, 20), "Type :"});
    gui.AddList({kEventKindList, OnTab(55, 158, 230, 260)});
    gui.AddLabel({kEventChannelCaption, OnTab(305, 160, 50, 20), "Canal :"});
    gui.AddList({kEventChannelList, OnTab(355, 158, 160, 300)});
    gui.AddImageView(
        {kEventHistogramView, OnTab(605, 5, kEventHistogramWidth, kEventHistogramHeight), true});
    gui.AddTable({kEventTable,
                  OnTab(10, 188, 905, 345),
                  {{"Temps", 110}, {"Type", 190}, {"Canal", 60}, {"Détail", 0}}});
    gui.ListAppend(kEventKindList, kAllKinds);
    for (int k = 1; k <= kEventKinds; ++k)
        gui.ListAppend(kEventKindList, EventKindCaption(static_cast<LineEventKind>(k)));
    gui.ListSelect(kEventKindList, 0);
    t.offered.set(0);  // never offered: the list is made at the first refresh
    OfferChannels(gui, t);
}

void RefreshEventsView(Gui& gui, EventsTab& t, EventLogs logs, const FrameIntervals& intervals,
                       RecordingMode mode, bool hiddenToo) {
    if (!t.open || logs.empty()) return;
    bool shrank = logs.size() != t.looked.size();
    for (std::size_t l = 0; !shrank && l < logs.size(); ++l) shrank = logs[l]->Size() < t.looked[l];
    if (ReadFilters(gui, t) || shrank || (t.unordered && hiddenToo)) {
        ListEventsAgain(gui, t, logs);
    } else {
        AppendNew(gui, t, logs);
        OfferChannels(gui, t);
    }
    ShowCounts(gui, t, logs);
    SetIfChanged(gui, kEventNoticeLabel, t.notice, NoticeText(logs));
    std::string timing = IntervalsText(intervals, mode);
    if (logs.size() > 1 && !timing.empty()) timing = "Ligne 1 · " + timing;
    SetIfChanged(gui, kEventTimingLabel, t.timing, std::move(timing));
    SetIfChanged(gui, kEventTimingNoteLabel, t.timingNote, IntervalsNote(intervals, mode));
    const int shown = gui.ShownTab(kMainPanel);
    if (intervals.count != t.histogramCount && (hiddenToo || shown == kEventsTab || shown < 0)) {
        t.histogramCount = intervals.count;
        DrawIntervalHistogram(gui, t.histogram, intervals);
        gui.ShowImage(kEventHistogramView, t.histogram);
    }
}

void RefreshEventsView(Gui& gui, EventsTab& t, const EventLog& log, const FrameIntervals& intervals,
                       RecordingMode mode, bool hiddenToo) {
    const EventLog* const one[] = {&log};
    RefreshEventsView(gui, t, one, intervals, mode, hiddenToo);
}

void ListEventsAgain(Gui& gui, EventsTab& t, EventLogs logs) {
    if (!t.open) return;
    gui.TableClear(kEventTable);
    t.rows.clear();
    t.looked.assign(logs.size(), 0);
    t.unordered = false;
    t.channels.reset();
    AppendNew(gui, t, logs);
    OfferChannels(gui, t);
}

void ListEventsAgain(Gui& gui, EventsTab& t, const EventLog& log) {
    const EventLog* const one[] = {&log};
    ListEventsAgain(gui, t, one);
}

ChosenEvent SelectedLineEvent(Gui& gui, const EventsTab& t, EventLogs logs) {
    const int row = gui.TableSelection(kEventTable);
    if (row < 0 || static_cast<std::size_t>(row) >= t.rows.size()) return {};
    const EventRowRef r = t.rows[static_cast<std::size_t>(row)];
    if (r.line >= logs.size() || r.index >= logs[r.line]->Size()) return {};
    return {r.line, &logs[r.line]->Events()[r.index]};
}

const LineEvent* SelectedEvent(Gui& gui, const EventsTab& t, const EventLog& log) {
    const EventLog* const one[] = {&log};
    return SelectedLineEvent(gui, t, one).event;
}

std::vector<const EventLog*> LineEventLogs(const RecordingLines& lines) {
    std::vector<const EventLog*> logs;
    logs.reserve(lines.Count());
    for (std::size_t l = 0; l < lines.Count(); ++l) logs.push_back(&lines.Events(l));
    return logs;
}

}  // namespace tavrel
