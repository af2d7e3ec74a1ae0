// DelayMainThread with many pending actions. Each action counts itself down
// on a scene object of its own, so a frame's cost grows linearly with the
// number of pending actions. The time per pending action per frame, printed
// for 1,000 / 10,000 / 50,000 pending, is set against the engine's own floor
// (objects with one trivial updating component each), which drifts up the
// same way as the working set outgrows the caches. Also measured: the frame
// that gives a batch of new actions their objects, and the frame in which a
// whole batch falls due and its objects are destroyed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "schedule/DelayMainThread.h"

namespace cs {

// The least an object that ticks itself costs: one float counted down.
class Countdown : public Component {
    CS_OBJECT(Countdown)
    void Update() override {
        benchmark::DoNotOptimize(_left -= static_cast<float>(Engine::Current().GetTime().deltaTime));
    }

private:
    float _left = 1e9f;
};
CS_REFLECT(Countdown, "Bench.Countdown") {
    t.Base<Component>();
}

}  // namespace cs

namespace {

constexpr double kFrame = 1.0 / 60;
// Far enough away that no action falls due while it is measured.
constexpr float kNever = 1e9f;

std::unique_ptr<cs::Engine> MakeEngine(cs::DelayMainThread*& dispatcher) {
    cs::Log::SetEcho(false);
    auto engine = std::make_unique<cs::Engine>();
    dispatcher = &engine->CreateObject("Dispatchers").AddComponent<cs::DelayMainThread>();
    return engine;
}

void AddActions(cs::DelayMainThread& dispatcher, int64_t count, float delay) {
    for (int64_t i = 0; i < count; ++i)
        dispatcher.Add(
            delay, [](const cs::Value&) {}, cs::Value(i));
}

void PerPending(benchmark::State& state) {
    state.counters["ns_per_pending"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The engine's floor: a frame of range(0) objects with one Countdown each.
void BM_EngineFloorFrame(benchmark::State& state) {
    cs::Log::SetEcho(false);
    cs::Engine engine;
    for (int64_t i = 0; i < state.range(0); ++i) engine.CreateObject("o").AddComponent<cs::Countdown>();
    engine.Tick(kFrame);  // run every Start once
    for (auto _ : state) engine.Tick(kFrame);
    PerPending(state);
}

// A frame while range(0) actions count down.
void BM_DelayCountdownFrame(benchmark::State& state) {
    cs::DelayMainThread* dispatcher = nullptr;
    auto engine = MakeEngine(dispatcher);
    AddActions(*dispatcher, state.range(0), kNever);
    engine->Tick(kFrame);  // the actions get their objects
    engine->Tick(kFrame);  // and their Starts run
    for (auto _ : state) engine->Tick(kFrame);
    PerPending(state);
}

// The frame that gives range(0) just-added actions their objects.
void BM_DelayHandOutFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        cs::DelayMainThread* dispatcher = nullptr;
        auto engine = MakeEngine(dispatcher);
        AddActions(*dispatcher, state.range(0), kNever);
        state.ResumeTiming();
        engine->Tick(kFrame);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    PerPending(state);
}

// The frame in which range(0) actions all run and their objects go.
void BM_DelayDueFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        cs::DelayMainThread* dispatcher = nullptr;
        auto engine = MakeEngine(dispatcher);
        AddActions(*dispatcher, state.range(0), 0);
        engine->Tick(kFrame);
        state.ResumeTiming();
        engine->Tick(kFrame);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    PerPending(state);
}

BENCHMARK(BM_EngineFloorFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DelayCountdownFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DelayHandOutFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DelayDueFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Prints, per benchmark, the time per pending action per frame at each size.
class PerPendingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Single runs, or the median when repeated.
        for (const Run& run : runs) {
            const bool repeated = run.run_type == Run::RT_Iteration && run.repetitions > 1;
            if (repeated || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
            // The counter is in seconds per pending action.
            _lines[run.run_name.function_name].push_back(
                {run.run_name.args, run.counters.at("ns_per_pending").value * 1e9});
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [benchmark, points] : _lines) {
            std::printf("%s, ns per pending action per frame:", benchmark.c_str());
            for (const auto& [pending, ns] : points) std::printf("  %s pending %.1f", pending.c_str(), ns);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::vector<std::pair<std::string, double>>> _lines;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerPendingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
