// Soak of the capture modes: E then S, for minutes each, on the simulated widget at full speed (a
// new frame as soon as the program has read the last), with the real Qt adapter under the
// offscreen platform drawing the windows and, in E, the live bank. A recording that fills its
// cycle's memory is stopped and a new one started, as a user would; every figure adds up over
// the cycles. Prints records made against frames or messages sent, resident memory against the
// records held, and processor time per record in each tenth of the run; with --json FILE, the
// figures as JSON too. Not a test.
//
//   soak_bench [--seconds N (600)] [--quick (20 s)] [--mode E|S|ES] [--cycle-mb N (1024)] [--no-qt]
//              [--json FILE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/capture_commands.h"
#include "app/commands.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/windows.h"
#include "bench/common/figures.h"
#include "bench/soak/soak_gui.h"
#include "display/main_window.h"
#include "interface/framing.h"
#include "interface/interface_table.h"
#include "tests/support/sim.h"
#ifdef TAVREL_SOAK_QT
#include "platform/qt/qt_gui.h"
#endif

namespace tavrel::soak {
namespace {

using test::kSerial0;

// Start-up without the welcome question, connected to the first simulated widget.
struct Session {
    explicit Session(Gui& base) : gui(base), p(gui, ticks) {
        InitialiseState(p);
        p.driver.path = test::kSimPath;
        if (LoadDriver(p.driver) != 1) throw std::runtime_error("cannot bind the simulator");
        ListInterfaces(p);
        OpenMainWindow(p);
        OpenInterfaceWindow(p);
        LabelBankChannels(p, p.viewFirstChannel);
        SelectInterface(p, 0);
        ConnectSelected(p);
        if (SelectedInterfaceConnected(p) != 1) throw std::runtime_error("cannot connect");
    }
    SoakGui gui;
    SteadyTickCounter ticks;
    Program p;
};

struct Sample {
    double seconds;
    std::uint64_t made, sent;
    double cpu;
    long resident;
};

struct Cycle {
    std::size_t held;  // records in the log at the stop
    long residentAtStart, residentAtStop;
};

struct Soak {
    char mode;
    double seconds;
    std::vector<Sample> samples;  // the first at 0 s
    std::vector<Cycle> cycles;
    std::uint64_t unread = 0;  // taken by no record: still queued when a cycle stopped
    int messageBoxes = 0;
};

Soak Run(Session& s, char mode, double seconds, std::size_t cycleRecords) {
    test::SimControl& sim = test::Sim();
    const bool raw = mode == 'S';
    sim.SetSource(kSerial0, raw ? TAVREL_SIM_SOURCE_FULL_FRAMES : TAVREL_SIM_SOURCE_LIGHT_SHOW);
    auto sentNow = [&] { return raw ? sim.FramesSent(kSerial0) : sim.MessagesSent(kSerial0); };
    Program& p = s.p;
    p.FrameLog.ClearLog();
    const std::uint64_t sent0 = sentNow();
    std::uint64_t madeBefore = 0;  // by the cycles already stopped
    // E's first record of a cycle is its all-zero start, made from no message.
    auto madeInCycle = [&] {
        const std::size_t n = p.FrameLog.Size();
        return raw || n == 0 ? n : n - 1;
    };
    Soak soak{mode, seconds, {}, {}};
    const Clock::time_point start = Clock::now();
    const double cpu0 = CpuSeconds();
    auto sample = [&](double at) {
        soak.samples.push_back({at, madeBefore + madeInCycle(), sentNow() - sent0,
                                CpuSeconds() - cpu0, ResidentBytes()});
    };
    sample(0);
    const auto tenth =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / 10));
    s.gui.SampleEvery(start, tenth, [&](Clock::duration at) {
        sample(std::chrono::duration<double>(at).count());
    });
    const Clock::time_point deadline = start + 10 * tenth;
    const int label = raw ? kReceivedDmxPacket : kChangeOfStatePacket;
    while (Clock::now() < deadline) {
        sim.SetPacing(kSerial0, TAVREL_SIM_PACING_AS_FAST_AS_READ);
        Cycle cycle{0, ResidentBytes(), 0};
        s.gui.Arm(raw ? kCmdRawRecording : kCmdListenRecord, deadline,
                  [&] { return p.FrameLog.Size() >= cycleRecords; });
        if (raw) {
            CommandRawRecording(p);
        } else {
            CommandListenAndRecord(p);
        }
        cycle.held = p.FrameLog.Size();
        cycle.residentAtStop = s.gui.residentAtStop;
        soak.cycles.push_back(cycle);
        // Hold the line and count what the stop left queued; the next start purges it.
        sim.SetPacing(kSerial0, TAVREL_SIM_PACING_NONE);
        while (ReceiveWidgetMessage(p.driver, p.activeHandle, p.receiveState, label,
                                    p.receiveBuffer.data(), p.receiveBuffer.size(), 0) > 0)
            ++soak.unread;
        madeBefore += madeInCycle();
        p.FrameLog.ClearLog();
    }
    s.gui.SampleEvery(start, Clock::duration::max(), nullptr);
    // The last tenth ends with the run rather than a few turns before it.
    const double end = std::chrono::duration<double>(Clock::now() - start).count();
    if (soak.samples.size() > 1 && end - soak.samples.back().seconds < seconds / 20)
        soak.samples.pop_back();
    sample(end);
    soak.messageBoxes = s.gui.messages;
    return soak;
}

