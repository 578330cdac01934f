// What one repaint of the main window costs during a capture: every cell of the bank and the two
// status counters changed, then repainted by the canvases and flushed by Qt to the screen (the
// offscreen platform unless QT_QPA_PLATFORM says otherwise). Also the counters alone, as in S,
// and a repaint of the whole bank page, as when it is uncovered. With --xvfb, on an X server of
// its own through Qt's xcb platform, as on a desktop: there a repaint also waits for the X
// server, so the figures name Xvfb and the counters' repaints are also given in wall time.
// Prints a table; not a test.
//
// paint_bench [--xvfb] [--json FILE] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/startup.h"
#include "app/windows.h"
#include "bench/common/xvfb.h"
#include "display/main_window.h"
#include "display/universe.h"
#include "platform/qt/qt_adapter.h"
#include "platform/tick.h"
#include "platform/vocabulary.h"

namespace {

using namespace tavrel;

void ChangeBank(Program& p, int turn);

struct Shown {
    qt::QtGui gui;
    SteadyTickCounter ticks;
    Program p{gui, ticks};
    Shown() {
        InitialiseState(p);
        OpenMainWindow(p);
        LabelBankChannels(p, 1);
        SelectMainTab(p, kBankTab);
        for (int i = 0; i < 10; ++i) Paint();
        // Every level text laid out once, as after the first seconds of a capture.
        for (int turn = 0; turn < 40; ++turn) {
            ChangeBank(p, turn);
            Paint();
        }
    }
    void Paint() {
        gui.FlushRepaints();
        QCoreApplication::processEvents();
    }
};

// Made on first use and gone before the application object.
std::unique_ptr<Shown> shown;
Shown& Window() {
    if (!shown) shown = std::make_unique<Shown>();
    return *shown;
}

void Counters(Program& p, int turn) {
    p.gui.SetText(kElapsedLabel, std::to_string(1000 + 40 * turn) + "ms");
    p.gui.SetText(kFrameCountLabel, std::to_string(6 * turn) + " trames");
}

// Every cell moves by 7 a turn, so that each of the 256 level texts comes back every 37 turns.
void ChangeBank(Program& p, int turn) {
    std::uint8_t levels[513] = {};
    for (int c = 1; c <= 48; ++c) levels[c] = static_cast<std::uint8_t>(c * 5 + turn * 7);
    ShowSnapshotInBank(p, 1, levels, kBankCells);
}

// Each iteration changes the counters, and the whole bank too if asked, then paints. After a
// 100 ms sleep, as a capture paints, what the machine did meanwhile has taken the caches, and a
// repaint costs several times its warm figure.
void Flushes(benchmark::State& state, bool bank, bool afterSleep) {
    Shown& w = Window();
    int turn = 0;
    for (auto _ : state) {
        if (afterSleep) {
            state.PauseTiming();
            usleep(100000);
            state.ResumeTiming();
        }
        if (bank) ChangeBank(w.p, turn + 1);
        Counters(w.p, ++turn);
        w.Paint();
    }
}

void BM_FlushBankAndCounters(benchmark::State& state) {
    Flushes(state, true, false);
}
void BM_FlushBankAndCountersAfterSleep(benchmark::State& state) {
    Flushes(state, true, true);
}
void BM_FlushCounters(benchmark::State& state) {
    Flushes(state, false, false);
}
void BM_FlushCountersAfterSleep(benchmark::State& state) {
    Flushes(state, false, true);
}
BENCHMARK(BM_FlushBankAndCounters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlushBankAndCountersAfterSleep)->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_FlushCounters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlushCountersAfterSleep)->Unit(benchmark::kMicrosecond)->Iterations(50);

// The whole bank page painted at once: 48 bars and 96 labels, and the page behind them.
void BM_RepaintBankPage(benchmark::State& state) {
    Shown& w = Window();
    QWidget* page = w.gui.ControlWidget(kLevelBarBase);
    for (auto _ : state) page->repaint();
}
BENCHMARK(BM_RepaintBankPage)->Unit(benchmark::kMicrosecond);

// One refresh of the "Univers" tab while it is shown, every channel at a new level: the cells
// drawn, their pointer texts, the image shown and painted. A capture refreshes it four times a
// second at most, so four of these a second are its cost.
void BM_UniverseRefreshAllChanged(benchmark::State& state) {
    Shown& w = Window();
    SelectMainTab(w.p, kUniverseTab);
    ResetUniverse(w.p.universe);
    std::vector<std::uint8_t> frame(513, 0);
    std::uint32_t now = 0;
    int turn = 0;
    for (auto _ : state) {
        ++turn;
        now += 250;
        for (int c = 1; c <= 512; ++c) frame[c] = static_cast<std::uint8_t>(c * 5 + turn * 7);
        NoteUniverseFrame(w.p.universe, frame, now);
        DrawUniverse(w.gui, w.p.universe, now);
        w.Paint();
    }
    SelectMainTab(w.p, kBankTab);
}
BENCHMARK(BM_UniverseRefreshAllChanged)->Unit(benchmark::kMicrosecond);

