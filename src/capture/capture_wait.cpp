// The wait of a capture turn that found nothing to do, so that an idle capture costs almost no
// processor time while every event and delivery is still taken as soon as it arrives.
#include <algorithm>

#include "capture/capture.h"

namespace tavrel {

void CaptureWait::AfterTurn(Gui& gui, std::span<DmxSource* const> sources, bool busy,
                            int longestMs) {
    if (busy) return;
    int longest = std::max(longestMs, 1);  // never a busy turn, unless a source asks for one
    fds_.clear();
    for (DmxSource* source : sources) {
        const SourceWait wait = source->Wait();
        longest = std::min(longest, wait.longestMs);
        if (wait.fd >= 0) fds_.push_back(wait.fd);
    }
    if (longest <= 0) return;  // a source has more to give at once
    gui.WaitForActivity(fds_, longest);
}

}  // namespace tavrel
