// The one capture loop, and what a source's going away does to the program.
#include "app/capture_loop.h"

#include "app/capture_status.h"
#include "app/capture_watch.h"
#include "app/commands.h"
#include "app/program.h"

namespace tavrel {

namespace {

// The widget or olad is gone: its record is cleared as the probe of an unplugged device clears it,
// so that the next capture is refused and idle names no interface.
void SourceGone(Program& p, const DmxSource& source) {
    if (&source == &p.widgetSource || &source == &p.olaSource)
        ProbeConnection(p, p.selectedInterface);
}

}  // namespace

void RunCapture(Program& p, CaptureSteps& steps, bool feedsFrames, bool full) {
    CaptureWatch watch(p, feedsFrames ? CaptureWatch::Line::Frames : CaptureWatch::Line::Changes);
    CaptureWait wait;
    bool stop = full;
    bool memoryFull = full;
    if (p.captureHook != nullptr) p.captureHook->Started(p);
    while (!stop) {
        const Event event = p.gui.PollEvent();
        bool delivered = false;
        for (DmxSource* source : p.sources) {
            const Delivery delivery = source->Take();
            if (delivery == Delivery::Nothing) continue;
            if (delivery == Delivery::Gone) {
                SourceGone(p, *source);
                watch.Gone();
                continue;  // the turn waits all the same: nothing more will come from it
            }
            delivered = true;
            const Receipt receipt = steps.Take(*source, delivery);
            if (receipt == Receipt::Taken || receipt == Receipt::Dropped) {
                if (delivery == Delivery::Frame) watch.Frame(source->Frame());
                if (delivery == Delivery::Change) watch.Changes(source->Changes());
            }
            if (receipt == Receipt::MemoryFull) stop = memoryFull = true;
        }
        switch (event.kind) {
            case EventKind::Close:
                if (HideOnInterfaceWindowClose(p, event)) break;
                EndProgram(p);  // never returns
            case EventKind::Control:
                steps.Control(event.id);
                break;
            case EventKind::Command:
                stop = steps.Command(event.id) || stop;
                break;
            case EventKind::None:
                break;
        }
        if (p.captureHook != nullptr) {
            // Chunks the worker finished are taken in first, so the hook reads them packed.
            p.FrameLog.CollectPacked();
            p.captureHook->Turn(p);
        }
        const int longestWait = watch.Refresh();
        if (!stop)
            wait.AfterTurn(p.gui, p.sources, event.kind != EventKind::None || delivered,
                           longestWait);
    }
    watch.Stop();
    // A capture leaves its full chunks packed: the last one given to the worker is waited for
    // here, a few milliseconds at most, rather than held plain until the next recording.
    p.FrameLog.FinishPacking();
    if (p.captureHook != nullptr) p.captureHook->Ended(p);
    p.gui.SetText(kModeLabel, "");
    if (memoryFull) ShowMemoryFull(p);
}

}  // namespace tavrel
