// The generated DMX line of a simulated widget: frames from a source, paced by the clock or by the
// host's reads, turned into the messages of the mode the host set (every frame, or changes only).
#include <algorithm>
#include <cmath>
#include <deque>

#include "drivers/sim/line_encoder.h"
#include "drivers/sim/line_sources.h"
#include "drivers/sim/sim_control.h"
#include "drivers/sim/sim_device.h"

namespace tavrel::sim {

namespace {

// A real driver's receive buffer is bounded: past this many queued bytes the oldest frames go.
constexpr std::size_t kBacklogBytes = 64 * 1024;
constexpr std::uint64_t kBacklogFrames = kBacklogBytes / (5 + 1 + kDmxSlots) + 1;
// As fast as read: frames tried per pump when frames bring no change (changes-only mode).
constexpr int kFastTries = 16;

}  // namespace

class LineGenerator {
  public:
    int source = -1;
    std::string path;
    std::unique_ptr<FrameSource> frames;
    bool hasFrames = false;
    std::uint64_t nextFrame = 0;            // number of the source's next frame
    std::int64_t startNanos = 0;            // real-time clock origin
    std::uint64_t sinceStart = 0;           // frames generated or skipped since the origin
    std::uint8_t known[kDmxSlots] = {};     // levels last reported in changes-only mode
    std::deque<std::uint64_t> frameStarts;  // queue positions where generated frames begin

    void Build(const SimDevice& d) {
        if (source != d.source || path != d.sourceFile) nextFrame = 0;
        source = d.source;
        path = d.sourceFile;
        switch (d.source) {
            case TAVREL_SIM_SOURCE_LIGHT_SHOW:
                frames = MakeLightShow();
                break;
            case TAVREL_SIM_SOURCE_FILE:
                frames = MakeFileFrames(d.sourceFile);
                break;
            case TAVREL_SIM_SOURCE_FULL_FRAMES:
                frames = MakeFullFrames();
                break;
            default:
                frames.reset();
                break;
        }
        DmxFrame probe;
        hasFrames = frames != nullptr && frames->Frame(0, probe);
    }

    void Restart() {
        startNanos = MonotonicNanos();
        sinceStart = 0;
        frameStarts.clear();
    }

    // Generates the source's next frame and queues its messages.
    void QueueNext(SimDevice& d, bool remember) {
        DmxFrame frame;
        if (!frames->Frame(nextFrame++, frame)) return;
        if (remember) frameStarts.push_back(d.rx.BackPosition());
        std::size_t messages =
            d.mode == 1 ? AppendChangeMessages(frame, known, d.rx) : AppendDmxPacket(frame, d.rx);
        ++d.framesSent;
        d.messagesSent += messages;
    }

    std::uint64_t FramesDue(const SimDevice& d, std::int64_t now) const {
        if (now <= startNanos) return 0;
        return static_cast<std::uint64_t>(static_cast<double>(now - startNanos) * d.frameRate /
                                          1e9);
    }

    void PumpRealTime(SimDevice& d) {
        ForgetReadFrames(d);
        std::uint64_t due = FramesDue(d, MonotonicNanos());
        if (due <= sinceStart) return;
        // After a long silence only the newest frames that fit the backlog are generated.
        std::uint64_t pending = due - sinceStart;
        if (pending > kBacklogFrames) {
            std::uint64_t skipped = pending - kBacklogFrames;
            nextFrame += skipped;
            sinceStart += skipped;
            d.framesDropped += skipped;
        }
        for (; sinceStart < due; ++sinceStart) QueueNext(d, true);
        TrimBacklog(d);
    }

    void ForgetReadFrames(const SimDevice& d) {
        // The host has read past these frames' first bytes; the next frame start bounds each.
        while (frameStarts.size() > 1 && frameStarts[1] <= d.rx.FrontPosition())
            frameStarts.pop_front();
    }

    // Drops the oldest queued frames (and anything queued before them) beyond the backlog bound.
    void TrimBacklog(SimDevice& d) {
        while (d.rx.Size() > kBacklogBytes) {
            std::uint64_t front = d.rx.FrontPosition();
            while (!frameStarts.empty() && frameStarts.front() <= front) frameStarts.pop_front();
            if (frameStarts.empty()) return;
            d.rx.Pop(nullptr, static_cast<std::size_t>(frameStarts.front() - front));
            ++d.framesDropped;
        }
    }
};

void LineDeleter::operator()(LineGenerator* line) const {
    delete line;
}

void ConfigureLine(SimDevice& device) {
    if (!device.line) device.line.reset(new LineGenerator);
    device.line->Build(device);
    device.line->Restart();
}

void RestartLine(SimDevice& device) {
    if (!device.line) ConfigureLine(device);
    device.line->Restart();
    if (device.startDelayNanos >= 0) {
        device.line->nextFrame = 0;
        device.line->startNanos += device.startDelayNanos;
    }
}

void PumpLine(SimDevice& device) {
    LineGenerator* line = device.line.get();
    if (line == nullptr || !line->hasFrames) return;
    switch (device.pacing) {
        case TAVREL_SIM_PACING_REALTIME:
            line->PumpRealTime(device);
            break;
        case TAVREL_SIM_PACING_AS_FAST_AS_READ:
            for (int i = 0; i < kFastTries && device.rx.Empty(); ++i)
                line->QueueNext(device, false);
            break;
        default:
            break;
    }
}

void LineModeChanged(SimDevice& device) {
    if (device.unplugAfterNanos >= 0) device.unplugAt = MonotonicNanos() + device.unplugAfterNanos;
    // Changes-only mode reports every slot that differs from all zero first.
    if (device.mode == 1 && device.line)
        std::fill(std::begin(device.line->known), std::end(device.line->known), 0);
}

std::int64_t NanosUntilNextFrame(SimDevice& device) {
    LineGenerator* line = device.line.get();
    if (line == nullptr || !line->hasFrames) return -1;
    switch (device.pacing) {
        case TAVREL_SIM_PACING_AS_FAST_AS_READ:
            return 0;
        case TAVREL_SIM_PACING_REALTIME: {
            // Rounded up, so that the frame is due by FramesDue's count when the timer fires.
            double next =
                std::ceil(static_cast<double>(line->sinceStart + 1) * 1e9 / device.frameRate);
            std::int64_t due = line->startNanos + static_cast<std::int64_t>(next);
            return std::max<std::int64_t>(0, due - MonotonicNanos());
        }
        default:
            return -1;
    }
}

void DestroyLine(SimDevice& device) {
    device.line.reset();
}

}  // namespace tavrel::sim
