// Google Benchmark's runs as figures for `--json FILE`: the console table as usual, and the CPU
// time of each run kept in a FigureSet, named from the program's own table of its functions.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/figures.h"

namespace tavrel::bench {

class FigureReporter final : public benchmark::ConsoleReporter {
  public:
    FigureReporter(FigureSet& figures, std::map<std::string, std::string> names)
        : figures_(figures), names_(std::move(names)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Times only: the coefficient of variation is a ratio.
            if (run.error_occurred || run.aggregate_unit != benchmark::kTime) continue;
            const auto known = names_.find(run.run_name.function_name);
            std::string name = known != names_.end() ? known->second : run.run_name.function_name;
            if (!run.run_name.args.empty()) name += ", " + run.run_name.args;
            if (!run.aggregate_name.empty()) name += " (" + run.aggregate_name + ")";
            figures_.Add(name, run.GetAdjustedCPUTime(),
                         benchmark::GetTimeUnitString(run.time_unit),
                         run.benchmark_name() + ", CPU time");
        }
    }

  private:
    FigureSet& figures_;
    std::map<std::string, std::string> names_;
};

// The main of a Google Benchmark program: `--json FILE` is taken out, every other argument goes
// to Google Benchmark, which rejects what it does not know (exit code 2).
inline int RunBenchmarks(const char* bench, std::map<std::string, std::string> names, int argc,
                         char** argv) {
    FigureSet figures(bench);
    if (!figures.TakeJsonOption(argc, argv)) {
        std::fprintf(stderr, "%s: --json needs a file\n", bench);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    FigureReporter reporter(figures, std::move(names));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return figures.Write() ? 0 : 1;
}

}  // namespace tavrel::bench
