// Two lines of one recording set side by side: the channels whose levels differ more than a lag
// explains, the frames of either line that the other never showed, and how far the second
// line's changes come after the first's. One walk over both logs in time order, so an hour of
// recording costs what reading it costs.
//
// What "matched" means: a change is a carried level of a channel that differs from the level
// the line carried before for it. A change of one line is matched by the oldest unmatched change
// of the other line on the same channel to the same level no more than kCompareWindowMs apart;
// the lag is the second line's time minus the first's (negative when the second leads). Changes
// of the waiting line skipped over by a match are levels the other passed over. Frames are
// matched by their whole content (status, slot count and carried slots), each to the other
// line's frame within the window whose lag is nearest the last match's. A frame is said to have
// no counterpart only where the other line was recording from its time to kCompareWindowMs
// after.
// A channel differs where one line takes a level (a change, or its first level) that the other
// does not carry from kCompareWindowMs before to kCompareWindowMs after, so that a lag is no
// difference and neither is a level passed over; such levels until the lines next agree on the
// channel are one spell of difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/frame_log.h"

namespace tavrel {

inline constexpr std::int32_t kCompareWindowMs = 200;
// The frames without counterpart listed one by one; the rest are only counted.
inline constexpr std::size_t kCompareListedFrames = 10000;

struct ChannelDifference {
    int channel = 0;
    std::uint64_t times = 0;   // spells of difference longer than the window
    int most = 0;              // the greatest gap between the two levels in them
    std::int32_t firstMs = 0;  // where the first spell began
};

struct UnmatchedFrame {
    int line = 0;  // 0 the first line given, 1 the second
    std::int32_t timeMs = 0;
};

struct LineComparison {
    std::vector<ChannelDifference> channels;  // by channel
    std::uint64_t unmatched[2] = {0, 0};      // frames without counterpart, by line
    std::vector<UnmatchedFrame> frames;       // the first kCompareListedFrames, in time order
    std::uint64_t changes[2] = {0, 0};
    std::uint64_t matched = 0;
    std::int32_t medianLagMs = 0;  // meaningful once matched > 0
    std::int32_t maxLagMs = 0;     // the lag farthest from zero on the median's side
};

LineComparison CompareLines(const FrameLog& first, const FrameLog& second);

// One line of it, with the lines named as the screen counts them (from 1):
// "Ligne 2 suit la ligne 1 de 23 ms (max 47) · canal 12 diffère 3 fois".
std::string ComparisonSummary(const LineComparison& c, std::size_t firstLine,
                              std::size_t secondLine);

}  // namespace tavrel