double Mb(double bytes) {
    return bytes / (1 << 20);
}

void Print(const Soak& soak, std::size_t cycleRecords, bench::FigureSet& out) {
    const std::string name = std::string(1, soak.mode) + " soak: ";
    const Sample& last = soak.samples.back();
    const char* what = soak.mode == 'S' ? "frames" : "messages";
    const std::uint64_t lost = last.sent - last.made - soak.unread;
    std::printf("\n%c for %.0f s at full speed (%s): %zu cycles of up to %zu records\n", soak.mode,
                soak.seconds, soak.mode == 'S' ? "full frames" : "light show", soak.cycles.size(),
                cycleRecords);
    std::printf("  records made %llu, %s sent %llu, still queued at the stops %llu, lost %llu%s\n",
                static_cast<unsigned long long>(last.made), what,
                static_cast<unsigned long long>(last.sent),
                static_cast<unsigned long long>(soak.unread), static_cast<unsigned long long>(lost),
                soak.messageBoxes > 0 ? " (message boxes shown!)" : "");
    out.Add(name + "records made", static_cast<double>(last.made), "records",
            std::to_string(soak.cycles.size()) + " cycles over " +
                std::to_string(static_cast<long>(last.seconds)) + " s");
    out.Add(name + what + " lost", static_cast<double>(lost), what,
            std::to_string(soak.unread) + " still queued at the stops");
    out.Add(name + "message boxes shown", soak.messageBoxes, "boxes");
    double lo = 1e9, hi = 0;
    for (const Cycle& c : soak.cycles) {
        if (c.held < 4096) continue;  // a cut-short last cycle holds too little to weigh
        const double ratio = static_cast<double>(c.residentAtStop - c.residentAtStart) /
                             (static_cast<double>(c.held) * sizeof(FrameSnapshot));
        lo = std::min(lo, ratio);
        hi = std::max(hi, ratio);
    }
    std::printf("  resident growth in a cycle / (records held x %zu B): %.3f to %.3f\n",
                sizeof(FrameSnapshot), lo, hi);
    if (hi > 0) {
        const std::string growth = "resident growth in a cycle / (records held x " +
                                   std::to_string(sizeof(FrameSnapshot)) + " B), ";
        out.Add(name + growth + "lowest", lo, "x");
        out.Add(name + growth + "highest", hi, "x");
    }
    // The first cycle also pays for the toolkit's first drawing; the second is the baseline.
    const Cycle& second = soak.cycles[std::min<std::size_t>(1, soak.cycles.size() - 1)];
    std::printf(
        "  resident at the start of cycle 1, cycle 2 and the last cycle: %.1f, %.1f, %.1f MB\n",
        Mb(soak.cycles.front().residentAtStart), Mb(second.residentAtStart),
        Mb(soak.cycles.back().residentAtStart));
    out.Add(name + "resident at the start of cycle 2", Mb(second.residentAtStart), "MB");
    out.Add(name + "resident at the start of the last cycle",
            Mb(soak.cycles.back().residentAtStart), "MB",
            "cycle " + std::to_string(soak.cycles.size()));
    std::printf("  %-14s %14s %14s %16s %12s\n", "period", "records made",
                (std::string(what) + " sent").c_str(), "CPU us / record", "resident MB");
    double fastest = 1e9, slowest = 0;
    for (std::size_t i = 1; i < soak.samples.size(); ++i) {
        const Sample &a = soak.samples[i - 1], &b = soak.samples[i];
        const double made = static_cast<double>(b.made - a.made);
        const double perRecord = made > 0 ? 1e6 * (b.cpu - a.cpu) / made : 0;
        if (made > 0 && b.seconds - a.seconds > soak.seconds / 20) {
            fastest = std::min(fastest, perRecord);
            slowest = std::max(slowest, perRecord);
        }
        char period[32];
        const int digits = soak.seconds >= 100 ? 0 : 1;
        std::snprintf(period, sizeof period, "%.*f-%.*f s", digits, a.seconds, digits, b.seconds);
        std::printf("  %-14s %14.0f %14llu %16.3f %12.1f\n", period, made,
                    static_cast<unsigned long long>(b.sent - a.sent), perRecord, Mb(b.resident));
    }
    std::printf("  CPU per record, slowest period / fastest: %.2f\n", slowest / fastest);
    if (slowest > 0) {
        out.Add(name + "CPU per record, fastest tenth", fastest, "us");
        out.Add(name + "CPU per record, slowest tenth", slowest, "us");
    }
}

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--seconds N] [--quick] [--mode E|S|ES] [--cycle-mb N] [--no-qt] "
                 "[--json FILE]\n",
                 self);
    return 2;
}

}  // namespace
}  // namespace tavrel::soak

