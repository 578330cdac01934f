// S on many OLA universes at once, in this process without a window: every universe of an olad
// connected as a source of its own and recorded (each as a line of its own where the capture
// records lines), frames counted against those the desk numbered,
// and this process's processor time and the capture loop's waits over the run.
#pragma once

#include <cstdint>

namespace tavrel::bench {

struct ManyRun {
    std::int64_t recorded = 0;
    std::int64_t delivered = 0;  // each universe's from its first frame's number to its last's
    double share = 0;            // of one core, the whole process
    double waitsPerSecond = 0;   // the capture loop's sleeps, so its wake-ups
};

// Universes 1 to `universes` of the olad on `port`, for `seconds`. Each frame the desk sends
// carries its number in channels 1 and 2 and its universe in channel 3.
ManyRun RecordUniverses(std::uint16_t port, int universes, double seconds);

}  // namespace tavrel::bench
