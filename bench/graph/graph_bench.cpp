// Command A on full-rate recordings (44 frames a second) of one and eight hours, on the log as it
// is kept (full chunks packed) and on the same log kept plain, and the bare walk over the
// times and one channel's levels. bench/framelog draws the light show.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF
//   cmake --build build-rel --target graph_bench && build-rel/bin/graph_bench
//   graph_bench [--json FILE] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/commands.h"
#include "app/graph_command.h"
#include "app/program.h"
#include "bench/common/benchmark_figures.h"
#include "platform/forwarding_gui.h"
#include "recording/slot_reader.h"

namespace tavrel {
namespace {

constexpr int kFramesPerSecond = 44;
// Fades up and down that move every frame: channel 1's level shares a cache line with the
// record's time more often than not, channel 300's never does.
constexpr std::int32_t kRampChannel = 1;
constexpr std::int32_t kFarRampChannel = 300;
constexpr std::int32_t kNoiseChannel = 2;  // a new random level every frame: long segments

struct Recording {
    NullGui gui;
    ManualTickCounter ticks;
    Program program{gui, ticks};
};

// Every frame full: all 513 slots written, as raw recording does.
std::unique_ptr<Recording> MakeRecording(int hours, bool packed) {
    auto r = std::make_unique<Recording>();
    r->program.FrameLog.SetPacking(packed);
    const std::int64_t frames = std::int64_t{hours} * 3600 * kFramesPerSecond;
    std::uint32_t seed = 1;
    for (std::int64_t i = 0; i < frames; ++i) {
        FrameSnapshot* s = r->program.FrameLog.AppendSnapshot();
        if (s == nullptr) break;
        for (std::size_t c = 0; c < s->levels.size(); ++c)
            s->levels[c] = static_cast<std::uint8_t>(i + c);
        const std::int64_t phase = i % 510;
        s->levels[kRampChannel] = static_cast<std::uint8_t>(phase < 255 ? phase : 510 - phase);
        s->levels[kFarRampChannel] = static_cast<std::uint8_t>(255 - s->levels[kRampChannel]);
        seed = seed * 1664525u + 1013904223u;
        s->levels[kNoiseChannel] = static_cast<std::uint8_t>(seed >> 24);
        s->timeMs = static_cast<std::int32_t>(i * 1000 / kFramesPerSecond);
    }
    return r;
}

Recording& RecordingOf(int hours, bool packed) {
    static std::map<std::pair<int, bool>, std::unique_ptr<Recording>> recordings;
    auto& r = recordings[{hours, packed}];
    if (!r) r = MakeRecording(hours, packed);
    return *r;
}

// Arguments: hours of recording, channel.
void GraphA(benchmark::State& state, bool packed) {
    Program& p = RecordingOf(static_cast<int>(state.range(0)), packed).program;
    const auto channel = static_cast<std::int32_t>(state.range(1));
    for (auto _ : state) {
        p.entryText = std::to_string(channel);
        GraphCommand(p, kCmdGraph);
        benchmark::DoNotOptimize(p.GraphImage.Data());
    }
    state.counters["snapshots"] = static_cast<double>(p.FrameLog.Size());
    state.counters["held_MB"] = static_cast<double>(p.FrameLog.BytesHeld()) / 1e6;
}

// The log as it is kept: full chunks packed.
void BM_GraphA(benchmark::State& state) {
    GraphA(state, true);
}

// The same recording with every chunk kept as plain records.
void BM_GraphAPlain(benchmark::State& state) {
    GraphA(state, false);
}

// The reads the drawing cannot avoid: the times and one level of every record, chunk by chunk.
void BM_SlotWalk(benchmark::State& state) {
    const FrameLog& log = RecordingOf(static_cast<int>(state.range(0)), true).program.FrameLog;
    for (auto _ : state) {
        std::int64_t sum = 0;
        SlotReader reader(log, kRampChannel);
        while (reader.Next()) {
            for (std::size_t j = 0; j < reader.Count(); ++j)
                sum += reader.Levels()[j] + reader.Times()[j];
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_GraphA)
    ->ArgNames({"hours", "channel"})
    ->Args({1, kRampChannel})
    ->Args({8, kRampChannel})
    ->Args({8, kFarRampChannel})
    ->Args({1, kNoiseChannel})
    ->Args({8, kNoiseChannel})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_GraphAPlain)
    ->ArgNames({"hours", "channel"})
    ->Args({8, kRampChannel})
    ->Args({8, kNoiseChannel})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_SlotWalk)
    ->ArgName("hours")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
    return tavrel::bench::RunBenchmarks(
        "graph_bench",
        {{"BM_GraphA", "graph A on a synthetic recording, packed log"},
         {"BM_GraphAPlain", "graph A on a synthetic recording [plain log]"},
         {"BM_SlotWalk", "walk over the times and one channel's levels, packed log"}},
        argc, argv);
}
