// All program-wide state, created once by the entry point and passed by reference. Each layer
// below defines the part it works on and is handed that part alone: the connection (interface),
// the clock and the recording (capture), the view (display); the sources of DMX and the
// numeric entry are the command layer's own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/journal_commands.h"
#include "app/start_line.h"
#include "app/start_options.h"
#include "app/watch_command.h"
#include "capture/capture.h"
#include "display/view.h"
#include "interface/interface_table.h"
#include "platform/gui.h"
#include "platform/tick.h"
#include "recording/journal_folder.h"

namespace tavrel {

class CaptureHook;

struct Program : Connection, CaptureState, View {
    Program(Gui& g, TickCounter& t) : CaptureState(t), View(g) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Line 1 when it is a widget, and every source a capture takes from: source i is line i,
    // made from the connected set before each capture (FillSources), then any other the program
    // was given.
    WidgetSource widgetSource{*this, ticks};
    // The selected OLA universe as a source when it is held outside the connected set; each
    // universe of the set is a line through its own source (ola.lines).
    OlaSource olaSource{*this, ticks};
    // The connected widgets after line 1, each reading through a port of its own.
    std::vector<std::unique_ptr<WidgetSource>> moreWidgets;
    std::vector<DmxSource*> sources{&widgetSource};
    // The lines connected when the interface list was last filled: its marks need filling again
    // once they change while more than one is connected.
    std::size_t markedLines = 0;
    // Where each S and E capture is journaled (off unless the entry point sets it), the journal
    // of the capture running, and the hook that feeds it each turn.
    JournalFolder journalFolder;
    Journal journal;
    JournalHook journalHook{journal};
    // Called at each capture's start, turns and end; the journal's by default.
    CaptureHook* captureHook = &journalHook;

    std::string entryText;

    // The watch's settings, and the watch running (null between watches); the files the last
    // one wrote.
    WatchSettings watchSettings;
    WatchRun* watchRun = nullptr;
    std::vector<std::string> lastWatchMoments;

    // The clock of what is refreshed at a pace of its own (the health line, the overview), apart
    // from the captures' clock so that those readings never shift a record's time; tests set
    // their own.
    SteadyTickCounter steadyRefreshClock;
    TickCounter* refreshClock = &steadyRefreshClock;
    // Whether the health line and the overview follow the captures; a benchmark turns them off
    // to measure what they cost.
    bool watchCaptures = true;
    // What the health line shows now.
    std::string healthText;
    bool healthWarning = false;
    // Why the last Connection failed, or that the connected widget went: said on the health
    // line until the user acts (a pick in the list, a button, the menu entry, a capture).
    std::string connectionReason;
    // Whether the capture running is journaled (S and E, from BeginJournal to EndJournal), and
    // the fault that stopped the journal of the last one: said between captures until the next
    // S or E, or a save.
    bool journaling = false;
    // What the command line asked of this run, and the line it named that is connected
    // whenever it is there, until the user chooses another; the retry of a universe waited for.
    StartOptions start;
    std::optional<ConnectTarget> wantedLine;
    // The lines named after it, each connected whenever it is there, after the lines in the set.
    std::vector<ConnectTarget> laterLines;
    // --watch: the watch starts as soon as a line is connected.
    bool watchDue = false;
    // The watch's line went away mid-watch: the watch is due again the moment it is back.
    bool watchResumes = false;
    // While an OLA universe is held between captures: olad going away is looked for.
    RetryTimer heldUniverseCheck;
    RetryTimer connectRetry;
    JournalFault recordingJournalFault = JournalFault::None;
};

// Thrown by EndProgram and caught only by the entry point (or a test): unwinds every nested
// loop without returning to EndProgram's caller.
struct ProgramEnded {
    int exitCode = 0;
};

// Releases what the program holds and ends the run with exit code 0; never returns.
[[noreturn]] void EndProgram(Program& p);

}  // namespace tavrel
