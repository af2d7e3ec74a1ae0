// The Lua bridge against raw Lua C API calls: (a) ILRTSetup.ExecuteMethod by
// name of a one-argument static script method (the script host's door, on a
// code file loaded as the shell loads it) against lua_pcall of the same
// function; (b) a Lua loop calling a native method through the bridge
// against the same loop calling a hand-written lua_CFunction; (c) a pure Lua
// loop under the script watchdog's count hook against the same loop with
// the hook removed.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BaselineReporter.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/LoadChildObj.h"
#include "scripthost/LuaAssembly.h"
#include "scripthost/LuaScriptMethod.h"
#include "scripthost/ScriptDomain.h"

namespace cs {

class BenchCounter : public Object {
    CS_OBJECT(BenchCounter)
    int64_t Add(int64_t n) { return total += n; }
    int64_t total = 0;
};
CS_REFLECT(BenchCounter, "Bench.Counter") {
    t.Base<Object>();
    t.Method("Add", &BenchCounter::Add);
}

}  // namespace cs

namespace {

constexpr int kLoop = 1000;  // native calls per Lua loop

constexpr const char* kScript = R"(
local Calls = class("Bench.Calls")
function Calls.Inc(x) return x + 1 end
function Calls.Loop(counter, n) for i = 1, n do counter:Add(i) end end
function Calls.Sum(n) local s = 0 for i = 1, n do s = s + i % 7 end return s end
)";

struct Fixture {
    Fixture() : domain(cs::ScriptDomain::Options{}) {
        cs::Log::SetEcho(false);
        if (!domain.LoadChunk("Bench/Calls.lua", kScript).empty()) std::abort();
        inc = domain.FindMethod("Bench.Calls", "Inc", 1);
        loop = domain.FindMethod("Bench.Calls", "Loop", 2);
        sum = domain.FindMethod("Bench.Calls", "Sum", 1);
    }
    cs::ScriptDomain domain;
    cs::ScriptMethodPtr inc;
    cs::ScriptMethodPtr loop;
    cs::ScriptMethodPtr sum;
};

void BM_PcallBaseline(benchmark::State& state) {
    Fixture f;
    lua_State* L = f.domain.State();
    int64_t i = 0;
    for (auto _ : state) {
        f.inc->PushFunction(L);
        lua_pushinteger(L, ++i);
        lua_pcall(L, 1, 1, 0);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
}

// The script host with the bench script loaded as the lobby code (kid -1)
// from a package folder of its own.
struct HostFixture {
    HostFixture() {
        cs::Log::SetEcho(false);
        std::string pattern = (std::filesystem::temp_directory_path() / "cs-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        const std::vector<uint8_t> code = cs::LuaAssembly::Write({{"Bench/Calls.lua", kScript}});
        std::ofstream(dir + "/HotFixProject.dll", std::ios::binary)
            .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
        cs::Application::SetPackagePath(dir);
        setup = &engine.CreateObject("ILRTSetup").AddComponent<cs::ILRTSetup>();
        bool loaded = false;
        setup->LoadDll(-1, "HotFixProject", [&](int) { loaded = true; });
        for (int frame = 0; frame < 100 && !loaded; ++frame) engine.Tick(0.02);
        if (!loaded) std::abort();
    }
    ~HostFixture() {
        cs::LoadChildObj::ResetDomainForTests();
        std::filesystem::remove_all(dir);
    }
    cs::Engine engine;
    std::string dir;
    cs::ILRTSetup* setup = nullptr;
};

void BM_ExecuteMethodByName(benchmark::State& state) {
    HostFixture f;
    int64_t i = 0;
    for (auto _ : state) {
        const cs::Value arg(++i);
        benchmark::DoNotOptimize(
            f.setup->ExecuteMethod(-1, "Bench", "Calls", "Inc", cs::Value(), std::span(&arg, 1)));
    }
}

constexpr const char* kRawCounter = "Bench.RawCounter";

// The hand-written binding: a userdata holding the counter, its metatable's
// __index a table with one C function that checks its receiver and argument
// the usual way (an unchecked one would crash on counter.Add(5)).
int RawAdd(lua_State* L) {
    auto* counter = *static_cast<cs::BenchCounter**>(luaL_checkudata(L, 1, kRawCounter));
    lua_pushinteger(L, counter->Add(luaL_checkinteger(L, 2)));
    return 1;
}

void BM_CFunctionLoopBaseline(benchmark::State& state) {
    Fixture f;
    lua_State* L = f.domain.State();
    cs::BenchCounter counter;
    for (auto _ : state) {
        f.loop->PushFunction(L);
        *static_cast<cs::BenchCounter**>(lua_newuserdatauv(L, sizeof(cs::BenchCounter*), 0)) = &counter;
        if (luaL_newmetatable(L, kRawCounter)) {
            lua_createtable(L, 0, 1);
            lua_pushcfunction(L, &RawAdd);
            lua_setfield(L, -2, "Add");
            lua_setfield(L, -2, "__index");
        }
        lua_setmetatable(L, -2);
        lua_pushinteger(L, kLoop);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) std::abort();
    }
    benchmark::DoNotOptimize(counter.total);
}

void BM_BridgeMethodLoop(benchmark::State& state) {
    Fixture f;
    auto counter = std::make_shared<cs::BenchCounter>();
    const cs::Value args[] = {cs::Value(counter), cs::Value(kLoop)};
    for (auto _ : state) f.domain.Call(*f.loop, cs::Value(), args);
    benchmark::DoNotOptimize(counter->total);
}

constexpr int kSumLoop = 100000;  // Lua loop iterations, about 5 instructions each

void RunSum(Fixture& f, benchmark::State& state) {
    const cs::Value n(kSumLoop);
    for (auto _ : state) benchmark::DoNotOptimize(f.domain.Call(*f.sum, cs::Value(), std::span(&n, 1)));
}

void BM_ScriptSumUnhookedBaseline(benchmark::State& state) {
    Fixture f;
    lua_sethook(f.domain.State(), nullptr, 0, 0);
    RunSum(f, state);
}

void BM_ScriptSumWatched(benchmark::State& state) {
    Fixture f;
    RunSum(f, state);
}

BENCHMARK(BM_PcallBaseline);
BENCHMARK(BM_ExecuteMethodByName);
BENCHMARK(BM_CFunctionLoopBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BridgeMethodLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptSumUnhookedBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptSumWatched)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Figures are ns per call: per ExecuteMethod, per native call inside the loop, or per iteration
    // of the pure Lua loop.
    int comparison = 0;
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) {
            const double ns =
                run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
            if (run.benchmark_name().find("Sum") != std::string::npos) return ns / kSumLoop;
            return run.benchmark_name().find("Loop") != std::string::npos ? ns / kLoop : ns;
        },
        [&comparison](double ns, double baseline) {
            const int which = comparison++;
            if (which == 2) {
                std::printf(
                    "script watchdog, a Lua loop iteration with the count hook vs without: %.2f ns against "
                    "%.2f ns, ratio %.3f\n",
                    ns, baseline, baseline / ns);
                return;
            }
            const char* what = which == 0 ? "ILRTSetup.ExecuteMethod by name vs lua_pcall"
                                          : "native method from a Lua loop vs lua_CFunction";
            std::printf("script bridge, %s: %.1f ns against %.1f ns, ratio %.2f (goal >= 0.3)\n", what, ns,
                        baseline, baseline / ns);
        });
    return cs::bench::RunBenchmarks(argc, argv, reporter);
}