// One capture wake-up: bytes arrive on the watched descriptor and the wait returns.
void BM_WakeOnDescriptor(benchmark::State& state) {
    Shown& w = Window();
    int fds[2];
    if (pipe(fds) != 0) return;
    char byte = 0;
    for (auto _ : state) {
        if (write(fds[1], &byte, 1) != 1) break;
        w.gui.WaitForActivity({fds, 1}, 50);
        if (read(fds[0], &byte, 1) != 1) break;
    }
    w.gui.WaitForActivity({}, 0);  // the descriptor is no longer watched
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(BM_WakeOnDescriptor)->Unit(benchmark::kMicrosecond);

// The poll at the top of every capture turn.
void BM_PollEvent(benchmark::State& state) {
    Shown& w = Window();
    for (auto _ : state) benchmark::DoNotOptimize(w.gui.PollEvent());
}
BENCHMARK(BM_PollEvent)->Unit(benchmark::kMicrosecond);

const std::map<std::string, std::string> kFigureNames = {
    {"BM_FlushBankAndCounters", "repaint of the 48 cells and 2 counters, warm"},
    {"BM_FlushBankAndCountersAfterSleep",
     "repaint of the 48 cells and 2 counters after 100 ms asleep"},
    {"BM_FlushCounters", "repaint of the 2 counters, warm"},
    {"BM_FlushCountersAfterSleep", "repaint of the 2 counters after 100 ms asleep"},
    {"BM_RepaintBankPage", "repaint of the whole bank page"},
    {"BM_UniverseRefreshAllChanged", "refresh of the Univers tab, every channel changed"},
    {"BM_WakeOnDescriptor", "wake-up of a capture's wait on its descriptor"},
    {"BM_PollEvent", "one poll for events"},
};

// The console table as usual, and every run kept as a figure for --json; on Xvfb, named so, and
// the counters' repaints in wall time too.
class FigureReporter final : public benchmark::ConsoleReporter {
  public:
    bool onXvfb = false;
    struct Figure {
        std::string name, detail;
        double value;
        std::string unit;
    };
    std::vector<Figure> figures;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Times only: the coefficient of variation is a ratio.
            if (run.error_occurred || run.aggregate_unit != benchmark::kTime) continue;
            auto known = kFigureNames.find(run.run_name.function_name);
            std::string name =
                known != kFigureNames.end() ? known->second : run.run_name.function_name;
            if (onXvfb) name += ", on Xvfb";
            if (!run.aggregate_name.empty()) name += " (" + run.aggregate_name + ")";
            const std::string unit = benchmark::GetTimeUnitString(run.time_unit);
            figures.push_back(
                {name, run.benchmark_name() + ", CPU time", run.GetAdjustedCPUTime(), unit});
            if (onXvfb && run.run_name.function_name.rfind("BM_FlushCounters", 0) == 0)
                figures.push_back({name + ", wall time", run.benchmark_name() + ", real time",
                                   run.GetAdjustedRealTime(), unit});
        }
    }
};

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool WriteJson(const char* path, const std::vector<FigureReporter::Figure>& figures) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return false;
    std::fprintf(file, "{\"bench\": \"paint_bench\", \"figures\": [");
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const auto& f = figures[i];
        std::fprintf(file, "%s\n  {\"name\": %s, \"value\": %.3f, \"unit\": %s, \"detail\": %s}",
                     i == 0 ? "" : ",", Quoted(f.name).c_str(), f.value, Quoted(f.unit).c_str(),
                     Quoted(f.detail).c_str());
    }
    std::fprintf(file, "\n]}\n");
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --json FILE and --xvfb are ours; every other argument goes to Google Benchmark.
    const char* json = nullptr;
    bool onXvfb = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc)
            json = argv[++i];
        else if (std::strcmp(argv[i], "--xvfb") == 0)
            onXvfb = true;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    tavrel::bench::Xvfb server;
    if (onXvfb) {
        try {
            setenv("DISPLAY", server.Start().c_str(), 1);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "paint_bench: %s\n", e.what());
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(count, args.data());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    Window();  // opened and painted before any timing
    // Without --json, Google Benchmark's own reporters, as its options ask.
    FigureReporter reporter;
    reporter.onXvfb = onXvfb;
    if (json != nullptr)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shown.reset();
    if (json != nullptr && !WriteJson(json, reporter.figures)) {
        std::fprintf(stderr, "cannot write %s\n", json);
        return 1;
    }
    return 0;
}
