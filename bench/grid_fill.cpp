// The remote error log's browse page filling its grid scroll view with 10,000
// report rows over frames (one row a frame, as the page creates them): the
// worst frame's time (the engine's whole frame: updates, routines, the row's
// copy and fill) against the frame budget at 60 fps. Drawing is left out:
// the renderer's cost is measured by bench/draw.cpp. The baseline is a frame
// of the same page with nothing being created; for contrast, the same 10,000
// rows made at once, in one frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BaselineReporter.h"
#include "diagnostics/HttpErrBugItem.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "ui/VarekScrollView.h"

namespace {

constexpr int kItems = 10000;
constexpr int kWidth = 1280, kHeight = 720;
// About 16.67 ms. This is wall time to compare with, while kFrame is the time step in seconds that
// the engine is told has passed; no frame waits for it.
constexpr double kBudgetMs = 1000.0 / 60;
constexpr double kFrame = 1.0 / 60;

using Clock = std::chrono::steady_clock;

// Converts to fractional milliseconds, so short frames are not rounded to 0: 1,500,000 ns gives
// 1.5.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Builds one map per row, with numbers and flags held as strings. Ids start at 1, every third row
// from the first is marked solved, and the counters run from 1 to 7 and start over.
cs::Value Entries() {
    auto list = std::make_shared<cs::List>();
    for (int i = 0; i < kItems; ++i) {
        auto entry = std::make_shared<cs::Map>();
        (*entry)["id"] = cs::Value(std::to_string(i + 1));
        (*entry)["game_id"] = cs::Value("108");
        (*entry)["player_id"] = cs::Value(std::to_string(10000 + i));
        (*entry)["player_name"] = cs::Value("玩家" + std::to_string(i));
        (*entry)["game_model"] = cs::Value("Pixel 7");
        (*entry)["game_name"] = cs::Value("lobby");
        (*entry)["game_version"] = cs::Value("1.0.3");
        (*entry)["system_version"] = cs::Value("Android 14");
        (*entry)["error_log"] = cs::Value("NullReferenceException #" + std::to_string(i) + "\r\n  at Lobby.Open()");
        (*entry)["create_time"] = cs::Value("2026-12-25 18:00:00");
        (*entry)["is_solve"] = cs::Value(i % 3 == 0 ? "1" : "0");
        (*entry)["counter"] = cs::Value(std::to_string(1 + i % 7));
        list->push_back(cs::Value(entry));
    }
    return cs::Value(list);
}

// The browse page's list: a 1240 x 600 masked scroll view whose row template
// has the row's ten labels, its toggle and its delete button.
struct Page {
    // Builds the page from the outside in: canvas, scroll view, content, then the row template
    // with its parts. The grid gets the template once the row's fields are all set.
    Page() {
        cs::Log::SetEcho(false);
        cs::Device::SetScreenSize(kWidth, kHeight);
        engine = std::make_unique<cs::Engine>();
        cs::SceneObject& canvas = engine->CreateObject("Canvas");
        canvas.AddComponent<cs::Canvas>();
        cs::SceneObject& lsv = Box(canvas, "HttpLogPanelLSV", 20, 60, 1240, 600);
        lsv.AddComponent<cs::Image>().SetColor({0, 0, 0, 0.8f});
        lsv.AddComponent<cs::RectMask>();
        auto& sr = lsv.AddComponent<cs::ScrollRect>();
        cs::SceneObject& content = Box(lsv, "Content", 0, 600, 1240, 600);
        // With the pivot at the top left, the position (0, 600) puts the content's top edge at the
        // top of the 600-high view. With the pivot Box sets, the content would lie just above the
        // view.
        content.GetTransform().SetPivot({0, 1});
        sr.SetContent(&content.GetTransform());
        grid = &lsv.AddComponent<cs::VarekScrollView>();
        grid->_sr = cs::Handle<cs::ScrollRect>(&sr);
        grid->_content = cs::Handle<cs::Transform>(&content.GetTransform());
        grid->SetVerticalOnOff(true);
        grid->_placeNewItems = true;

        // The template sits 40 below the content's lower edge, which is its own height.
        cs::SceneObject& row = Box(content, "Row", 0, -40, 1240, 40);
        auto& item = row.AddComponent<cs::HttpErrBugItem>();
        float x = 0;
        // Each call places a label at x and moves x on by its width, so the order of the calls
        // below is the order of the columns. PlayerName, third, starts at 60 + 90 = 150. The ten
        // widths add up to the row's 1240.
        auto label = [&](const char* name, float width) {
            cs::Text& text = Box(row, name, x, 0, width, 40).AddComponent<cs::Text>();
            text.SetFontSize(18);
            x += width;
            return cs::Handle<cs::Text>(&text);
        };
        item._id = label("Id", 60);
        item._playerID = label("PlayerId", 90);
        item._playerName = label("PlayerName", 160);
        item._gameName = label("GameName", 80);
        item._gameVer = label("GameVer", 70);
        item._sysVer = label("SysVer", 110);
        item._errLog = label("ErrLog", 380);
        item._dateTime = label("DateTime", 190);
        item._counterTxt = label("Counter", 50);
        item._solveTxt = label("Header", 50);
        // The toggle and the delete box share one square at the start of the last label, which
        // also begins at 1190. A height of 30 at y 5 centres them in the 40-high row.
        cs::SceneObject& toggle = Box(row, "Solve", 1190, 5, 30, 30);
        toggle.AddComponent<cs::Image>();
        item._solveToggle = cs::Handle<cs::Toggle>(&toggle.AddComponent<cs::Toggle>());
        cs::SceneObject& del = Box(row, "Del", 1190, 5, 30, 30);
        del.AddComponent<cs::Image>();
        item._delBtnGO = cs::Handle<cs::SceneObject>(&del);
        grid->_itemTemplete = cs::Handle<cs::Transform>(&row.GetTransform());
        // The page's first tick happens here and its time is dropped, so the benchmarks do not
        // record it.
        Frame();
    }

