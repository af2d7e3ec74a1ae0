// VersionManifest::Parse of manifests of 1,000, 10,000 and 100,000 entries:
// the time per entry should stay the same (linear parse), so each size is
// reported against the 1,000-entry run. Every iteration parses 100,000
// entries in all (100 manifests of 1,000, 10 of 10,000, one of 100,000) and
// keeps them until it ends, so each size allocates and first touches the
// same memory: otherwise only the large run would pay for the pages the
// allocator hands back between iterations, and the figure would say more
// about malloc than about the parse.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BaselineReporter.h"
#include "hotfix/VersionManifest.h"

namespace {

// A control line and `entries` lines of the packer's form.
std::string Manifest(int64_t entries) {
    std::string text = "control,0,99,0,0,login,start\n";
    for (int64_t i = 0; i < entries; ++i)
        text += fmt::format("panel{},{:032x},7,{},{}\n", i, i * 2654435761u, i % 7 + 1, 1000 + i);
    return text;
}

constexpr int64_t kEntriesPerIteration = 100000;

void Parse(benchmark::State& state) {
    const std::string text = Manifest(state.range(0));
    const int64_t manifests = kEntriesPerIteration / state.range(0);
    for (auto _ : state) {
        std::vector<cs::VersionManifest> parsed;
        parsed.reserve(static_cast<size_t>(manifests));
        for (int64_t i = 0; i < manifests; ++i) {
            parsed.push_back(cs::VersionManifest::Parse(text));
            if (!parsed.back().Error().empty()) state.SkipWithError(parsed.back().Error().c_str());
        }
        benchmark::DoNotOptimize(parsed.data());
    }
    state.counters["ns_per_entry"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kEntriesPerIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParseBaseline(benchmark::State& state) {
    Parse(state);
}
void BM_Parse(benchmark::State& state) {
    Parse(state);
}

BENCHMARK(BM_ParseBaseline)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Figures are ns per entry.
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) {
            return run.counters.at("ns_per_entry").value * 1e9;
        },
        [](double ns, double baseline) {
            std::printf(
                "manifest parse: %.0f ns per entry, %.2fx the per-entry time at 1,000 entries (%.0f ns)\n",
                ns, ns / baseline, baseline);
        });
    return cs::bench::RunBenchmarks(argc, argv, reporter);
}
