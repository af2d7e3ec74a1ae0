// One bus message to an event with 4 handlers, against calling the same 4
// handlers as plain std::functions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaselineReporter.h"
#include "core/MM.h"
#include "engine/Log.h"

namespace {

// Both benchmarks get their handlers from MakeHandlers and send an equally built payload, so the
// difference between them is the cost of going through the bus. Main divides the direct time by
// the bus time to get the printed ratio.
constexpr int kHandlers = 4;

using Handler = std::function<void(std::shared_ptr<cs::MMMsgObj>, int)>;

// The handlers hold sink by reference, so it must outlive every copy of them.
std::vector<Handler> MakeHandlers(int64_t& sink) {
    std::vector<Handler> handlers;
    for (int i = 0; i < kHandlers; ++i)
        handlers.emplace_back([&sink](std::shared_ptr<cs::MMMsgObj> msg, int id) {
            // Using both arguments and keeping the sum stops the compiler from dropping the
            // handler's work.
            benchmark::DoNotOptimize(sink += id + static_cast<int64_t>(msg->nInstructions.size()));
        });
    return handlers;
}


void BM_DirectCallsBaseline(benchmark::State& state) {
    int64_t sink = 0;
    const std::vector<Handler> handlers = MakeHandlers(sink);
    const auto payload = cs::MMMsgObj::Creator(cs::Value(1), "PopWinTipPopWin", "");
    // The handler takes its shared_ptr by value, so the baseline includes a reference count update
    // per call.
    for (auto _ : state)
        for (const Handler& handler : handlers) handler(payload, 1);
    // One item is a delivery to all four handlers, not a single call.
    state.SetItemsProcessed(state.iterations());
}

void BM_SendMsg(benchmark::State& state) {
    cs::Log::SetEcho(false);
    cs::MM::ResetForTests();
    int64_t sink = 0;
    for (Handler& handler : MakeHandlers(sink)) cs::MM::RegEvent("Bench", "PopWin", std::move(handler), 0);
    // Built before the loop so that making the string is not timed.
    const std::string event = "PopWin";
    const auto payload = cs::MMMsgObj::Creator(cs::Value(1), "PopWinTipPopWin", "");
    for (auto _ : state) cs::MM::SendMsg(event, payload, 1, 10);
    state.SetItemsProcessed(state.iterations());
    // Called while sink still exists, since the registered handlers refer to it.
    cs::MM::ResetForTests();
}

BENCHMARK(BM_DirectCallsBaseline);
BENCHMARK(BM_SendMsg);

}  // namespace

int main(int argc, char** argv) {
    // Figures are nanoseconds per delivery to 4 handlers.
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) { return run.GetAdjustedRealTime(); },
        [](double ns, double baseline) {
            // With 100 ns direct and 400 ns through the bus, this prints 2500000 deliveries/s and
            // a ratio of 0.25, so higher is better.
            std::printf("bus: %.0f deliveries/s (%.1f ns), direct calls: %.0f/s (%.1f ns), ratio %.2f (goal >= 0.25)\n",
                        1e9 / ns, ns, 1e9 / baseline, baseline, baseline / ns);
        });
    return cs::bench::RunBenchmarks(argc, argv, reporter);
}
