// The cost of one batched repaint of the main window during a capture: every cell of the bank
// and the two status counters changed, then flushed and painted by Qt into the offscreen
// backing store. Also the same with only the counters, as in S.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/program.h"
#include "app/startup.h"
#include "app/windows.h"
#include "display/main_window.h"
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
        // Every level text drawn once, as after the first seconds of a capture.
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

// One capture wake-up: bytes arrive on the watched descriptor and the wait returns.
void BM_WakeOnDescriptor(benchmark::State& state) {
    Shown& w = Window();
    int fds[2];
    if (pipe(fds) != 0) return;
    char byte = 0;
    for (auto _ : state) {
        if (write(fds[1], &byte, 1) != 1) break;
        w.gui.WaitForActivity(fds[0], 50);
        if (read(fds[0], &byte, 1) != 1) break;
    }
    w.gui.WaitForActivity(-1, 0);  // the descriptor is no longer watched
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

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Window();  // opened and painted before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shown.reset();
    return 0;
}
