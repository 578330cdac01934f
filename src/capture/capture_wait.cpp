// The wait of a capture turn that found nothing to do, so that an idle capture costs almost no
// processor time while every event and message is still taken as soon as it arrives.
#include <algorithm>

#include "capture/capture.h"
#include "interface/driver.h"

namespace tavrel {

namespace {
// With a readiness descriptor the wait ends as soon as bytes arrive; the bound only keeps a
// device that vanished without a word from holding the loop.
constexpr int kReadyWaitMs = 50;
// Without one (the vendor's library) the queue must be looked at again soon.
constexpr int kPollWaitMs = 1;
// Part of a message waits: the descriptor stays readable, so sleep briefly instead of spinning.
constexpr int kPartialWaitMs = 1;
// The queue cannot be read at all (device gone): nothing can arrive, only GUI events matter.
constexpr int kFailedQueueWaitMs = 50;
}  // namespace

void CaptureWait::AfterTurn(Gui& gui, const Connection& c, bool busy, int longestMs) {
    if (busy) {
        lastQueued_ = -2;
        return;
    }
    const int longest = std::max(longestMs, 1);  // never a busy turn
    if (c.ola.active) {
        // Messages made from a frame already taken wait in memory; frames wake the descriptor.
        if (!OlaPending(c)) gui.WaitForActivity(OlaDescriptor(c), std::min(kReadyWaitMs, longest));
        return;
    }
    const std::int32_t queued = QueueLength(c.driver, c.activeHandle);
    const bool moved = queued != lastQueued_;
    lastQueued_ = queued;
    if (queued > 0) {
        // Bytes wait but gave no message. If the last turn consumed some of them, go on at
        // once; if nothing moved, the rest of the message has yet to arrive.
        if (!moved) gui.WaitForActivity(-1, std::min(kPartialWaitMs, longest));
        return;
    }
    if (queued < 0) {
        gui.WaitForActivity(-1, std::min(kFailedQueueWaitMs, longest));
        return;
    }
    const int fd = ReadinessFd(c.driver, c.activeHandle);
    gui.WaitForActivity(fd, std::min(fd >= 0 ? kReadyWaitMs : kPollWaitMs, longest));
}

}  // namespace tavrel
