// Listening (R) and listening with recording (E) as the user runs them: the live bank of 48
// channels, the entry and Enter that move it, the interface window, and the stop keys.
#include <algorithm>

#include "app/capture_commands.h"
#include "app/capture_status.h"
#include "app/capture_watch.h"
#include "app/commands.h"
#include "app/journal_commands.h"
#include "app/program.h"
#include "display/interface_window.h"
#include "display/main_window.h"
#include "recording/log_file.h"

namespace tavrel {

namespace {

constexpr std::int32_t kLastFirstChannel = 465;  // 48 cells then end at channel 512

struct ListenRun {
    Listening listening;
    int ownKey;
    bool stop = false;
    bool memoryFull = false;
};

void ShowLiveBank(Program& p, const Listening& listening) {
    ShowSnapshotInBank(p, p.viewFirstChannel, listening.Levels().data(), kBankCells);
}

// The labels and the visible cells after a message was taken.
void ShowTaken(Program& p, const Listening& listening) {
    ShowProgress(p, listening.ElapsedMs(), listening.MessageCount());
    for (const SlotChange& change : listening.Changes())
        SetChannelCell(p, p.viewFirstChannel, change.slot, change.level);
}

// Enter: move the visible window of channels and redraw it from the levels known so far.
void MoveBank(Program& p, const Listening& listening) {
    const std::int32_t value = EntryValue(p.entryText);
    p.entryText.clear();
    if (value >= 1) {
        p.viewFirstChannel = std::min(value, kLastFirstChannel);
        LabelBankChannels(p, p.viewFirstChannel);
        ShowLiveBank(p, listening);
    }
    p.gui.SetText(kEntryLabel, p.entryText);
}

void HandleCommand(Program& p, ListenRun& run, int command) {
    if (IsDigitCommand(command)) {
        AppendEntryDigit(p, command);
        return;
    }
    switch (command) {
        case kCmdBackspace:
            ClearEntry(p);
            break;
        case kCmdEscape:
            run.stop = true;
            break;
        case kCmdEnter:
            MoveBank(p, run.listening);
            break;
        case kCmdListen:
        case kCmdListenRecord:
            run.stop = run.stop || command == run.ownKey;
            break;
        case kCmdInterface:
            // Shown as it is: the list is not rebuilt and the connection not probed.
            ShowInterfaceWindow(p);
            break;
        default:
            break;  // decimal point, S, the graph keys, "Quitter", "A propos", "Aide"
    }
}

void HandleEvent(Program& p, ListenRun& run, const Event& event) {
    switch (event.kind) {
        case EventKind::Close:
            if (HideOnInterfaceWindowClose(p, event)) break;
            EndProgram(p);  // never returns
        case EventKind::Control:
            if (event.id == kCloseButton) HideInterfaceWindow(p);
            break;
        case EventKind::Command:
            HandleCommand(p, run, event.id);
            break;
        case EventKind::None:
            break;
    }
}

void RunLoop(Program& p, ListenRun& run) {
    CaptureWatch watch(p, CaptureWatch::Line::Changes);
    CaptureWait wait;
    while (!run.stop) {
        const Event event = p.gui.PollEvent();
        const Receipt receipt = run.listening.TakeChange();
        if (receipt == Receipt::Taken) {
            ShowTaken(p, run.listening);
            watch.Changes(run.listening.Changes());
        }
        if (receipt == Receipt::MemoryFull) run.stop = run.memoryFull = true;
        p.journal.Turn(p.FrameLog);  // nothing unless E began a journal
        HandleEvent(p, run, event);
        const int longestWait = watch.Refresh();
        if (!run.stop)
            wait.AfterTurn(p.gui, p, event.kind != EventKind::None || receipt != Receipt::None,
                           longestWait);
    }
    watch.Stop();
    p.gui.SetText(kModeLabel, "");
    if (run.memoryFull) ShowMemoryFull(p);
}

void StartListening(Program& p, bool record) {
    if (RefuseWithoutInterface(p)) return;
    if (record) {
        p.FrameLog.ClearLog();
        p.FrameLog.TakeBudget();
        p.recording = CaptureStarting(RecordingMode::ChangeOfState, p);
    }
    SelectMainTab(p, kBankTab);
    // The entry is consumed; EntryLabel keeps showing it until the next entry command.
    const std::int32_t value = EntryValue(p.entryText);
    p.entryText.clear();
    if (value >= 1 && value <= 512) p.viewFirstChannel = value;
    LabelBankChannels(p, p.viewFirstChannel);
    if (record) {
        BeginJournal(p);
        RunListenAndRecord(p);
        EndJournal(p);
    } else {
        RunListen(p);
    }
}

}  // namespace

void CommandListen(Program& p) {
    StartListening(p, false);
}
void CommandListenAndRecord(Program& p) {
    StartListening(p, true);
}

void RunListen(Program& p) {
    ListenRun run{Listening(p, p, false),
                  kCmdListen};  // the program's connection and capture state
    p.gui.SetText(kModeLabel, "Ecoute");
    run.listening.Start();
    ShowLiveBank(p, run.listening);
    RunLoop(p, run);
}

void RunListenAndRecord(Program& p) {
    ListenRun run{Listening(p, p, true), kCmdListenRecord};
    p.gui.SetText(kModeLabel, "Enregistrement");
    // Without memory for the all-zero first record the mode stops before its loop.
    if (!run.listening.Start()) run.stop = run.memoryFull = true;
    ShowProgress(p, 0, run.listening.MessageCount());
    ShowLiveBank(p, run.listening);
    RunLoop(p, run);
}

}  // namespace tavrel
