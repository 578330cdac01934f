// Figures of the whole watch as the program runs it (W, the one capture loop, the moments
// written on their thread), in two parts. A week of the line on the simulated widget on a clock
// of its own, as fast as the machine goes: 44 frames a second of 24 channels, with a fault every
// week / --faults (a signal lost for three seconds or a one-frame flicker on channel 1, in
// turn); every fault must be caught as a moment of its own and each file must hold its whole
// span before and after, and the resident memory must stay within 10 MB of its value after the
// first minute. Then the processor share of S and of the watch on the light show at 44 frames a
// second in real time, in turn, and their difference (target: 0.05 point at most). Not a test.
//
// watch_week_bench [--days D] [--faults N] [--cpu-seconds S] [--cpu-runs N] [--folder DIR]
//                  [--json FILE]
// WATCH_BENCH_TRACE=1 in the environment prints the resident memory at each hour of the week,
// with the allocator's main heap (in use, free) and its blocks mapped apart (the chunks).
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/capture_commands.h"
#include "app/commands.h"
#include "app/program.h"
#include "app/startup.h"
#include "bench/common/figures.h"
#include "interface/framing.h"
#include "platform/forwarding_gui.h"
#include "recording/log_file.h"
#include "tests/support/sim.h"

namespace tavrel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using test::kSerial0;
using test::Sim;

constexpr std::int32_t kSpanMs = 30'000;  // before and after each moment
constexpr std::int32_t kLossMs = 3000;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident * sysconf(_SC_PAGESIZE)) / 1e6;
}

// The resident memory and where the allocator holds it: in use, free in its heaps, mapped.
void TraceHour(std::int64_t hour) {
    const struct mallinfo2 m = mallinfo2();
    std::printf("  %5lld h %8.1f MB  (heap in use %.1f, free %.1f, mapped %.1f MB)\n",
                static_cast<long long>(hour), ResidentMb(), static_cast<double>(m.uordblks) / 1e6,
                static_cast<double>(m.fordblks) / 1e6, static_cast<double>(m.hblkhd) / 1e6);
}

// A Gui that shows nothing, never sleeps, and runs a script at each poll.
class ScriptGui final : public NullGui {
  public:
    std::function<Event()> onPoll;
    Event PollEvent() override { return onPoll ? onPoll() : Event{}; }
    Event WaitEvent() override { return PollEvent(); }
    void WaitForActivity(std::span<const int> /*fds*/, int /*timeoutMs*/) override {}
};

// The stop key once a deadline passed, over a Gui whose waits really sleep.
class StopAt final : public ForwardingGui {
  public:
    explicit StopAt(Gui& inner) : ForwardingGui(inner) {}
    Clock::time_point deadline;
    int stop = 0;
    Event PollEvent() override {
        if (stop != 0 && Clock::now() >= deadline) return CommandEvent(std::exchange(stop, 0));
        return inner_.PollEvent();
    }
};

void Connect(Program& p) {
    InitialiseState(p);
    p.driver.path = test::kSimPath;
    if (LoadDriver(p.driver) != 1) throw std::runtime_error("cannot bind the simulator");
    ListInterfaces(p);
    SelectInterface(p, 0);
    ConnectSelected(p);
    if (SelectedInterfaceConnected(p) != 1) throw std::runtime_error("cannot connect");
}

// A widget's "received DMX" message: status, start code, 24 channels at 10 but channel 1.
std::vector<std::uint8_t> Frame(std::uint8_t channel1) {
    constexpr std::size_t kPayload = 26;
    std::vector<std::uint8_t> message(4 + kPayload + 1, 10);
    message[0] = 0x7E;
    message[1] = 5;
    message[2] = kPayload;
    message[3] = 0;
    message[4] = 0;  // status
    message[5] = 0;  // start code
    message[6] = channel1;
    message.back() = 0xE7;
    return message;
}

struct Week {
    std::uint64_t faults = 0;
    std::uint64_t caught = 0;
    std::size_t files = 0;
    std::size_t whole = 0;  // files holding their whole span and the fault's event
    double seconds = 0;
    double residentAfterMinuteMb = 0;
    double residentAfterHourMb = 0;
    double residentMostMb = 0;
    double residentEndMb = 0;
};

