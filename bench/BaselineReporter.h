#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cs::bench {

// After the console report, prints each benchmark's figure against the one of
// the run whose name holds "Baseline" (run first). With repetitions only the
// means count. `figure` reads a run's figure; `print` writes the comparison.
class BaselineReporter : public benchmark::ConsoleReporter {
public:
    using Figure = std::function<double(const Run&)>;
    using Print = std::function<void(double figure, double baseline)>;

    BaselineReporter(Figure figure, Print print) : _figure(std::move(figure)), _print(std::move(print)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool repeated = run.repetitions > 1;
            if (repeated ? run.run_type != Run::RT_Aggregate || run.aggregate_name != "mean"
                         : run.run_type == Run::RT_Aggregate)
                continue;
            const double value = _figure(run);
            if (run.benchmark_name().find("Baseline") != std::string::npos) {
                _baseline = value;
            } else if (_baseline > 0) {
                _print(value, _baseline);
            }
        }
    }

private:
    Figure _figure;
    Print _print;
    double _baseline = 0;
};

// Runs every registered benchmark through `reporter`.
inline int RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace cs::bench
