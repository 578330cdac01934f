// What a DMX line costs the program against what its bytes cost: a pseudo-terminal widget sends a
// light show at 44 frames/s (label-5 frames, or label-9 changes once the program asks for them)
// through the serial library, into S and R on the Qt adapter with the main window shown, and the
// same frames are read with plain blocking reads, as `dd` reads them: the floor. Also R on a line
// that sends nothing, and the idle program with no capture. Each figure is the processor share of
// one core and the wake-ups (voluntary context switches) a second of the program's threads, the
// widget's own thread left out. Prints a table (and, with --json FILE, the figures); not a test.
//
//   line_bench [--seconds N] [--only floor|s|r|silent|idle|fast] [--json FILE]
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_commands.h"
#include "app/commands.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/windows.h"
#include "bench/capture/bench_gui.h"
#include "bench/common/figures.h"
#include "display/main_window.h"
#include "interface/interface_table.h"
#include "platform/qt/qt_gui.h"
#include "platform/vocabulary.h"
#include "tests/serial/fake_serial_tree.h"

namespace tavrel::bench {
namespace {

constexpr double kFps = 44.0;

// Processor time and voluntary context switches, of the process or of the calling thread.
struct Usage {
    double cpu = 0;
    long wakeUps = 0;
    static Usage Of(int who) {
        rusage u{};
        getrusage(who, &u);
        auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return {s(u.ru_utime) + s(u.ru_stime), u.ru_nvcsw};
    }
    Usage operator-(const Usage& o) const { return {cpu - o.cpu, wakeUps - o.wakeUps}; }
};

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// A light show on channels 1 to 48: slow sines on the first half, a chase on the second.
std::vector<std::uint8_t> Universe(std::uint32_t frame) {
    std::vector<std::uint8_t> u(513, 0);
    const double t = frame / kFps;
    for (int c = 1; c <= 24; ++c)
        u[c] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin(2 * t + 0.3 * c)));
    for (int c = 25; c <= 48; ++c) u[c] = (frame / 4 + c) % 8 == 0 ? 255 : 0;
    return u;
}

void Frame(std::vector<std::uint8_t>& out, int label, const std::vector<std::uint8_t>& payload) {
    const std::size_t n = payload.size();
    out.insert(out.end(), {0x7E, static_cast<std::uint8_t>(label), static_cast<std::uint8_t>(n),
                           static_cast<std::uint8_t>(n >> 8)});
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(0xE7);
}