    // Anchors and pivot at (0, 0) make x and y the offset from the parent's lower left corner to
    // the box's own. Callers that need another pivot set it afterwards, as the content does.
    cs::SceneObject& Box(cs::SceneObject& parent, const char* name, float x, float y, float w, float h) {
        cs::SceneObject& o = engine->CreateObject(name, &parent);
        cs::Transform& t = o.GetTransform();
        t.SetAnchorMin({0, 0});
        t.SetAnchorMax({0, 0});
        t.SetPivot({0, 0});
        t.SetAnchoredPosition({x, y});
        t.SetSizeDelta({w, h});
        return o;
    }

    // One frame; its time in milliseconds.
    double Frame() {
        // Only the tick lies between the two clock readings, and the clock is steady, so changes
        // to the system time cannot distort a sample.
        const auto start = Clock::now();
        engine->Tick(kFrame);
        return Ms(Clock::now() - start);
    }

    std::unique_ptr<cs::Engine> engine;
    // Points at a component on an object made by the engine above, so it must not be used after
    // the engine is gone.
    cs::VarekScrollView* grid = nullptr;
};

// Collects one time per sample. Each benchmark calls Report once, after its loop, to turn the
// samples into counters; the reporter in main reads worst_ms.
struct FrameTimes {
    std::vector<double> ms;
    void Report(benchmark::State& state) {
        // Sorting in place puts the worst time last and loses the order of the frames.
        std::sort(ms.begin(), ms.end());
        const double worst = ms.empty() ? 0 : ms.back();
        // For 10,000 samples this is index 9900, with 99 samples after it. The index stays below
        // the size for any list that is not empty; a single sample gives index 0.
        const double p99 = ms.empty() ? 0 : ms[ms.size() * 99 / 100];
        double sum = 0;
        for (double m : ms) sum += m;
        state.counters["frames"] = static_cast<double>(ms.size());
        state.counters["worst_ms"] = worst;
        state.counters["p99_ms"] = p99;
        state.counters["mean_ms"] = ms.empty() ? 0 : sum / static_cast<double>(ms.size());
        // 1 means the worst frame used the whole budget; 8.33 ms gives about 0.5.
        state.counters["worst_of_budget"] = worst / kBudgetMs;
    }
};

void BM_IdlePageFrameBaseline(benchmark::State& state) {
    Page page;
    FrameTimes times;
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i) times.ms.push_back(page.Frame());
    times.Report(state);
}

void BM_GridFillOverFrames(benchmark::State& state) {
    const cs::Value entries = Entries();
    FrameTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        // The page is destroyed at the end of each iteration with the library's timer running.
        // That affects the library's own time but not worst_ms, which comes from the samples
        // alone.
        Page page;
        state.ResumeTiming();
        bool done = false;
        // The callback holds a reference to the local flag, so it must not be called after this
        // iteration. The loop below ends only when the grid calls it.
        const cs::Value act = cs::Value::FromFunction([&done](std::span<const cs::Value>) {
            done = true;
            return cs::Value();
        });
        // The rows are not there yet when this returns; they appear during the ticks below, and
        // each tick is one sample.
        page.grid->CreateItemIEnum(kItems, "HttpErrBugItem", "Init", entries, act, 0, 0, 0, 100, 0);
        while (!done) times.ms.push_back(page.Frame());
        benchmark::DoNotOptimize(page.grid->GetAllItem().size());
    }
    times.Report(state);
}

void BM_GridFillAtOnce(benchmark::State& state) {
    const cs::Value entries = Entries();
    FrameTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        Page page;
        state.ResumeTiming();
        const auto start = Clock::now();
        page.grid->CreateItem(kItems, "HttpErrBugItem", "Init", entries, 0, 0);
        // This frame is part of the same sample, so work that the new rows leave to their first
        // tick counts too. With one sample, worst, p99 and mean are equal.
        page.Frame();
        times.ms.push_back(Ms(Clock::now() - start));
    }
    times.Report(state);
}

// One iteration is fixed because each already covers a whole fill or 10,000 frames. The baseline
// is registered first so that the reporter can compare both fills with it.
BENCHMARK(BM_IdlePageFrameBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFillOverFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFillAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) {
            // A run without the counter gives 0 instead of throwing as at() would. As a baseline,
            // 0 makes the reporter print no comparison.
            const auto it = run.counters.find("worst_ms");
            return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
        },
        [](double worst, double baseline) {
            // A worst frame of 5 ms against an idle worst of 0.5 ms prints 0.30 of the budget and
            // 10.0 x.
            std::printf("worst frame %.2f ms = %.2f of the 60 fps budget (%.2f ms), %.1f x an idle frame's worst\n",
                        worst, worst / kBudgetMs, kBudgetMs, worst / baseline);
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
