// Figures of S on an OLA universe, against olads of the bench's own in a private network
// namespace: frames recorded against frames sent at 44 frames/s while a desk sends 1, 4 and 16
// universes, through OLA's streaming client and over sACN from a second olad; and the real
// program's processor share in S (the tavrel binary with its window, on an X server of its own)
// against ola_recorder's on the same universe, run in turn, pair by pair. Prints a table (and,
// with --json FILE, the figures as JSON); not a test.
//
// Then S on 64 universes at once against ola_recorder recording the same 64 into one show file.
//
// ola_bench [--seconds N] [--pairs N] [--program TAVREL] [--only loss|real|many] [--json FILE]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_commands.h"
#include "app/program.h"
#include "app/startup.h"
#include "bench/capture/bench_gui.h"
#include "bench/common/figures.h"
#include "bench/ola/many_universes.h"
#include "bench/ola/side_by_side.h"
#include "tests/ola/test_olad.h"

namespace tavrel::bench {
namespace {

constexpr double kFramesPerSecond = 44;
constexpr std::uint16_t kTavrelPort = 9010;  // the olad Tavrel listens to
constexpr std::uint16_t kDeskPort = 9011;    // the olad that sends sACN

// A desk in a process of its own, so that its work is not counted as the program's: frames of
// `universes` universes at 44 frames/s into the olad on `port`, each numbered in channels 1 and
// 2 and naming its universe in channel 3, until it is ended.
pid_t StartDesk(std::uint16_t port, int universes) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with the bench, whatever ends it
    test::TestSender desk(port);
    std::vector<std::uint8_t> levels(512, 0);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / kFramesPerSecond));
    auto next = Clock::now();
    for (std::uint32_t n = 0;; ++n) {
        levels[0] = static_cast<std::uint8_t>(n >> 8);
        levels[1] = static_cast<std::uint8_t>(n);
        for (std::size_t i = 3; i < levels.size(); ++i)
            levels[i] = static_cast<std::uint8_t>(n + i);
        for (int u = 1; u <= universes; ++u) {
            levels[2] = static_cast<std::uint8_t>(u);
            desk.Send(static_cast<std::uint32_t>(u), levels);
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
}

void End(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Loss {
    std::int64_t recorded = 0;
    std::int64_t delivered = 0;  // from the first frame's number to the last's
};

// S on universe 1 of the olad on kTavrelPort for `seconds`: frames recorded against the
// numbers the desk gave them.
Loss RecordUniverse(double seconds) {
    NullGui null;
    StopAfter gui(null);
    SteadyTickCounter ticks;
    Program p(gui, ticks);
    InitialiseState(p);
    ListOlaUniverses(p);
    std::int32_t index = 0;  // no widget: OLA's universes come first
    while (OlaUniverseAt(p, index) != nullptr && OlaUniverseAt(p, index)->id != 1) ++index;
    SelectInterface(p, index);
    if (ConnectSelected(p) != SelectionOutcome::Done) throw std::runtime_error("no universe 1");
    const auto start = Clock::now();
    gui.Arm(
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
        kCmdRawRecording);
    CommandRawRecording(p);
    Loss loss;
    loss.recorded = p.FrameLog.SnapshotCount();
    if (loss.recorded > 0) {
        auto number = [&](std::size_t i) {
            const FrameSnapshot& r = p.FrameLog.At(i);
            return (r.levels[1] << 8) | r.levels[2];
        };
        // The numbers wrap at 65536 frames, 25 minutes at 44 frames/s: far beyond a run.
        loss.delivered =
            ((number(static_cast<std::size_t>(loss.recorded - 1)) - number(0)) & 0xFFFF) + 1;
    }
    DisconnectSelected(p);
    return loss;
}

// The tavrel binary built beside this program.
std::string ProgramBeside(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) self = argv0;
    return (self.parent_path() / "tavrel").string();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Listed(const std::vector<double>& v, const char* format) {
    std::string text;
    char number[32];
    for (const double x : v) {
        std::snprintf(number, sizeof number, format, x);
        text += (text.empty() ? "" : " ") + std::string(number);
    }
    return text;
}

// The shares of each pair: the real program's, ola_recorder's, their ratio and the X server's.
struct Pairs {
    std::vector<double> tavrel, recorder, ratio, xServer;  // % of a core, and ratios
    std::vector<double> wakes;                             // tavrel's main thread, a second

    void Add(int pair, const RunShare& a, const RunShare& b) {
        tavrel.push_back(a.share * 100);
        recorder.push_back(b.share * 100);
        ratio.push_back(b.share > 0 ? a.share / b.share : 0);
        xServer.push_back(a.xServer * 100);
        wakes.push_back(a.mainWakes);
        std::string threads;
        for (const ThreadShare& t : a.threads) {
            char part[64];
            std::snprintf(part, sizeof part, "%s%s %.3f", threads.empty() ? "" : ", ",
                          t.name.c_str(), t.share * 100);
            threads += part;
        }
        std::printf("%-5d %9.3f %9.3f %7.2f %7.3f %6.1f  %s\n", pair, tavrel.back(),
                    recorder.back(), ratio.back(), xServer.back(), wakes.back(), threads.c_str());
        std::fflush(stdout);
    }

    void Report(FigureSet& figures, double seconds) const {
        const std::string runs = std::to_string(ratio.size());
        const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
        std::printf("ratio tavrel / ola_recorder: median %.2f, range %.2f to %.2f over %s pairs\n",
                    Median(ratio), *low, *high, runs.c_str());
        figures.Add(
            "processor, the real program in S on an OLA universe", Median(tavrel), "% of a core",
            "tavrel binary, Qt on Xvfb, journaled; " + std::to_string(static_cast<int>(seconds)) +
                " s a run after 1 s of S, median of " + runs + ": " + Listed(tavrel, "%.3f"));
        figures.Add("processor, ola_recorder on the same universe, in turn", Median(recorder),
                    "% of a core", "median of " + runs + ": " + Listed(recorder, "%.3f"));
        figures.Add("processor, the real program against ola_recorder", Median(ratio), "ratio",
                    "target <= 1.0; pair by pair: " + Listed(ratio, "%.2f"));
        figures.Add("wake-ups of the real program's main thread in S", Median(wakes), "per second",
                    "scheduler's run count of its first thread; median of " + runs + ": " +
                        Listed(wakes, "%.1f"));
        figures.Add("processor, Xvfb drawing the real program's window in S", Median(xServer),
                    "% of a core", "not in the program's share; median of " + runs);
    }
};

// The real program in S on universe 1, then ola_recorder on it, `pairs` times, each measured
// over `seconds`: the shares pair by pair, and their medians and ranges as figures.
void CompareWithRecorder(FigureSet& figures, const std::string& program, double seconds,
                         int pairs) {
    const std::string skip = SideBySideSkipReason(program);
    if (!skip.empty()) {
        std::printf("\nThe real program against ola_recorder: skipped: %s\n", skip.c_str());
        return;
    }
    SideBySide side(program, "127.0.0.1:" + std::to_string(kTavrelPort), 1);
    side.Start();
    std::printf(
        "\nProcessor share at 44 frames/s on universe 1, %.0f s each, in turn (%% of a "
        "core, per-thread run times; main thread's wake-ups a second)\n%-5s %9s %9s %7s %7s "
        "%6s  %s\n",
        seconds, "pair", "tavrel", "recorder", "ratio", "Xvfb", "wakes", "tavrel's threads");
    Pairs shares;
    for (int i = 1; i <= pairs; ++i) {
        const RunShare a = side.Tavrel(seconds);
        shares.Add(i, a, side.Recorder(seconds));
    }
    shares.Report(figures, seconds);
}

// The real program with its window in S on every universe of `list` ("1,2,..."), connected by
// --connect, then ola_recorder on them into one show file, `pairs` times.
void RealOnMany(FigureSet& figures, const std::string& program, const std::string& list,
                double seconds, int pairs) {
    const std::string skip = SideBySideSkipReason(program);
    if (!skip.empty()) {
        std::printf("The real program on them: skipped: %s\n", skip.c_str());
        return;
    }
    std::string ids;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        ids += (ids.empty() ? "ola:" : ",ola:") + list.substr(at, comma - at);
        at = comma + 1;
    }
    SideBySide side(program, "127.0.0.1:" + std::to_string(kTavrelPort), 1);
    side.ConnectAtStart(ids);
    side.Start();
    std::printf("The real program with its window on them, in turn\n%-5s %9s %9s %7s %6s\n", "pair",
                "tavrel", "recorder", "ratio", "wakes");
    std::vector<double> ratios;
    for (int i = 1; i <= pairs; ++i) {
        const RunShare a = side.Tavrel(seconds);
        const RunShare b = side.Recorder(seconds, list);
        ratios.push_back(b.share > 0 ? a.share / b.share : 0);
        std::printf("%-5d %9.3f %9.3f %7.2f %6.1f\n", i, a.share * 100, b.share * 100,
                    ratios.back(), a.mainWakes);
        std::fflush(stdout);
    }
    figures.Add("processor, the real program in S on 64 universes against ola_recorder",
                Median(ratios), "ratio",
                std::to_string(static_cast<int>(seconds)) +
                    " s a run, tavrel binary on Xvfb, --connect of every universe; target <= "
                    "0.5; pair by pair: " +
                    Listed(ratios, "%.2f"));
}

// S on kManyUniverses universes at once, without a window, then ola_recorder on the same
// universes, `pairs` times: frames lost, and the processor shares.
constexpr int kManyUniverses = 64;
void CompareManyWithRecorder(FigureSet& figures, const std::string& program, double seconds,
                             int pairs) {
    const pid_t desk = StartDesk(kTavrelPort, kManyUniverses);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string list;
    std::vector<std::uint32_t> numbers;
    for (int u = 1; u <= kManyUniverses; ++u) {
        list += (u > 1 ? "," : "") + std::to_string(u);
        numbers.push_back(static_cast<std::uint32_t>(u));
    }
    // olad lists a universe only while something is patched to it or registered for it: the
    // program connects them from the list.
    const test::UniverseKeeper listed(kTavrelPort, numbers);
    SideBySide recorder("", "127.0.0.1:" + std::to_string(kTavrelPort), 1);
    std::printf(
        "\n%d universes at 44 frames/s, %.0f s each, in turn\n%-5s %10s %10s %6s %9s "
        "%9s %7s %7s\n",
        kManyUniverses, seconds, "pair", "delivered", "recorded", "lost", "tavrel", "recorder",
        "ratio", "waits/s");
    std::vector<double> ratios, lost, tavrel, waits;
    for (int i = 1; i <= pairs; ++i) {
        const ManyRun run = RecordUniverses(kTavrelPort, kManyUniverses, seconds);
        const RunShare other = recorder.Recorder(seconds, list);
        ratios.push_back(other.share > 0 ? run.share / other.share : 0);
        lost.push_back(static_cast<double>(run.delivered - run.recorded));
        tavrel.push_back(run.share * 100);
        waits.push_back(run.waitsPerSecond);
        std::printf("%-5d %10lld %10lld %6lld %9.3f %9.3f %7.2f %7.1f\n", i,
                    static_cast<long long>(run.delivered), static_cast<long long>(run.recorded),
                    static_cast<long long>(run.delivered - run.recorded), run.share * 100,
                    other.share * 100, ratios.back(), run.waitsPerSecond);
        std::fflush(stdout);
    }
    RealOnMany(figures, program, list, seconds, pairs);
    End(desk);
    const std::string how = std::to_string(kManyUniverses) + " universes, " +
                            std::to_string(static_cast<int>(seconds)) + " s a run, " +
                            std::to_string(pairs) + " runs; ";
    figures.Add("frames lost, S on 64 universes at once",
                *std::max_element(lost.begin(), lost.end()), "frames",
                how + "the most of any run; target 0");
    figures.Add("processor, S on 64 universes without a window", Median(tavrel), "% of a core",
                how + "the whole process, median: " + Listed(tavrel, "%.3f"));
    figures.Add("processor, S on 64 universes against ola_recorder on them", Median(ratios),
                "ratio", how + "target <= 0.5; run by run: " + Listed(ratios, "%.2f"));
    figures.Add("waits of the capture loop, S on 64 universes", Median(waits), "per second",
                how + "median: " + Listed(waits, "%.1f"));
}

void Patch(std::uint16_t port, bool input, int universes) {
    for (int u = 1; u <= universes; ++u) {
        if (!test::PatchPort(port, 1, static_cast<std::uint32_t>(u - 1), input,
                             static_cast<std::uint32_t>(u)))
            throw std::runtime_error("cannot patch port " + std::to_string(u - 1));
    }
}

int Main(int argc, char** argv) {
    FigureSet figures("ola_bench");
    if (!figures.TakeJsonOption(argc, argv)) return 2;
    double seconds = 30;
    int pairs = 5;
    std::string program;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) {
            pairs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            program = argv[++i];
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: ola_bench [--seconds N] [--pairs N] [--program TAVREL] "
                         "[--only loss|real|many] [--json FILE]\n");
            return 2;
        }
    }
    test::EnterPrivateNetwork();
    if (!test::OlaSkipReason().empty()) {
        std::printf("ola_bench: skipped: %s\n", test::OlaSkipReason().c_str());
        return 0;
    }
    constexpr int kMostUniverses = 16;
    test::TestOlad tavrelOlad({kTavrelPort, true, kMostUniverses});
    test::TestOlad deskOlad({kDeskPort, true, kMostUniverses});
    if (!tavrelOlad.Start() || !deskOlad.Start()) {
        std::fprintf(stderr, "ola_bench: olad did not start:\n%s%s\n", tavrelOlad.Log().c_str(),
                     deskOlad.Log().c_str());
        return 1;
    }
    // Both olads: E1.31 ports 0 to 15 patched to universes 1 to 16, in on Tavrel's, out on the
    // desk's.
    Patch(kTavrelPort, true, kMostUniverses);
    Patch(kDeskPort, false, kMostUniverses);

    if (only.empty() || only == "loss") {
        std::printf("%-44s %10s %10s %8s\n", "S on universe 1 at 44 frames/s", "delivered",
                    "recorded", "lost");
        for (const bool sacn : {false, true}) {
            for (const int universes : {1, 4, 16}) {
                const pid_t desk = StartDesk(sacn ? kDeskPort : kTavrelPort, universes);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the desk's set-up
                const Loss loss = RecordUniverse(seconds);
                End(desk);
                const std::string name =
                    std::string(sacn ? "sACN from a second olad" : "streaming client") + ", " +
                    std::to_string(universes) + " universe" + (universes > 1 ? "s" : "");
                std::printf("%-44s %10lld %10lld %8lld\n", name.c_str(),
                            static_cast<long long>(loss.delivered),
                            static_cast<long long>(loss.recorded),
                            static_cast<long long>(loss.delivered - loss.recorded));
                figures.Add("frames lost, " + name,
                            static_cast<double>(loss.delivered - loss.recorded), "frames",
                            std::to_string(loss.recorded) + " recorded of " +
                                std::to_string(loss.delivered) + " delivered in " +
                                std::to_string(static_cast<int>(seconds)) + " s; target 0");
            }
        }
    }
    if (only.empty() || only == "real") {
        const pid_t desk = StartDesk(kTavrelPort, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CompareWithRecorder(figures, program.empty() ? ProgramBeside(argv[0]) : program, seconds,
                            pairs);
        End(desk);
    }
    if (only.empty() || only == "many")
        CompareManyWithRecorder(figures, program.empty() ? ProgramBeside(argv[0]) : program,
                                seconds, pairs);
    return figures.Write() ? 0 : 1;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    return tavrel::bench::RunCatching(tavrel::bench::Main, argc, argv);
}
