// Many OLA universes recorded at once by a program without a window.
#include "bench/ola/many_universes.h"

#include <sys/resource.h>

#include <map>
#include <stdexcept>
#include <string>

#include "app/capture_commands.h"
#include "app/program.h"
#include "app/startup.h"
#include "bench/capture/bench_gui.h"

namespace tavrel::bench {

namespace {

double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Per universe, the frames recorded and the numbers of its first and last.
void Count(const Program& p, ManyRun& run) {
    struct Seen {
        std::int64_t frames = 0;
        int first = 0;
        int last = 0;
    };
    std::map<int, Seen> seen;
    // Whether the universes were recorded as lines of their own or into one: every line.
    run.recorded = 0;
    for (std::size_t line = 0; line < p.lines.Count(); ++line) {
        const FrameLog& log = p.lines.Log(line);
        const std::int32_t count = log.SnapshotCount();
        run.recorded += count;
        for (std::int32_t i = 0; i < count; ++i) {
            const FrameSnapshot& r = log.At(static_cast<std::size_t>(i));
            const int number = (r.levels[1] << 8) | r.levels[2];
            Seen& s = seen[r.levels[3]];
            if (s.frames++ == 0) s.first = number;
            s.last = number;
        }
    }
    run.delivered = 0;
    // The numbers wrap at 65536 frames, 25 minutes at 44 frames/s: far beyond a run.
    for (const auto& [universe, s] : seen) run.delivered += ((s.last - s.first) & 0xFFFF) + 1;
}

}  // namespace

ManyRun RecordUniverses(std::uint16_t port, int universes, double seconds) {
    NullGui null;
    StopAfter gui(null);
    SteadyTickCounter ticks;
    Program p(gui, ticks);
    InitialiseState(p);
    p.ola.setting = OlaAddressesFrom(("127.0.0.1:" + std::to_string(port)).c_str());
    ListOlaUniverses(p);
    if (p.ola.clients.empty()) throw std::runtime_error("no OLA client");
    // Each universe connected as the interface window connects it: a line of its own.
    for (int u = 1; u <= universes; ++u) {
        p.selectedInterface = -1;
        for (std::size_t k = 0; k < p.ola.universes.size(); ++k)
            if (p.ola.universes[k].id == static_cast<std::uint32_t>(u))
                p.selectedInterface = std::max(p.interfaceCount, 0) + static_cast<std::int32_t>(k);
        if (ConnectSelected(p) != SelectionOutcome::Done)
            throw std::runtime_error("universe " + std::to_string(u) + " refused");
    }
    const auto start = Clock::now();
    gui.Arm(
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
        kCmdRawRecording);
    const double before = ProcessSeconds();
    CommandRawRecording(p);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    ManyRun run;
    run.share = (ProcessSeconds() - before) / elapsed;
    run.waitsPerSecond = static_cast<double>(gui.waits) / elapsed;
    Count(p, run);
    return run;
}

}  // namespace tavrel::bench
