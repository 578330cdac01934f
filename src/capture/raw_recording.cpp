// Raw recording (S): every received DMX frame is stored with its time; only two labels change.
#include <algorithm>
#include <cstring>

#include "app/commands.h"
#include "app/program.h"
#include "capture/capture.h"
#include "capture/capture_loop.h"
#include "display/controls.h"
#include "interface/framing.h"

namespace tavrel {

namespace {

struct RawRun {
    CaptureClock clock;  // from captureStartTick
    std::int32_t messageCount = 0;
    bool stop = false;
    bool memoryFull = false;
};

// Records the label-5 payload of `length` (> 2) bytes in receiveBuffer; false when no record
// could be had.
bool RecordFrame(Program& p, RawRun& run, std::int32_t length) {
    const std::int32_t elapsedMs = ElapsedSince(p, run.clock);
    FrameSnapshot* record = p.FrameLog.AppendSnapshot();
    if (record == nullptr) return false;
    ShowElapsed(p, elapsedMs);
    run.messageCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(run.messageCount) + 1);
    ShowMessageCount(p, run.messageCount);
    // Label 5 payload: [0] the widget's receive status, [1] the start code, [2..] channels 1
    // onward. A longer frame than a record holds is cut at channel 512.
    const std::size_t levels = std::min<std::size_t>(static_cast<std::size_t>(length) - 1, kSlots);
    std::memcpy(record->levels.data(), p.receiveBuffer.data() + 1, levels);
    record->status = p.receiveBuffer[0];
    record->slotCount = static_cast<std::uint16_t>(levels);
    record->timeMs = elapsedMs;
    return true;
}

}  // namespace

void CommandRawRecording(Program& p) {
    if (RefuseWithoutInterface(p)) return;
    p.FrameLog.ClearLog();
    p.FrameLog.TakeBudget();
    RunRawRecording(p);
    // S neither reads nor changes the entry: it shows again what it held before.
    p.gui.SetText(kEntryLabel, p.entryText);
}

void RunRawRecording(Program& p) {
    RawRun run;
    PurgeBuffers(p.driver, p.activeHandle);
    const std::uint8_t everyFrame = 0;
    SendWidgetMessage(p.driver, p.activeHandle, kReceiveOnChangeMode, &everyFrame, 1);
    run.clock.Start(p.ticks.Now());
    p.gui.SetText(kModeLabel, "Enregistrement Brut");

    CaptureWait wait;
    while (!run.stop) {
        const Event event = p.gui.PollEvent();
        const std::int32_t length = ReceiveLabel(p, kReceivedDmxPacket);
        // A payload of 1 or 2 bytes carries no channel and is dropped.
        if (length > 2 && !RecordFrame(p, run, length)) run.stop = run.memoryFull = true;
        // A close request ends the program like in the other modes, rather than being lost.
        if (event.kind == EventKind::Close) EndProgram(p);
        if (event.kind == EventKind::Command &&
            (event.id == kCmdRawRecording || event.id == kCmdEscape))
            run.stop = true;
        if (!run.stop) wait.AfterTurn(p, event.kind != EventKind::None || length > 0);
    }
    p.gui.SetText(kModeLabel, "");
    if (run.memoryFull) ShowMemoryFull(p);
}

}  // namespace tavrel
