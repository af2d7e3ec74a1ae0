// One frame of 10,000 scene objects, each with one updating component,
// against a plain loop of 10,000 virtual calls (and, for reference, the same
// loop with the calls inlined).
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

// The baseline's items: two types override Update and which one an item is
// is decided at run time, so the compiler cannot turn the calls into direct
// ones and each goes through the vtable, as the engine's calls do.
namespace cs::bench {
struct Updatable {
    virtual ~Updatable() = default;
    virtual void Update() = 0;
};
struct Counter : Updatable {
    int64_t turns = 0;
    void Update() override { benchmark::DoNotOptimize(++turns); }
};
struct DoubleCounter : Updatable {
    int64_t turns = 0;
    void Update() override { benchmark::DoNotOptimize(turns += 2); }
};
}  // namespace cs::bench

namespace {

constexpr int kObjects = 10000;

void CountUpdates(benchmark::State& state) {
    state.counters["ns_per_update"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kObjects, benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
}

// A hierarchy the compiler sees whole, with one final type: the loop has no
// call left, only the increments.
struct InlinedUpdatable {
    virtual ~InlinedUpdatable() = default;
    virtual void Update() = 0;
};
struct InlinedCounter final : InlinedUpdatable {
    int64_t turns = 0;
    void Update() override { benchmark::DoNotOptimize(++turns); }
};

void BM_InlinedUpdates(benchmark::State& state) {
    std::vector<std::unique_ptr<InlinedUpdatable>> items;
    for (int i = 0; i < kObjects; ++i) items.push_back(std::make_unique<InlinedCounter>());
    for (auto _ : state)
        for (auto& item : items) item->Update();
    CountUpdates(state);
}

void BM_VirtualCallBaseline(benchmark::State& state) {
    bool doubled = false;
    benchmark::DoNotOptimize(doubled);  // every item is a Counter, but the compiler cannot know it
    std::vector<std::unique_ptr<cs::bench::Updatable>> items;
    for (int i = 0; i < kObjects; ++i) {
        if (doubled) {
            items.push_back(std::make_unique<cs::bench::DoubleCounter>());
        } else {
            items.push_back(std::make_unique<cs::bench::Counter>());
        }
    }
    for (auto _ : state)
        for (auto& item : items) item->Update();
    CountUpdates(state);
}

void BM_EngineFrame(benchmark::State& state) {
    cs::Log::SetEcho(false);
    cs::Engine engine;
    for (int i = 0; i < kObjects; ++i) engine.CreateObject("o").AddComponent<cs::Spinner>();
    engine.Tick(1.0 / 60);  // run every Start once
    for (auto _ : state) engine.Tick(1.0 / 60);
    CountUpdates(state);
}

// The reporter compares the runs after the baseline with it: the inlined loop goes first.
BENCHMARK(BM_InlinedUpdates)->Unit(benchmark::kMicrosecond);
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
