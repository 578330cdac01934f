// Figures of S on an OLA universe, against olads of the bench's own in a private network
// namespace: frames recorded against frames sent at 44 frames/s while a desk sends 1, 4 and 16
// universes, through OLA's streaming client and over sACN from a second olad; and the program's
// processor share in S against ola_recorder's on the same universe. Prints a table (and, with
// --json FILE, the figures as JSON); not a test.
//
// ola_bench [--seconds N] [--json FILE]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_commands.h"
#include "app/program.h"
#include "app/startup.h"
#include "bench/capture/bench_gui.h"
#include "bench/common/figures.h"
#include "tests/ola/test_olad.h"

namespace tavrel::bench {
namespace {

constexpr double kFramesPerSecond = 44;
constexpr std::uint16_t kTavrelPort = 9010;  // the olad Tavrel listens to
constexpr std::uint16_t kDeskPort = 9011;    // the olad that sends sACN

double CpuSeconds(const rusage& u) {
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

double SelfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// A desk in a process of its own, so that its work is not counted as the program's: frames of
// `universes` universes at 44 frames/s into the olad on `port`, each numbered in channels 1 and
// 2, until it is ended.
pid_t StartDesk(std::uint16_t port, int universes) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    test::TestSender desk(port);
    std::vector<std::uint8_t> levels(512, 0);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / kFramesPerSecond));
    auto next = Clock::now();
    for (std::uint32_t n = 0;; ++n) {
        levels[0] = static_cast<std::uint8_t>(n >> 8);
        levels[1] = static_cast<std::uint8_t>(n);
        for (std::size_t i = 2; i < levels.size(); ++i)
            levels[i] = static_cast<std::uint8_t>(n + i);
        for (int u = 1; u <= universes; ++u) desk.Send(static_cast<std::uint32_t>(u), levels);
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
    double cpuShare = 0;
};

// S on universe 1 of the olad on kTavrelPort for `seconds`: frames recorded against the
// numbers the desk gave them, and the program's processor share meanwhile.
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
    const double cpu0 = SelfCpuSeconds();
    const auto start = Clock::now();
    gui.Arm(
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
        kCmdRawRecording);
    CommandRawRecording(p);
    Loss loss;
    loss.cpuShare =
        (SelfCpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - start).count();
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

// Processor seconds that process `pid` has used so far, in the kernel's clock ticks.
double ProcessCpuSeconds(pid_t pid) {
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr) return 0;
    char text[1024] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[got] = '\0';
    // After the command's name in parentheses: state, then fields 4 to 13, then utime, stime.
    const char* rest = std::strrchr(text, ')');
    unsigned long user = 0, system = 0;
    if (rest == nullptr ||
        std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                    &system) != 2)
        return 0;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ola_recorder on universe 1 for `seconds`: its processor share once it has started, as the
// program's is measured from its connected state.
double RecorderShare(double seconds) {
    const std::string show = "/tmp/tavrel-ola-bench-" + std::to_string(getpid()) + ".show";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("ola_recorder", "ola_recorder", "-r", show.c_str(), "-u", "1", nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // its start-up
    const double cpu0 = ProcessCpuSeconds(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = ProcessCpuSeconds(pid) - cpu0;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    std::remove(show.c_str());
    return cpu / elapsed;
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: ola_bench [--seconds N] [--json FILE]\n");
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

    std::printf("%-44s %10s %10s %8s\n", "S on universe 1 at 44 frames/s", "delivered", "recorded",
                "lost");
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
            figures.Add("frames lost, " + name, static_cast<double>(loss.delivered - loss.recorded),
                        "frames",
                        std::to_string(loss.recorded) + " recorded of " +
                            std::to_string(loss.delivered) + " delivered in " +
                            std::to_string(static_cast<int>(seconds)) + " s; target 0");
        }
    }

    const pid_t desk = StartDesk(kTavrelPort, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double tavrel = RecordUniverse(seconds).cpuShare;
    const double recorder = RecorderShare(seconds);
    End(desk);
    std::printf(
        "\nProcessor share at 44 frames/s on one universe: Tavrel's S %.2f %%, "
        "ola_recorder %.2f %%, ratio %.2f (target at most 0.5)\n",
        tavrel * 100, recorder * 100, recorder > 0 ? tavrel / recorder : 0.0);
    figures.Add("processor, S on an OLA universe", tavrel * 100, "% of a core", "44 frames/s");
    figures.Add("processor, ola_recorder on the same universe", recorder * 100, "% of a core",
                "44 frames/s");
    figures.Add("processor, S against ola_recorder", recorder > 0 ? tavrel / recorder : 0, "ratio",
                "target at most 0.5");
    return figures.Write() ? 0 : 1;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    return tavrel::bench::RunCatching(tavrel::bench::Main, argc, argv);
}
