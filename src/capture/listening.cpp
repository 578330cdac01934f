// Listening (R) and listening with recording (E): the widget's change-of-state messages drive a
// live view of 48 channels, and in E a full snapshot joins the frame log after every message.
#include <algorithm>

#include "app/commands.h"
#include "app/program.h"
#include "capture/capture.h"
#include "capture/capture_loop.h"
#include "display/controls.h"
#include "display/interface_window.h"
#include "display/main_window.h"
#include "interface/framing.h"

namespace tavrel {

namespace {

constexpr std::int32_t kLastFirstChannel = 465;  // 48 cells then end at channel 512

struct ListenRun {
    bool record = false;  // E
    int ownKey = kCmdListen;
    LiveSnapshot liveSnapshot{};
    CaptureClock clock;  // from captureStartTick
    std::int32_t messageCount = 0;
    bool stop = false;
    bool memoryFull = false;
};

void CountMessage(ListenRun& run) {
    run.messageCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(run.messageCount) + 1);
}

void ShowLiveBank(Program& p, const ListenRun& run) {
    ShowSnapshotInBank(p, p.viewFirstChannel, run.liveSnapshot.data(), kBankCells);
}

// One change-of-state payload of `length` (>= 1) bytes in receiveBuffer.
void TakeMessage(Program& p, ListenRun& run, std::int32_t length) {
    const std::int32_t elapsedMs = ElapsedSince(p, run.clock);
    FrameSnapshot* record = nullptr;
    if (run.record) {
        // The record is had first, so a full memory stops the mode before anything is counted.
        record = p.FrameLog.AppendSnapshot();
        if (record == nullptr) {
            run.stop = run.memoryFull = true;
            return;
        }
    }
    CountMessage(run);
    ShowElapsed(p, elapsedMs);
    ShowMessageCount(p, run.messageCount);
    DecodeChangeOfState(p, run.liveSnapshot, length);
    if (record != nullptr) {
        record->levels = run.liveSnapshot;
        record->timeMs = elapsedMs;
    }
}

// Enter: move the visible window of channels and redraw it from the levels known so far.
void MoveBank(Program& p, const ListenRun& run) {
    const std::int32_t value = EntryValue(p.entryText);
    p.entryText.clear();
    if (value >= 1) {
        p.viewFirstChannel = std::min(value, kLastFirstChannel);
        LabelBankChannels(p, p.viewFirstChannel);
        ShowLiveBank(p, run);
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
            MoveBank(p, run);
            break;
        case kCmdListen:
        case kCmdListenRecord:
            run.stop = run.stop || command == run.ownKey;
            break;
        case kCmdInterface:
            // Shown as it is: the list is not rebuilt and the connection not probed.
            p.gui.ShowWindow(InterfaceWindowId, true);
            p.gui.ActivateWindow(InterfaceWindowId);
            p.gui.KeepOnTop(InterfaceWindowId);
            break;
        default:
            break;  // decimal point, S, the graph keys, "Quitter", "A propos", "Aide"
    }
}

void HandleEvent(Program& p, ListenRun& run, const Event& event) {
    switch (event.kind) {
        case EventKind::Close:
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
    CaptureWait wait;
    while (!run.stop) {
        const Event event = p.gui.PollEvent();
        const std::int32_t length = ReceiveLabel(p, kChangeOfStatePacket);
        if (length >= 1) TakeMessage(p, run, length);
        HandleEvent(p, run, event);
        if (!run.stop) wait.AfterTurn(p, event.kind != EventKind::None || length > 0);
    }
    p.gui.SetText(kModeLabel, "");
    if (run.memoryFull) ShowMemoryFull(p);
}

void SendChangesOnly(Program& p) {
    const std::uint8_t changesOnly = 1;
    SendWidgetMessage(p.driver, p.activeHandle, kReceiveOnChangeMode, &changesOnly, 1);
}

void StartListening(Program& p, bool record) {
    if (RefuseWithoutInterface(p)) return;
    if (record) {
        p.FrameLog.ClearLog();
        p.FrameLog.TakeBudget();
    }
    SelectMainTab(p, kBankTab);
    // The entry is consumed; EntryLabel keeps showing it until the next entry command.
    const std::int32_t value = EntryValue(p.entryText);
    p.entryText.clear();
    if (value >= 1 && value <= 512) p.viewFirstChannel = value;
    LabelBankChannels(p, p.viewFirstChannel);
    if (record) {
        RunListenAndRecord(p);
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
    ListenRun run;
    run.messageCount = 0;
    PurgeBuffers(p.driver, p.activeHandle);
    p.gui.SetText(kModeLabel, "Ecoute");
    SendChangesOnly(p);
    run.liveSnapshot.fill(0);
    run.clock.Start(p.ticks.Now());
    ShowLiveBank(p, run);
    RunLoop(p, run);
}

void RunListenAndRecord(Program& p) {
    ListenRun run;
    run.record = true;
    run.ownKey = kCmdListenRecord;
    p.gui.SetText(kModeLabel, "Enregistrement");
    run.messageCount = 0;
    PurgeBuffers(p.driver, p.activeHandle);
    SendChangesOnly(p);
    run.liveSnapshot.fill(0);
    // The all-zero first record; without memory for it the mode stops before its loop.
    FrameSnapshot* initial = p.FrameLog.AppendSnapshot();
    run.messageCount = initial != nullptr ? 1 : 0;
    ShowElapsed(p, 0);
    ShowMessageCount(p, run.messageCount);
    if (initial != nullptr) {
        initial->levels = run.liveSnapshot;
        initial->timeMs = 0;
    } else {
        run.stop = run.memoryFull = true;
    }
    run.clock.Start(p.ticks.Now());
    ShowLiveBank(p, run);
    RunLoop(p, run);
}

}  // namespace tavrel