// The fault at `n`: odd ones a flicker, even ones a loss.
bool IsLoss(std::uint64_t n) {
    return n % 2 == 0;
}

Week RunWeek(double days, std::uint64_t faults, const std::string& folder) {
    ScriptGui gui;
    ManualTickCounter ticks;
    Program p(gui, ticks);
    Connect(p);
    p.refreshClock = &ticks;
    p.watchSettings = {"lost,flicker", kSpanMs / 1000, kSpanMs / 1000, folder};
    Sim().SetPacing(kSerial0, TAVREL_SIM_PACING_NONE);
    const auto frames = static_cast<std::int64_t>(days * 86'400.0 * 44);
    const std::int64_t every = frames / static_cast<std::int64_t>(faults + 1);
    const std::vector<std::uint8_t> steady = Frame(100), flicker = Frame(250);
    Week w;
    w.faults = faults;
    std::int64_t frame = 0;
    const bool trace = std::getenv("WATCH_BENCH_TRACE") != nullptr;  // the memory each hour
    const auto start = Clock::now();
    gui.onPoll = [&]() -> Event {
        if (p.watchRun != nullptr) w.caught = p.watchRun->Caught();
        if (frame >= frames) return CommandEvent(kCmdWatch);
        ticks.Set(static_cast<std::uint32_t>(frame * 1000 / 44));
        const std::int64_t n = frame / every;  // the fault last due, 0 before the first
        const std::int64_t since = frame - n * every;
        const bool faulty = n >= 1 && static_cast<std::uint64_t>(n) <= faults;
        const bool loss = IsLoss(static_cast<std::uint64_t>(n));
        if (!(faulty && loss && since < kLossMs * 44 / 1000)) {
            const std::vector<std::uint8_t>& f = faulty && !loss && since == 0 ? flicker : steady;
            Sim().Inject(kSerial0, f.data(), static_cast<std::uint32_t>(f.size()));
        }
        if (frame == 44 * 60) w.residentAfterMinuteMb = ResidentMb();
        if (frame == 44 * 3600) w.residentAfterHourMb = ResidentMb();
        if (trace && frame % (44 * 3600) == 0) TraceHour(frame / 44 / 3600);
        if (frame > 44 * 60 && frame % (44 * 600) == 0)
            w.residentMostMb = std::max(w.residentMostMb, ResidentMb());
        ++frame;
        return {};
    };
    CommandWatch(p);
    w.residentEndMb = ResidentMb();
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const std::string& path : p.lastWatchMoments) {
        ++w.files;
        FrameLog log;
        RecordingInfo info;
        OpenedFile opened;
        if (!OpenIntoLog(path, log, info, &opened).ok() || log.Size() == 0) continue;
        const std::int32_t span = log.At(log.Size() - 1).timeMs - log.At(0).timeMs;
        const bool loss = path.find("perte-signal") != std::string::npos;
        const LineEventKind kind = loss ? LineEventKind::SignalLost : LineEventKind::Flicker;
        const auto& events = opened.events.Events();
        const bool said = std::any_of(events.begin(), events.end(),
                                      [&](const LineEvent& e) { return e.kind == kind; });
        if (said && span >= 2 * kSpanMs - 30 && span <= 2 * kSpanMs + 30) ++w.whole;
    }
    CloseInterface(p.driver, p.activeHandle);
    UnloadDriver(p.driver);
    return w;
}

// The processor share of S, then of the watch, on the light show at its own pace.
std::pair<double, double> CpuShares(double seconds, const std::string& folder) {
    NullGui null;
    StopAt gui(null);
    SteadyTickCounter ticks;
    Program p(gui, ticks);
    Connect(p);
    p.watchSettings = {"lost,flicker", 30, 30, folder};
    Sim().SetPacing(kSerial0, TAVREL_SIM_PACING_REALTIME);
    Sim().SetSource(kSerial0, TAVREL_SIM_SOURCE_LIGHT_SHOW);
    Sim().SetFrameRate(kSerial0, 44.0);
    auto share = [&](int stop, void (*command)(Program&)) {
        gui.stop = stop;
        const auto begun = Clock::now();
        gui.deadline = begun + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(seconds));
        const double cpu0 = CpuSeconds();
        command(p);
        return (CpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - begun).count();
    };
    const double raw = share(kCmdRawRecording, CommandRawRecording);
    const double watch = share(kCmdWatch, CommandWatch);
    CloseInterface(p.driver, p.activeHandle);
    UnloadDriver(p.driver);
    return {raw, watch};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace
}  // namespace tavrel::bench

