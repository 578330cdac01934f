// Comparing two lines of an hour at 44 full frames a second (512 channels), the second 23 ms
// late: with 48 channels moving every frame, as a busy show, and with all 512 moving, the most
// changes a line can carry. The logs are kept as a capture keeps them (full chunks packed).
//
//   compare_bench [--json FILE] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "bench/common/benchmark_figures.h"
#include "display/line_compare.h"

namespace tavrel {
namespace {

constexpr int kFramesPerSecond = 44;

struct Lines {
    FrameLog first, second;
};

void Fill(FrameLog& log, int hours, int moving, std::int32_t delayMs) {
    const std::int64_t frames = std::int64_t{hours} * 3600 * kFramesPerSecond;
    for (std::int64_t i = 0; i < frames; ++i) {
        FrameSnapshot* s = log.AppendSnapshot();
        if (s == nullptr) break;
        s->slotCount = kSlots;
        for (int c = 1; c < kSlots; ++c)
            s->levels[static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(c <= moving ? i * (c % 3 + 1) + c : c);
        s->timeMs = static_cast<std::int32_t>(i * 1000 / kFramesPerSecond) + delayMs;
    }
    log.FinishPacking();
}

const Lines& LinesOf(int hours, int moving) {
    static std::map<std::pair<int, int>, std::unique_ptr<Lines>> made;
    auto& lines = made[{hours, moving}];
    if (!lines) {
        lines = std::make_unique<Lines>();
        Fill(lines->first, hours, moving, 0);
        Fill(lines->second, hours, moving, 23);
    }
    return *lines;
}

// Arguments: hours, channels moving every frame.
void BM_CompareLines(benchmark::State& state) {
    const Lines& lines =
        LinesOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::uint64_t matched = 0;
    for (auto _ : state) {
        const LineComparison c = CompareLines(lines.first, lines.second);
        matched = c.matched;
        benchmark::DoNotOptimize(matched);
    }
    state.counters["records"] = static_cast<double>(lines.first.Size() + lines.second.Size());
    state.counters["matched"] = static_cast<double>(matched);
}

BENCHMARK(BM_CompareLines)
    ->ArgNames({"hours", "moving"})
    ->Args({1, 48})
    ->Args({1, 512})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
    return tavrel::bench::RunBenchmarks(
        "compare_bench", {{"BM_CompareLines", "two lines of 44 frames/s compared"}}, argc, argv);
}
