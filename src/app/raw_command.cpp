// Raw recording (S) as the user runs it: every frame is recorded while only the elapsed time
// and the frame count change on screen; S or Escape stops it.
#include "app/capture_commands.h"
#include "app/capture_status.h"
#include "app/capture_watch.h"
#include "app/commands.h"
#include "app/journal_commands.h"
#include "app/program.h"
#include "recording/log_file.h"

namespace tavrel {

void CommandRawRecording(Program& p) {
    if (RefuseWithoutInterface(p)) return;
    p.FrameLog.ClearLog();
    p.FrameLog.TakeBudget();
    p.recording = CaptureStarting(RecordingMode::Raw, p);
    BeginJournal(p);
    RunRawRecording(p);
    EndJournal(p);
    // S neither reads nor changes the entry: it shows again what it held before.
    p.gui.SetText(kEntryLabel, p.entryText);
}

void RunRawRecording(Program& p) {
    RawRecording run(p, p);  // the program's connection and capture state
    run.Start();
    p.gui.SetText(kModeLabel, "Enregistrement Brut");

    CaptureWatch watch(p, CaptureWatch::Line::Frames);
    CaptureWait wait;
    bool stop = false;
    bool memoryFull = false;
    while (!stop) {
        const Event event = p.gui.PollEvent();
        const Receipt receipt = run.TakeFrame();
        if (receipt == Receipt::Taken) ShowProgress(p, run.ElapsedMs(), run.MessageCount());
        if (receipt == Receipt::Taken || receipt == Receipt::Dropped) watch.Frame(run.LastFrame());
        if (receipt == Receipt::MemoryFull) stop = memoryFull = true;
        p.journal.Turn(p.FrameLog);
        // The main window's close request ends the program like in the other modes, rather than
        // being lost; the interface window's only hides it.
        if (event.kind == EventKind::Close && !HideOnInterfaceWindowClose(p, event)) EndProgram(p);
        if (event.kind == EventKind::Command &&
            (event.id == kCmdRawRecording || event.id == kCmdEscape))
            stop = true;
        const int longestWait = watch.Refresh();
        if (!stop)
            wait.AfterTurn(p.gui, p, event.kind != EventKind::None || receipt != Receipt::None,
                           longestWait);
    }
    watch.Stop();
    p.gui.SetText(kModeLabel, "");
    if (memoryFull) ShowMemoryFull(p);
}

}  // namespace tavrel