// The widget's bytes for frame `frame`: a label-5 frame, or the label-9 messages of the slots
// that changed since `last` (40-slot blocks: block number, five mask bytes, the new levels).
std::vector<std::uint8_t> Bytes(std::uint32_t frame, bool changes,
                                std::vector<std::uint8_t>& last) {
    const std::vector<std::uint8_t> u = Universe(frame);
    std::vector<std::uint8_t> out;
    if (!changes) {
        std::vector<std::uint8_t> payload{0};
        payload.insert(payload.end(), u.begin(), u.end());
        Frame(out, 5, payload);
        return out;
    }
    for (std::size_t block = 0; block * 8 <= 512; block += 5) {
        std::vector<std::uint8_t> payload(6, 0);
        payload[0] = static_cast<std::uint8_t>(block);
        for (std::size_t j = 0; j < 40 && block * 8 + j <= 512; ++j) {
            const std::size_t slot = block * 8 + j;
            if (u[slot] == last[slot]) continue;
            payload[1 + j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
            payload.push_back(u[slot]);
        }
        if (payload.size() > 6) Frame(out, 9, payload);
    }
    last = u;
    return out;
}

// The widget's thread: `frames` frames at `fps` a second (none for a silent line), in changes
// once the host asked for them; its own processor use is kept apart. Numbered: each frame
// carries its number in channels 1 to 4, and its time of sending is kept.
class Widget {
  public:
    Widget(test::PtyWidget& pty, std::uint32_t frames, double fps = kFps, bool numbered = false)
        : pty_(pty), frames_(frames), fps_(fps), numbered_(numbered) {
        if (numbered_) sentUs.reserve(frames);
        thread_ = std::thread([this] { Run(); });
    }
    std::vector<std::int64_t> sentUs;  // read once stopped
    ~Widget() { Stop(); }
    Usage Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return own_;
    }

  private:
    void Run() {
        const Usage start = Usage::Of(RUSAGE_THREAD);
        std::vector<std::uint8_t> last(513, 0), heard;
        bool changes = false, asked = !numbered_;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (std::uint32_t f = 0; !stop_;) {
            // What the host wrote: its last label-8 message says frames (0) or changes (1).
            std::uint8_t in[256];
            for (ssize_t n; (n = read(pty_.Master(), in, sizeof in)) > 0;)
                heard.insert(heard.end(), in, in + n);
            for (std::size_t i = 0; i + 5 < heard.size(); ++i)
                if (heard[i] == 0x7E && heard[i + 1] == 8 && heard[i + 2] == 1 && heard[i + 3] == 0)
                    changes = heard[i + 4] == 1, asked = true;
            if (heard.size() > 64) heard.erase(heard.begin(), heard.end() - 8);
            // Numbered frames wait for the mode's message, which follows its purge.
            if (asked && f < frames_) {
                std::vector<std::uint8_t> bytes = Bytes(f, changes, last);
                if (numbered_) {
                    for (int b = 0; b < 4; ++b)  // after the header, status and start code
                        bytes[6 + static_cast<std::size_t>(b)] =
                            static_cast<std::uint8_t>(f >> (8 * b));
                    sentUs.push_back(NowUs());
                }
                pty_.Send(bytes.data(), bytes.size(), 100);
            }
            if (asked) ++f;
            next.tv_nsec += static_cast<long>(1e9 / fps_);
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        own_ = Usage::Of(RUSAGE_THREAD) - start;
    }

    test::PtyWidget& pty_;
    std::uint32_t frames_;
    double fps_;
    bool numbered_;
    std::atomic<bool> stop_{false};
    Usage own_;
    std::thread thread_;
};

struct Share {
    double cpu = 0;      // percent of one core
    double wakeUps = 0;  // a second
};

// Runs `body` while a widget sends `frames` frames; the process's use without the widget's.
Share Measure(test::PtyWidget& pty, std::uint32_t frames, const std::function<void()>& body) {
    const Usage start = Usage::Of(RUSAGE_SELF);
    const auto t0 = Clock::now();
    Widget widget(pty, frames);
    body();
    const Usage widgetUse = widget.Stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const Usage used = Usage::Of(RUSAGE_SELF) - start - widgetUse;
    return {100.0 * used.cpu / seconds, static_cast<double>(used.wakeUps) / seconds};
}

// The floor: blocking reads of the slave side until every byte of `frames` frames came.
Share ReadAlone(test::PtyWidget& pty, std::uint32_t frames) {
    const int fd = open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY);
    if (fd < 0) throw std::runtime_error("cannot open the pty");
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    std::size_t expected = 0;
    std::vector<std::uint8_t> last(513, 0);
    for (std::uint32_t f = 0; f < frames; ++f) expected += Bytes(f, false, last).size();
    const Share share = Measure(pty, frames, [&] {
        std::uint8_t buffer[4096];
        for (std::size_t got = 0; got < expected;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    });
    close(fd);
    return share;
}

std::string Printed(const char* format, double value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int Run(int argc, char** argv) {
    FigureSet figures("line_bench");
    double seconds = 10;
    std::string only;  // floor, s, r, silent, idle or fast; empty for all
    bool usage = !figures.TakeJsonOption(argc, argv);
    for (int i = 1; i < argc && !usage; ++i) {
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::string(argv[i]) == "--only" && i + 1 < argc)  // one run, for a profiler
            only = argv[++i];
        else
            usage = true;
    }
    if (usage || seconds <= 0) {
        std::fprintf(stderr,
                     "usage: %s [--seconds N] [--only floor|s|r|silent|idle|fast] [--json FILE]\n",
                     argv[0]);
        return 2;
    }
    const auto frames = static_cast<std::uint32_t>(seconds * kFps);
    test::FakeSerialTree tree;
    test::PtyWidget& pty = tree.Plug(0, "EN000001", "DMX USB PRO");
    auto wanted = [&only](const char* run) { return only.empty() || only == run; };
    const Share floor = wanted("floor") ? ReadAlone(pty, frames) : Share{};

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QtSession session(argc, argv);
    StopAfter gui(session.gui());
    SteadyTickCounter ticks;
    auto program = std::make_unique<Program>(gui, ticks);
    Program& p = *program;
    InitialiseState(p);
    p.driver.path = TAVREL_SERIAL_PATH;
    if (LoadDriver(p.driver) != 1) throw std::runtime_error("cannot bind the serial library");
    OpenMainWindow(p);
    OpenInterfaceWindow(p);
    LabelBankChannels(p, p.viewFirstChannel);
    ListInterfaces(p);
    SelectInterface(p, 0);
    ConnectSelected(p);
    if (SelectedInterfaceConnected(p) != 1) throw std::runtime_error("the pty did not connect");
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    auto capture = [&](std::uint32_t sent, int stopKey, int tab, void (*command)(Program&),
                       double length) {
        return Measure(pty, sent, [&] {
            gui.Arm(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(length)),
                    stopKey, tab);
            command(p);
        });
    };
    // Unmeasured, so that no run pays for the first painting of the bank and its fonts.
    capture(frames, kCmdListen, -1, CommandListen, 1.0);
    const Share raw =
        wanted("s") ? capture(frames, kCmdRawRecording, -1, CommandRawRecording, seconds) : Share{};
    const Share listen =
        wanted("r") ? capture(frames, kCmdListen, -1, CommandListen, seconds) : Share{};
    // A silent line costs a repaint a second, the capture's start and stop (the overview drawn
    // and compared whole) about 4 ms once: a run twice as long, less one as long, leaves them out.
    Share silent, silentSteady;
    if (wanted("silent")) {
        silent = capture(0, kCmdListen, -1, CommandListen, seconds);
        const Share twice = capture(0, kCmdListen, -1, CommandListen, 2 * seconds);
        silentSteady = {2 * twice.cpu - silent.cpu, 2 * twice.wakeUps - silent.wakeUps};
    }
    // Idle: Qt's own wait with nothing to do, until a timer ends it. The captures' watchers go
    // first, as the program's idle wait sets them aside: frames the widget sent after a capture
    // stay readable, and a wait on them would spin.
    const Share idle = !wanted("idle") ? Share{} : Measure(pty, 0, [&] {
        session.gui().WaitForActivity({}, 1);
        bool done = false;
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&done] { done = true; });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    // S at 1,000 frames/s past a chunk boundary: how far each record's time strays from the
    // widget's time of sending, the smallest difference taken as none.
    const auto fast = static_cast<std::uint32_t>(FrameLog::kChunkRecords + 2000);
    std::vector<std::int64_t> sent;
    if (wanted("fast")) {
        gui.Arm(Clock::now() + std::chrono::milliseconds(fast + 1500), kCmdRawRecording);
        Widget widget(pty, fast, 1000.0, true);
        CommandRawRecording(p);
        widget.Stop();
        sent = std::move(widget.sentUs);
    }
    p.FrameLog.FinishPacking();
    std::vector<std::int64_t> strayUs;
    for (std::size_t i = 0; i < p.FrameLog.Size(); ++i) {
        const FrameSnapshot& r = p.FrameLog.At(i);
        std::uint32_t seq = 0;
        for (int b = 0; b < 4; ++b) seq |= std::uint32_t{r.levels[1 + b]} << (8 * b);
        if (seq >= sent.size()) continue;
        strayUs.push_back(std::int64_t{r.timeMs} * 1000 - (sent[seq] - sent[0]));
    }
    double strayMs = 0, boundaryMs = 0;
    if (!strayUs.empty()) {
        const std::int64_t least = *std::min_element(strayUs.begin(), strayUs.end());
        for (std::size_t i = 0; i < strayUs.size(); ++i) {
            const double ms = static_cast<double>(strayUs[i] - least) / 1000.0;
            strayMs = std::max(strayMs, ms);
            const std::size_t k = FrameLog::kChunkRecords;
            if (i + 16 >= k && i < k + 16) boundaryMs = std::max(boundaryMs, ms);
        }
    }
    const double lost = static_cast<double>(sent.size()) - static_cast<double>(strayUs.size());
    p.FrameLog.ClearLog();
    CloseInterface(p.driver, p.activeHandle);
    UnloadDriver(p.driver);

    const std::string over = Printed(", over %.0f s", seconds);
    const std::string title =
        std::string("line_bench (pty widget, Qt ") + std::getenv("QT_QPA_PLATFORM") + ")";
    std::printf("%-68s | %10s | %10s\n", title.c_str(), "CPU", "wake-ups/s");
    // One figure pair and row per run made: --only leaves the others out.
    auto add = [&](const char* run, const std::string& what, const char* row, const Share& s,
                   const std::string& cpuTarget, const std::string& wakeTarget) {
        if (!wanted(run)) return;
        figures.Add(what + ": CPU of one core", s.cpu, "%", cpuTarget + over);
        figures.Add(what + ": wake-ups", s.wakeUps, "/s", wakeTarget + over);
        std::printf("%-68s | %8.3f %% | %10.1f\n", row, s.cpu, s.wakeUps);
    };
    add("floor", "line at 44 frames/s read alone (the dd floor)",
        "44 frames/s read alone (dd floor)", floor, "the floor", "the floor");
    add("s", "S at 44 frames/s, serial library, Qt",
        "S at 44 frames/s (goal <= 2x floor, <= 48 wake-ups/s)", raw,
        "goal: at most 2x the floor (its own row)",
        Printed("target <= %.0f (a frame's, and the health line's 4)", kFps + 4));
    add("r", "R at 44 frames/s with the bank, serial library, Qt", "R at 44 frames/s, bank shown",
        listen, "goal: at most 0.8x the commit before, run side by side", "-");
    add("silent", "R on a silent line, with its start and stop, serial library, Qt",
        "R on a silent line, with its start and stop", silent, "-", "-");
    add("silent", "R on a silent line, serial library, Qt",
        "R on a silent line, start and stop left out (goal <= 0.05 %, <= 5/s)", silentSteady,
        "target <= 0.05 %; a run of twice the length less one of the length", "target <= 5");
    add("idle", "idle with no capture, Qt", "idle, no capture (goal 0)", idle, "target 0",
        "target 0");
    if (only.empty()) {
        figures.Add("S at 44 frames/s against the dd floor: CPU", raw.cpu / floor.cpu, "x",
                    "target <= 2x" + over);
        std::printf("S against the floor: %.2fx CPU (goal <= 2x)\n", raw.cpu / floor.cpu);
    }
    if (wanted("fast")) {
        figures.Add(
            "S at 1000 frames/s: record time against sending, most astray across a "
            "chunk boundary",
            boundaryMs, "ms", "target <= 2 ms; 1 ms ticks");
        figures.Add("S at 1000 frames/s: record time against sending, most astray", strayMs, "ms",
                    Printed("%.0f records", static_cast<double>(strayUs.size())));
        figures.Add("S at 1000 frames/s: frames lost", lost, "frames", "target 0");
        std::printf(
            "S at 1000 frames/s: record times astray by %.1f ms at most, %.1f ms across the "
            "chunk boundary (goal <= 2 ms); %.0f frames lost\n",
            strayMs, boundaryMs, lost);
    }
    return figures.Write() ? 0 : 1;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    return tavrel::bench::RunCatching(tavrel::bench::Run, argc, argv);
}
