// Figures for libtavrel-d2xx-serial: a pseudo-terminal widget sends full DMX frames (label 5,
// 514-byte payload: status 0, start code 0, 512 slots) at a DMX line's rate, through the serial
// library, into the program's own raw recording mode (S, RunRawRecording), driven by the fake
// Gui whose capture wait sleeps on the readiness descriptor as the Qt adapter does. Prints the
// frames sent and recorded, the receiving thread's processor share, and the time from the
// widget's send to the program's record of each frame; with --json FILE, the figures as JSON too.
//
//   serial_bench [seconds=30] [frames-per-second=44] [--json FILE]
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/capture_commands.h"
#include "app/commands.h"
#include "app/program.h"
#include "bench/common/figures.h"
#include "interface/interface_table.h"
#include "platform/forwarding_gui.h"
#include "platform/vocabulary.h"
#include "tests/serial/fake_serial_tree.h"
#include "tests/support/fake_gui.h"

namespace {

using namespace tavrel;
using test::MonotonicMs;

std::int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

double CpuSeconds(int who) {
    rusage ru{};
    getrusage(who, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The fake Gui with the capture wait made real (poll on the readiness descriptor, bounded like
// the Qt adapter's), and the time of every record taken where the mode shows its frame count.
struct BenchGui : test::FakeGui {
    std::vector<std::int64_t> recordUs;
    void WaitForActivity(std::span<const int> fds, int timeoutMs) override {
        ++activityWaits;
        SleepOnDescriptors(fds, timeoutMs);
    }
    void SetText(int id, const std::string& text) override {
        if (id == kFrameCountLabel) recordUs.push_back(NowUs());
        texts[id] = text;  // no history: 30 s of frames would only fill memory
    }
};

// The widget: waits for the program's "every frame" message, then sends frames at `fps` for
// `seconds`. Each frame carries its sequence number in channels 1 to 4.
struct Widget {
    test::PtyWidget& pty;
    double seconds;
    double fps;
    std::vector<std::int64_t> sentUs;
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> doneMs{0};
    bool sawModeMessage = false;
    double cpu = 0;

    void Run() {
        const std::vector<std::uint8_t> mode = pty.Receive(6, 5000);
        sawModeMessage = mode == std::vector<std::uint8_t>{0x7E, 0x08, 0x01, 0x00, 0x00, 0xE7};
        const double cpuStart = CpuSeconds(RUSAGE_THREAD);
        std::vector<std::uint8_t> frame(514 + 5, 0);
        frame[0] = 0x7E;
        frame[1] = 5;
        frame[2] = 514 & 0xff;
        frame[3] = 514 >> 8;
        frame.back() = 0xE7;
        // Payload at frame[4]: [0] status 0, [1] start code 0, [2..513] channels 1 to 512.
        for (int c = 5; c <= 512; ++c) frame[4 + 1 + c] = static_cast<std::uint8_t>(c);
        const auto count = static_cast<std::uint32_t>(seconds * fps);
        const std::int64_t period = static_cast<std::int64_t>(1e9 / fps);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        sentUs.reserve(count);
        for (std::uint32_t seq = 0; seq < count; ++seq) {
            for (int b = 0; b < 4; ++b)
                frame[4 + 2 + b] = static_cast<std::uint8_t>(seq >> (8 * b));
            sentUs.push_back(NowUs());
            if (!pty.Send(frame)) break;
            next.tv_nsec += period;
            while (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        cpu = CpuSeconds(RUSAGE_THREAD) - cpuStart;
        doneMs = MonotonicMs();
        done = true;
    }
};

constexpr std::size_t kBoundarySpan = 16;

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(std::lround(q * static_cast<double>(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

std::string Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void AddFigures(tavrel::bench::FigureSet& out, double fps, double wall, double cpu,
                std::size_t sent, std::size_t recorded, std::size_t inOrder, std::size_t damaged,
                const std::vector<double>& latencyMs, bool sawModeMessage) {
    const std::string at = Printed("at %.0f frames/s", fps);
    out.Add("serial library, S " + at + ": CPU of the receiving thread", 100.0 * cpu / wall, "%",
            Printed("over %.1f s", wall));
    out.Add("serial library, S " + at + ": frames lost",
            static_cast<double>(sent) - static_cast<double>(recorded), "frames",
            Printed("of %.0f sent", static_cast<double>(sent)) +
                std::string(sawModeMessage ? "" : "; the widget never saw the mode message"));
    out.Add("serial library, S " + at + ": frames damaged or out of order",
            static_cast<double>(recorded - inOrder), "frames",
            Printed("%.0f damaged", static_cast<double>(damaged)));
    const double max =
        latencyMs.empty() ? 0.0 : *std::max_element(latencyMs.begin(), latencyMs.end());
    for (auto [what, value] :
         {std::pair{"median", Percentile(latencyMs, 0.5)},
          std::pair{"99th percentile", Percentile(latencyMs, 0.99)}, std::pair{"maximum", max}})
        out.Add("serial library, send to record: " + std::string(what), value, "ms",
                Printed("%.0f frames", static_cast<double>(latencyMs.size())));
}

}  // namespace

namespace {
int Run(int argc, char** argv) {
    tavrel::bench::FigureSet figures("serial_bench");
    const bool jsonOption = figures.TakeJsonOption(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const double fps = argc > 2 ? std::atof(argv[2]) : 44.0;
    if (!jsonOption || argc > 3 || seconds <= 0 || fps <= 0) {
        std::fprintf(stderr, "usage: %s [seconds=30] [frames-per-second=44] [--json FILE]\n",
                     argv[0]);
        return 2;
    }

    test::FakeSerialTree tree;
    test::PtyWidget& pty = tree.Plug(0, "EN000001", "DMX USB PRO");
    BenchGui gui;
    gui.pollLimit = 1L << 40;
    SteadyTickCounter ticks;
    auto program = std::make_unique<Program>(gui, ticks);
    Program& p = *program;
    p.driver.path = TAVREL_SERIAL_PATH;
    p.receiveBuffer.assign(kReceiveBufferSize, 0);
    if (LoadDriver(p.driver) != 1) {
        std::fprintf(stderr, "cannot load %s\n", TAVREL_SERIAL_PATH);
        return 1;
    }
    ListInterfaces(p);
    SelectInterface(p, 0);
    ConnectSelected(p);
    if (SelectedInterfaceConnected(p) != 1) {
        std::fprintf(stderr, "the pty widget did not connect\n");
        return 1;
    }

    Widget widget{pty, seconds, fps};
    // Escape once the widget is done and every frame is in, or a second after it is done.
    bool escaped = false;
    gui.onPoll = [&](test::FakeGui& g) {
        if (escaped || !widget.done) return;
        if (static_cast<std::size_t>(p.FrameLog.SnapshotCount()) >= widget.sentUs.size() ||
            MonotonicMs() > widget.doneMs + 1000) {
            g.events.push_back(CommandEvent(kCmdEscape));
            escaped = true;
        }
    };

    std::thread sender([&widget] { widget.Run(); });
    const std::int64_t wallStart = NowUs();
    const double cpuStart = CpuSeconds(RUSAGE_THREAD);
    CommandRawRecording(p);
    const double cpu = CpuSeconds(RUSAGE_THREAD) - cpuStart;
    const double wall = static_cast<double>(NowUs() - wallStart) / 1e6;
    sender.join();

    // Match every record to its frame by the sequence number it carries.
    const std::size_t sent = widget.sentUs.size();
    const std::size_t recorded = static_cast<std::size_t>(p.FrameLog.SnapshotCount());
    std::vector<double> latencyMs;
    // The records around each chunk boundary of the frame log, where a full chunk is packed.
    double boundaryMaxMs = 0;
    std::size_t boundaries = 0;
    std::size_t inOrder = 0, damaged = 0;
    for (std::size_t i = 0; i < recorded && i < gui.recordUs.size(); ++i) {
        const FrameSnapshot& r = p.FrameLog.At(i);
        std::uint32_t seq = 0;
        for (int b = 0; b < 4; ++b) seq |= std::uint32_t{r.levels[1 + b]} << (8 * b);
        bool intact = r.levels[0] == 0;
        for (int c = 5; c <= 512 && intact; ++c)
            intact = r.levels[c] == static_cast<std::uint8_t>(c);
        if (!intact || seq >= sent) {
            ++damaged;
            continue;
        }
        if (seq == i) ++inOrder;
        latencyMs.push_back(static_cast<double>(gui.recordUs[i] - widget.sentUs[seq]) / 1000.0);
        const std::size_t k = FrameLog::kChunkRecords, offset = (i + kBoundarySpan) % k;
        if (i >= k - kBoundarySpan && offset < 2 * kBoundarySpan) {
            boundaryMaxMs = std::max(boundaryMaxMs, latencyMs.back());
            if (offset == kBoundarySpan) ++boundaries;
        }
    }

    std::printf(
        "serial_bench: %.0f s at %.0f frames/s, label-5 frames of 514 payload bytes, "
        "pty widget -> libtavrel-d2xx-serial -> raw recording (S)\n",
        seconds, fps);
    std::printf("  mode message seen by the widget: %s\n", widget.sawModeMessage ? "yes" : "NO");
    std::printf("  frames sent %zu, recorded %zu, in order %zu, damaged %zu, lost %zd\n", sent,
                recorded, inOrder, damaged,
                static_cast<std::ptrdiff_t>(sent) - static_cast<std::ptrdiff_t>(recorded));
    std::printf(
        "  receiving thread: %.3f s CPU over %.2f s wall = %.2f %% of one core "
        "(%ld polls, %ld waits)\n",
        cpu, wall, 100.0 * cpu / wall, gui.polls, gui.activityWaits);
    std::printf("  widget thread:    %.3f s CPU\n", widget.cpu);
    std::printf("  send -> record:   median %.3f ms, p99 %.3f ms, max %.3f ms (%zu frames)\n",
                Percentile(latencyMs, 0.5), Percentile(latencyMs, 0.99),
                latencyMs.empty() ? 0.0 : *std::max_element(latencyMs.begin(), latencyMs.end()),
                latencyMs.size());
    std::printf("  across %zu chunk boundaries (%zu records each side): max %.3f ms\n", boundaries,
                kBoundarySpan, boundaryMaxMs);
    DisconnectSelected(p);
    UnloadDriver(p.driver);
    AddFigures(figures, fps, wall, cpu, sent, recorded, inOrder, damaged, latencyMs,
               widget.sawModeMessage);
    if (boundaries > 0)
        figures.Add(Printed("serial library, send to record across chunk boundaries at %.0f "
                            "frames/s: maximum",
                            fps),
                    boundaryMaxMs, "ms",
                    Printed("target <= 2 ms; %.0f boundaries", static_cast<double>(boundaries)));
    return figures.Write() ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    return tavrel::bench::RunCatching(Run, argc, argv);
}
