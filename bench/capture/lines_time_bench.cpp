// How far apart two lines stamp the same frame: two simulated widgets started together at 44
// frames/s send the same light show frame for frame, both connected as lines 1 and 2 and read
// by their reader threads during S; each frame's record on line 2 is set against the record
// of the same frame on line 1. Prints the difference of their times at the median, the 99th
// percentile and the most (and, with --json FILE, the figures); not a test.
//
//   lines_time_bench [--seconds N] [--json FILE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/capture_commands.h"
#include "app/interface_commands.h"
#include "app/program.h"
#include "app/startup.h"
#include "bench/capture/bench_gui.h"
#include "bench/common/figures.h"
#include "interface/interface_table.h"
#include "tests/support/sim.h"

namespace tavrel::bench {
namespace {

struct Spread {
    std::size_t paired = 0;
    std::size_t unpaired = 0;  // records of one line whose frame the other did not give there
    double p50 = 0, p99 = 0, most = 0;
};

double At(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const auto i = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[i];
}

// Record k of each line is frame k of the show: the same levels, stamped on each line's own.
Spread Compare(const FrameLog& first, const FrameLog& second) {
    Spread s;
    std::vector<double> apart;
    const std::size_t n = std::min(first.Size(), second.Size());
    for (std::size_t k = 0; k < n; ++k) {
        const FrameSnapshot a = first.At(k), b = second.At(k);
        if (a.slotCount != b.slotCount ||
            !std::equal(a.levels.begin(), a.levels.begin() + a.slotCount, b.levels.begin())) {
            ++s.unpaired;
            continue;
        }
        apart.push_back(std::abs(static_cast<double>(a.timeMs) - b.timeMs));
    }
    s.unpaired += std::max(first.Size(), second.Size()) - n;
    std::sort(apart.begin(), apart.end());
    s.paired = apart.size();
    s.p50 = At(apart, 0.5);
    s.p99 = At(apart, 0.99);
    s.most = apart.empty() ? 0 : apart.back();
    return s;
}

Spread Run(double seconds) {
    NullGui base;
    StopAfter gui(base);
    SteadyTickCounter ticks;
    Program p(gui, ticks);
    InitialiseState(p);
    p.driver.path = test::kSimPath;
    p.readOnThread = true;  // as the program reads its widgets
    if (LoadDriver(p.driver) != 1) throw std::runtime_error("cannot bind the simulator");
    ListInterfaces(p);
    for (std::int32_t entry : {0, 1}) {
        CommandSelectInterface(p, entry);
        CommandConnect(p);
    }
    if (ConnectedLines(p).size() != 2) throw std::runtime_error("cannot connect both widgets");
    gui.Arm(Clock::now() +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
            kCmdRawRecording);
    CommandRawRecording(p);
    if (p.lines.Count() != 2) throw std::runtime_error("S did not record two lines");
    const Spread s = Compare(p.lines.Log(0), p.lines.Log(1));
    UnloadDriver(p.driver);
    return s;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    using namespace tavrel::bench;
    FigureSet figures("lines_time_bench");
    double seconds = 20;
    bool usage = !figures.TakeJsonOption(argc, argv);
    for (int i = 1; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            usage = true;
    }
    if (usage || seconds <= 0) {
        std::fprintf(stderr, "usage: lines_time_bench [--seconds N] [--json FILE]\n");
        return 2;
    }
    // Both widgets start the show from its first frame whenever S purges them: frame k of one
    // is frame k of the other, queued within microseconds of it.
    setenv("TAVREL_SIM_START_DELAYS", "TAV00001=0,TAV00002=0", 0);  // or a delay given to see it
    setenv("TAVREL_SIM_PACING", "realtime", 1);
    try {
        const Spread s = Run(seconds);
        const std::string detail = std::to_string(s.paired) + " frames paired, " +
                                   std::to_string(s.unpaired) + " not, over " +
                                   std::to_string(static_cast<int>(seconds)) + " s";
        figures.Add("two lines, one frame: times apart at the median", s.p50, "ms", detail);
        figures.Add("two lines, one frame: times apart at p99", s.p99, "ms",
                    "target <= 2 ms; " + detail);
        figures.Add("two lines, one frame: times apart at most", s.most, "ms", detail);
        std::printf("Two sim widgets at 44 frames/s, S with reader threads, %.0f s\n", seconds);
        std::printf("  frames paired          %zu (%zu not)\n", s.paired, s.unpaired);
        std::printf("  times apart, median    %.0f ms\n", s.p50);
        std::printf("  times apart, p99       %.0f ms (target <= 2 ms)\n", s.p99);
        std::printf("  times apart, most      %.0f ms\n", s.most);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lines_time_bench: %s\n", e.what());
        return 1;
    }
    return figures.Write() ? 0 : 1;
}
