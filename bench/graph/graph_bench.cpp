// Command A on full-rate recordings (44 frames a second) of one and eight hours, against the
// cost of the bare walk over the log and the memory-bandwidth floor of that walk.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF
//   cmake --build build-rel --target graph_bench && build-rel/bin/graph_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/graph_command.h"
#include "app/program.h"
#include "platform/forwarding_gui.h"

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
std::unique_ptr<Recording> MakeRecording(int hours) {
    auto r = std::make_unique<Recording>();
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

Recording& RecordingOf(int hours) {
    static std::map<int, std::unique_ptr<Recording>> recordings;
    auto& r = recordings[hours];
    if (!r) r = MakeRecording(hours);
    return *r;
}

// Distinct 64-byte lines holding the channel's level and the time of every record.
std::int64_t LinesTouched(const FrameLog& log, std::int32_t channel) {
    std::int64_t lines = 0;
    std::uintptr_t last = 0;
    for (std::size_t i = 0; i < log.Size(); ++i) {
        const FrameSnapshot& s = log.At(i);
        for (const void* a :
             {static_cast<const void*>(&s.levels[static_cast<std::size_t>(channel)]),
              static_cast<const void*>(&s.timeMs)}) {
            const std::uintptr_t line = reinterpret_cast<std::uintptr_t>(a) / 64;
            if (line != last) ++lines;
            last = line;
        }
    }
    return lines;
}

std::uint64_t SumAll(const FrameLog& log) {
    std::uint64_t sum = 0;
    const std::size_t total = log.Size();
    for (std::size_t c = 0; c < log.ChunkCount(); ++c) {
        const std::size_t records =
            std::min(FrameLog::kChunkRecords, total - c * FrameLog::kChunkRecords);
        const auto* words = reinterpret_cast<const std::uint64_t*>(log.Chunk(c));
        const std::size_t count = records * sizeof(FrameSnapshot) / sizeof(std::uint64_t);
        for (std::size_t w = 0; w < count; ++w) sum += words[w];
    }
    return sum;
}

// Sequential read bandwidth in bytes a second, best of three passes over the 8-hour log.
double ReadBandwidth() {
    static const double bandwidth = [] {
        const FrameLog& log = RecordingOf(8).program.FrameLog;
        double best = 0;
        for (int pass = 0; pass < 3; ++pass) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(SumAll(log));
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::max(best,
                            static_cast<double>(log.Size() * sizeof(FrameSnapshot)) / took.count());
        }
        return best;
    }();
    return bandwidth;
}

void SetFloorCounters(benchmark::State& state, const FrameLog& log, std::int32_t channel) {
    const double bytes = static_cast<double>(LinesTouched(log, channel)) * 64;
    state.counters["snapshots"] = static_cast<double>(log.Size());
    state.counters["touched_MB"] = bytes / 1e6;
    state.counters["floor_ms"] = bytes / ReadBandwidth() * 1e3;
}

// Arguments: hours of recording, channel.
void BM_GraphA(benchmark::State& state) {
    Program& p = RecordingOf(static_cast<int>(state.range(0))).program;
    const auto channel = static_cast<std::int32_t>(state.range(1));
    for (auto _ : state) {
        p.entryText = std::to_string(channel);
        GraphCommand(p, kCmdGraph);
        benchmark::DoNotOptimize(p.GraphImage.Data());
    }
    SetFloorCounters(state, p.FrameLog, channel);
}

// The reads the drawing cannot avoid: one level and one time per record, in order.
void BM_LogWalk(benchmark::State& state) {
    const FrameLog& log = RecordingOf(static_cast<int>(state.range(0))).program.FrameLog;
    for (auto _ : state) {
        std::int64_t sum = 0;
        const std::size_t total = log.Size();
        for (std::size_t c = 0; c < log.ChunkCount(); ++c) {
            const FrameSnapshot* records = log.Chunk(c);
            const std::size_t count =
                std::min(FrameLog::kChunkRecords, total - c * FrameLog::kChunkRecords);
            for (std::size_t j = 0; j < count; ++j)
                sum += records[j].levels[kRampChannel] + records[j].timeMs;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetFloorCounters(state, log, kRampChannel);
}

void BM_SequentialRead(benchmark::State& state) {
    const FrameLog& log = RecordingOf(8).program.FrameLog;
    for (auto _ : state) benchmark::DoNotOptimize(SumAll(log));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(log.Size() * sizeof(FrameSnapshot)));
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
BENCHMARK(BM_LogWalk)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace tavrel

BENCHMARK_MAIN();
