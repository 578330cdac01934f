// What S costs the real program on screen: the tavrel binary on one simulated widget at the
// line's pace (44 frames/s), its window on an Xvfb of the bench's own, started connected and put
// into S with the S key (or into R on channel 1, --mode r). Prints its main thread's wake-ups a
// second (voluntary context switches: each is a sleep the thread was woken from), the main thread's
// and the whole program's processor share, each thread's, and the X server's meanwhile. Given
// --against OTHER (another build of the program, the one before a change), runs the two in turn,
// run by run, and prints their ratio. Prints a table (and, with --json FILE, the figures); not a
// test.
//
//   screen_bench [--mode s|r] [--seconds N] [--runs N] [--program TAVREL] [--against OTHER]
//                [--json FILE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/figures.h"
#include "bench/screen/program_run.h"

namespace tavrel::bench {
namespace {

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Listed(const std::vector<double>& values, const char* format) {
    std::string text;
    char one[32];
    for (double v : values) {
        std::snprintf(one, sizeof one, format, v);
        text += (text.empty() ? "" : " ") + std::string(one);
    }
    return text;
}

// The tavrel binary built beside this program.
std::string BuiltProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? "tavrel" : (self.parent_path() / "tavrel").string();
}

struct Runs {
    std::vector<double> wakeUps, preempted, share, mainShare, xServer;
    void Add(const ProgramRun& r) {
        wakeUps.push_back(r.mainWakeUps);
        preempted.push_back(r.mainPreempted);
        share.push_back(100 * r.share);
        mainShare.push_back(100 * r.mainShare);
        xServer.push_back(100 * r.xServer);
    }
};

void PrintRun(const char* who, int run, const ProgramRun& r) {
    std::printf(
        "%-8s run %d: main thread %6.1f wake-ups/s (%5.1f preempted), %6.3f %% of a core"
        "; program %6.3f %%; Xvfb %6.3f %%\n   threads:",
        who, run, r.mainWakeUps, r.mainPreempted, 100 * r.mainShare, 100 * r.share,
        100 * r.xServer);
    for (const ThreadRun& t : r.threads) std::printf(" %s %.3f %%", t.name.c_str(), 100 * t.share);
    std::printf("\n");
}

void AddFigures(FigureSet& figures, const std::string& of, const Runs& runs,
                const std::string& target, const std::string& over) {
    const std::string median = "median of " + std::to_string(runs.share.size()) + ": ";
    figures.Add(of + ": main thread wake-ups", Median(runs.wakeUps), "/s",
                target + over + "; " + median + Listed(runs.wakeUps, "%.1f"));
    figures.Add(of + ": main thread preempted", Median(runs.preempted), "/s",
                median + Listed(runs.preempted, "%.1f"));
    figures.Add(of + ": CPU of the main thread", Median(runs.mainShare), "% of a core",
                median + Listed(runs.mainShare, "%.3f"));
    figures.Add(of + ": CPU of the program", Median(runs.share), "% of a core",
                "every thread" + over + "; " + median + Listed(runs.share, "%.3f"));
    figures.Add(of + ": CPU of Xvfb drawing it", Median(runs.xServer), "% of a core",
                "not in the program's share; " + median + Listed(runs.xServer, "%.3f"));
}

int Run(int argc, char** argv) {
    FigureSet figures("screen_bench");
    double seconds = 10;
    int count = 1;
    std::string mode = "s";
    std::string program = BuiltProgram(), against;
    bool usage = !figures.TakeJsonOption(argc, argv);
    for (int i = 1; i < argc && !usage; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        if (arg == "--mode" && value)
            mode = argv[++i];
        else if (arg == "--seconds" && value)
            seconds = std::atof(argv[++i]);
        else if (arg == "--runs" && value)
            count = std::atoi(argv[++i]);
        else if (arg == "--program" && value)
            program = argv[++i];
        else if (arg == "--against" && value)
            against = argv[++i];
        else
            usage = true;
    }
    if (usage || seconds <= 0 || count <= 0 || (mode != "s" && mode != "r")) {
        std::fprintf(stderr,
                     "usage: screen_bench [--mode s|r] [--seconds N] [--runs N] [--program TAVREL] "
                     "[--against OTHER] [--json FILE]\n");
        return 2;
    }
    for (const std::string& p : {program, against}) {
        const std::string skip = p.empty() ? "" : ProgramRunSkipReason(p);
        if (skip.empty()) continue;
        std::printf("screen_bench: skipped: %s\n", skip.c_str());
        return figures.Write() ? 0 : 1;
    }
    ProgramRunner runner;
    runner.Start();
    Runs ours, theirs;
    std::vector<double> ratios;
    // In turn, run by run: what else the machine does meanwhile weighs on both alike.
    for (int run = 1; run <= count; ++run) {
        const ProgramRun r = runner.Capture(program, mode[0], seconds);
        PrintRun("program", run, r);
        ours.Add(r);
        if (against.empty()) continue;
        const ProgramRun o = runner.Capture(against, mode[0], seconds);
        PrintRun("against", run, o);
        theirs.Add(o);
        ratios.push_back(o.share > 0 ? r.share / o.share : 0);
    }
    char over[48];
    std::snprintf(over, sizeof over, ", over %.0f s a run", seconds);
    // S's main thread should wake at the repaints' pace; R has the bank to show besides.
    const std::string of =
        (mode == "s" ? "S" : "R") + std::string(" at 44 frames/s on one simulated widget, ");
    const std::string target = mode == "s" ? "target <= 15" : "-";
    AddFigures(figures, of + "the real program", ours, target, over);
    if (!against.empty()) {
        AddFigures(figures, of + "the program against", theirs, "-", over);
        figures.Add(of + "the real program's CPU against the other's", Median(ratios), "ratio",
                    "run by run: " + Listed(ratios, "%.2f"));
        std::printf("program against the other, CPU: %.2f (run by run: %s)\n", Median(ratios),
                    Listed(ratios, "%.2f").c_str());
    }
    std::printf(
        "median main thread wake-ups: %.1f /s (goal in S <= 15); program %.3f %% of a core\n",
        Median(ours.wakeUps), Median(ours.share));
    return figures.Write() ? 0 : 1;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    return tavrel::bench::RunCatching(tavrel::bench::Run, argc, argv);
}