namespace {
int Run(int argc, char** argv) {
    using namespace tavrel::soak;
    double seconds = 600;
    std::string modes = "ES";
    double cycleMb = 1024;
    bool qt = true;
    tavrel::bench::FigureSet figures("soak_bench");
    if (!figures.TakeJsonOption(argc, argv)) return Usage(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--quick")
            seconds = 20;
        else if (a == "--mode" && i + 1 < argc)
            modes = argv[++i];
        else if (a == "--cycle-mb" && i + 1 < argc)
            cycleMb = std::atof(argv[++i]);
        else if (a == "--no-qt")
            qt = false;
        else
            return Usage(argv[0]);
    }
    if (!(seconds > 0) || !(cycleMb > 0) || modes.find_first_not_of("ES") != std::string::npos)
        return Usage(argv[0]);
    const auto cycleRecords =
        static_cast<std::size_t>(cycleMb * (1 << 20) / sizeof(tavrel::FrameSnapshot));
    tavrel::NullGui null;
    tavrel::Gui* base = &null;
#ifdef TAVREL_SOAK_QT
    std::unique_ptr<tavrel::QtSession> toolkit;
    if (qt) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        toolkit = std::make_unique<tavrel::QtSession>(argc, argv);
        base = &toolkit->gui();
    }
#endif
    std::printf("soak: %s, %.0f s per mode, cycles of %.0f MB of records\n",
                base == &null ? "null Gui" : "Qt offscreen, windows and bank drawn", seconds,
                cycleMb);
    Session session(*base);
    for (char mode : modes) Print(Run(session, mode, seconds, cycleRecords), cycleRecords, figures);
    return figures.Write() ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    return tavrel::bench::RunCatching(Run, argc, argv);
}
