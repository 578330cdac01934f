// The one capture loop, and what a source's going away does to the program.
#include "app/capture_loop.h"

#include <algorithm>
#include <cstdint>

#include "app/capture_status.h"
#include "app/capture_watch.h"
#include "app/commands.h"
#include "app/program.h"

namespace tavrel {

namespace {

// A line's widget or olad is gone: its record is cleared as the probe of an unplugged device
// clears it, so that the next capture leaves it out and idle names it no more. A source a test
// made is no line of the connection's.
void SourceGone(Program& p, const DmxSource& source) {
    if (!source.OfConnectedSet()) return;
    const SourceIdentity id = source.Identity();
    if (id.kind == SourceIdentity::Kind::OlaUniverse) {
        ForgetGoneUniverses(p);
        if (OlaUniverseAt(p, p.selectedInterface) != nullptr)
            ProbeConnection(p, p.selectedInterface);
        return;
    }
    for (const ConnectedLine& line : ConnectedLines(p)) {
        const InterfaceRecord* record = InterfaceRecordAt(p, line.entry);
        if (line.kind != ConnectedLine::Kind::Widget || record == nullptr ||
            record->serialNumber != id.serial)
            continue;
        // The other lines' handles are left alone: they are being read.
        ForgetGoneWidget(p, line.entry);
        return;
    }
}

// Source `line` is gone: the health line names it (before its record is cleared), its line's
// detector says so, and the other lines go on.
void LineGone(Program& p, std::size_t line, std::int32_t nowMs, CaptureWatch& watch) {
    watch.Gone(line, p.sources[line]->Identity());
    SourceGone(p, *p.sources[line]);
    if (line < p.DetectorCount()) p.Detector(line).Gone(nowMs);
}

// What the health line and the overview hear: line 0's deliveries, the line they show; of the
// others, only that they are heard.
void LineHeard(std::size_t line, const DmxSource& source, Delivery delivery, CaptureWatch& watch) {
    if (line != 0) {
        watch.LineHeard(line);
        return;
    }
    if (delivery == Delivery::Frame) watch.Frame(source.Frame());
    if (delivery == Delivery::Change) watch.Changes(source.Changes());
}

// What the detector learns besides the deliveries, once a turn. The capture's time on a quiet
// turn is the last delivery's, moved on by the refresh clock since: the capture's own counter is
// read only as its sources take deliveries, so a quiet turn never shifts a record's time. A turn
// that took a delivery reads no clock (its time is the delivery's), and looks at the losses on
// the way only every 64th time: a line read as fast as it comes pays next to nothing for them.
class DetectorTurns {
  public:
    explicit DetectorTurns(Program& p) : p_(p), anchorTick_(p.refreshClock->Now()) {}
    void Turn(bool delivered) {
        if (delivered) {
            anchorMs_ = LastDeliveryMs();
            anchored_ = false;
            if (++busyTurns_ % 64 == 0) Losses(anchorMs_);
            return;
        }
        const std::int32_t now = NowMs();
        for (std::size_t line = 0; line < p_.DetectorCount(); ++line) p_.Detector(line).Idle(now);
        Losses(now);
    }
    // The capture ends: every line's runs still open are said.
    void Finish() {
        const std::int32_t now = NowMs();
        for (std::size_t line = 0; line < p_.DetectorCount(); ++line) p_.Detector(line).Finish(now);
    }
    std::int32_t NowMs() {
        const std::uint32_t tick = p_.refreshClock->Now();
        if (!anchored_) {
            // The first look after a delivery: the turn that took it came just before.
            anchorTick_ = tick;
            anchored_ = true;
        }
        const std::int64_t since = static_cast<std::int32_t>(tick - anchorTick_);
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(anchorMs_ + std::max<std::int64_t>(since, 0), INT32_MAX));
    }

  private:
    // The latest delivery of any line: the lines share one clock.
    std::int32_t LastDeliveryMs() const {
        std::int32_t latest = p_.detector.LastDeliveryMs();
        for (const auto& d : p_.moreDetectors) latest = std::max(latest, d->LastDeliveryMs());
        return latest;
    }
    void Losses(std::int32_t nowMs) {
        // Frames that a universe's libola thread could not hand over are lost on the way.
        const std::size_t lines = std::min(p_.DetectorCount(), p_.sources.size());
        for (std::size_t line = 0; line < lines; ++line)
            if (p_.sources[line]->Priority())
                p_.Detector(line).DroppedSoFar(nowMs, p_.sources[line]->Overflows());
        p_.detector.JournalFault(nowMs, static_cast<int>(p_.journal.Fault()));
    }

    Program& p_;
    std::int32_t anchorMs_ = 0;
    std::uint32_t anchorTick_;
    bool anchored_ = true;
    std::uint32_t busyTurns_ = 0;
};

// Takes every delivery a stopped source still holds; true when the memory ran out meanwhile.
bool TakeWhatArrived(Program& p, CaptureSteps& steps, std::size_t line, CaptureWatch& watch) {
    DmxSource& source = *p.sources[line];
    for (Delivery d = source.Take(); d == Delivery::Frame || d == Delivery::Change;
         d = source.Take()) {
        const Receipt receipt = steps.Take(line, source, d);
        if (receipt == Receipt::MemoryFull) return true;
        if (receipt == Receipt::Taken || receipt == Receipt::Dropped)
            LineHeard(line, source, d, watch);
    }
    return false;
}

}  // namespace

void RunCapture(Program& p, CaptureSteps& steps, bool feedsFrames, bool full) {
    CaptureWatch watch(p, feedsFrames ? CaptureWatch::Line::Frames : CaptureWatch::Line::Changes);
    CaptureWait wait;
    bool stop = full;
    bool memoryFull = full;
    DetectorTurns detectorTurns(p);
    if (p.captureHook != nullptr) p.captureHook->Started(p);
    while (!stop) {
        const Event event = p.gui.PollEvent();
        bool delivered = false;
        for (std::size_t line = 0; line < p.sources.size(); ++line) {
            DmxSource* source = p.sources[line];
            const Delivery delivery = source->Take();
            if (delivery == Delivery::Nothing) continue;
            if (delivery == Delivery::Gone) {
                LineGone(p, line, detectorTurns.NowMs(), watch);
                continue;  // the turn waits all the same: nothing more will come from it
            }
            delivered = true;
            const Receipt receipt = steps.Take(line, *source, delivery);
            if (receipt == Receipt::Taken || receipt == Receipt::Dropped)
                LineHeard(line, *source, delivery, watch);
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
            stop = p.captureHook->EndsCapture() || stop;
        }
        detectorTurns.Turn(delivered);
        const int longestWait = watch.Refresh();
        if (!stop)
            wait.AfterTurn(p.gui, p.sources, event.kind != EventKind::None || delivered,
                           longestWait);
    }
    // What the lines' threads took in before the stop is the capture's too.
    for (std::size_t line = 0; line < p.sources.size(); ++line)
        if (p.sources[line]->Stop() && !memoryFull)
            memoryFull = TakeWhatArrived(p, steps, line, watch);
    detectorTurns.Finish();
    watch.Stop();
    // A capture leaves its full chunks packed: the last one given to the worker is waited for
    // here, a few milliseconds at most, rather than held plain until the next recording.
    p.FrameLog.FinishPacking();
    if (p.captureHook != nullptr) p.captureHook->Ended(p);
    p.gui.SetText(kModeLabel, "");
    if (memoryFull) ShowMemoryFull(p);
}

}  // namespace tavrel