namespace tavrel::bench {
namespace {

int Run(int argc, char** argv) {
    FigureSet figures("watch_week_bench");
    if (!figures.TakeJsonOption(argc, argv)) return 2;
    double days = 7;
    std::uint64_t faults = 1000;
    double cpuSeconds = 20;
    int cpuRuns = 3;
    std::string folder = "/tmp/tavrel-watch-week-" + std::to_string(getpid());
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--days") days = std::atof(argv[i + 1]);
        if (flag == "--faults") faults = std::strtoull(argv[i + 1], nullptr, 10);
        if (flag == "--cpu-seconds") cpuSeconds = std::atof(argv[i + 1]);
        if (flag == "--cpu-runs") cpuRuns = std::atoi(argv[i + 1]);
        if (flag == "--folder") folder = argv[i + 1];
    }
    setenv("TAVREL_MOMENTS_LIMIT", "100G", 1);  // every moment written, whatever they take
    Sim().Quiet();
    const Week w = RunWeek(days, faults, folder + "/week");
    std::printf("watch, %.3g days of 44 frames/s in %.0f s, %llu faults:\n", days, w.seconds,
                static_cast<unsigned long long>(w.faults));
    std::printf("  moments caught        %8llu (one a fault: %s)\n",
                static_cast<unsigned long long>(w.caught), w.caught == w.faults ? "yes" : "NO");
    std::printf("  files with their span %8zu of %zu (%s)\n", w.whole, w.files,
                w.whole == w.faults ? "all" : "NOT ALL");
    const double growth = w.residentMostMb - w.residentAfterMinuteMb;
    std::printf("  resident after 1 min  %8.1f MB, after 1 h %.1f MB, at the end %.1f MB\n",
                w.residentAfterMinuteMb, w.residentAfterHourMb, w.residentEndMb);
    std::printf(
        "  resident at most      %8.1f MB after the first minute (growth %.1f MB, "
        "target <= 10)\n",
        w.residentMostMb, growth);
    figures.Add("week: faults caught as moments", static_cast<double>(w.caught), "moments",
                std::to_string(w.faults) + " injected");
    figures.Add("week: files holding their whole span", static_cast<double>(w.whole), "files");
    figures.Add("week: resident growth after the first minute", growth, "MB", "target <= 10");
    figures.Add("week: resident after the first hour", w.residentAfterHourMb, "MB");
    figures.Add("week: resident at the end", w.residentEndMb, "MB");

    std::vector<double> raw, watch, diff;
    for (int r = 0; r < cpuRuns; ++r) {
        const auto [s, wt] = CpuShares(cpuSeconds, folder + "/cpu");
        raw.push_back(100 * s);
        watch.push_back(100 * wt);
        diff.push_back(100 * (wt - s));
    }
    std::printf("44 frames/s light show, %d runs of %.0f s each:\n", cpuRuns, cpuSeconds);
    std::printf("  S: CPU                %8.2f %%\n", Median(raw));
    std::printf("  watch: CPU            %8.2f %%\n", Median(watch));
    std::printf("  watch against S       %+8.2f pt (target <= 0.05)\n", Median(diff));
    figures.Add("S at 44 frames/s: CPU", Median(raw), "%");
    figures.Add("watch at 44 frames/s: CPU", Median(watch), "%");
    figures.Add("watch against S at 44 frames/s", Median(diff), "pt", "target <= 0.05");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return figures.Write() ? 0 : 1;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    try {
        return tavrel::bench::Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "watch_week_bench: %s\n", e.what());
        return 1;
    }
}
