// One frame of 10,000 scene objects, each with one updating component,
// against a plain loop of 10,000 virtual calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "BaselineReporter.h"
#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"

namespace cs {

class Spinner : public Component {
    CS_OBJECT(Spinner)
    void Update() override { benchmark::DoNotOptimize(++_turns); }

private:
    int64_t _turns = 0;
};
CS_REFLECT(Spinner, "Bench.Spinner") { t.Base<Component>(); }

}  // namespace cs

namespace {

constexpr int kObjects = 10000;

struct Updatable {
    virtual ~Updatable() = default;
    virtual void Update() = 0;
};
struct Counter final : Updatable {
    int64_t turns = 0;
    void Update() override { benchmark::DoNotOptimize(++turns); }
};

void BM_VirtualCallBaseline(benchmark::State& state) {
    std::vector<std::unique_ptr<Updatable>> items;
    for (int i = 0; i < kObjects; ++i) items.push_back(std::make_unique<Counter>());
    for (auto _ : state)
        for (auto& item : items) item->Update();
    state.counters["ns_per_update"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kObjects, benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
}

void BM_EngineFrame(benchmark::State& state) {
    cs::Log::SetEcho(false);
    cs::Engine engine;
    for (int i = 0; i < kObjects; ++i) engine.CreateObject("o").AddComponent<cs::Spinner>();
    engine.Tick(1.0 / 60);  // run every Start once
    for (auto _ : state) engine.Tick(1.0 / 60);
    state.counters["ns_per_update"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kObjects, benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
}

BENCHMARK(BM_VirtualCallBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Figures are ns per component update: microseconds per frame over the objects.
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) { return run.GetAdjustedRealTime() * 1000.0 / kObjects; },
        [](double ns, double baseline) {
            std::printf("engine frame: %.2f ns per component update, %.2fx the virtual-call baseline (%.2f ns)\n",
                        ns, ns / baseline, baseline);
        });
    return cs::bench::RunBenchmarks(argc, argv, reporter);
}
