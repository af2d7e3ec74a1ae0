// The console's search over 65,536 captured messages for a word that 1 % of them hold (asked in
// capitals: the search folds case), against std::string::find over the same texts in a plain
// vector (case as written). Also the cost of capturing one message, search copy included.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/Logger.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"

namespace {

constexpr int kMessages = 65536;
// The search benchmark spells this word again in capitals, so change both together. It must not
// occur in any of the templates below, or the expected match counts no longer hold.
constexpr const char* kWord = "reconnect";

// Lines like the shell's own: mixed English and Chinese, 50 to 120 bytes; every 100th holds the word.
std::string Message(int i) {
    // Each template takes exactly two values, filled in order by Message.
    static const char* kinds[] = {"GameSocket: frame {} sent, {} bytes to 127.0.0.1:8000",
                                  "下载文件: http://127.0.0.1:8090/content/lobby_{}.bundle 进度 {}%",
                                  "MM.SendMsg PopWin PopWinTipPopWin value={} owner=LobbyPanel{}",
                                  "Lua: HotFix/Lobby.lua:{} table refreshed with {} rows"};
    // The template is picked at run time, so fmt cannot check it while compiling; one with a third
    // placeholder would throw here. Message 1001 takes kinds[1] and gets 1001 and 4.
    std::string text = fmt::format(fmt::runtime(kinds[i % 4]), i, i % 997);
    // As 100 is a multiple of 4, each text that holds the word is built on kinds[0].
    if (i % 100 == 0) text += fmt::format(" silent {} after heartbeat loss", kWord);
    return text;
}

// A logger without console labels, keeping every message (no page or memory cap reached).
struct Captured {
    Captured() {
        cs::Log::SetEcho(false);
        engine = std::make_unique<cs::Engine>();
        cs::SceneObject& object = engine->CreateObject("Console");
        // The object stays inactive while the logger's fields are set, so they are all in place
        // when it is activated below.
        object.SetActive(false);
        logger = &object.AddComponent<cs::Logger>();
        logger->_useBugHttpServer = false;
        // 1,048,576 pages are enough for 65,536 messages even at one message a page.
        logger->_maxPage = 1 << 20;
        // 1 GiB leaves 16,384 bytes for each of the 65,536 messages.
        logger->_maxLogBytes = int64_t{1} << 30;
        object.SetActive(true);
    }
    std::unique_ptr<cs::Engine> engine;
    cs::Logger* logger = nullptr;
};

void BM_StringFindBaseline(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < kMessages; ++i) texts.push_back(Message(i));
    for (auto _ : state) {
        int found = 0;
        // Each hit adds 1, since the comparison yields a bool; a text without the word is scanned
        // to its end.
        for (const std::string& text : texts) found += text.find(kWord) != std::string::npos;
        benchmark::DoNotOptimize(found);
        // The matches are messages 0, 100, ... 65500, which makes 656: 65536 / 100 gives 655, plus
        // one for message 0.
        if (found != kMessages / 100 + 1) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_ConsoleSearch(benchmark::State& state) {
    Captured captured;
    // LogTag is called on the class, not on captured.logger, so the Captured above has to exist
    // before the first message is logged.
    for (int i = 0; i < kMessages; ++i) cs::Logger::LogTag(Message(i), cs::LoggerTag::Log, "", "");
    // If a cap had dropped old messages, the first one kept would no longer be message 0.
    if (captured.logger->MsgListRoot().front().front()->message != Message(0)) state.SkipWithError("dropped");
    for (auto _ : state) {
        captured.logger->SearchLog("RECONNECT");
        benchmark::DoNotOptimize(captured.logger->SearchMatchCount());
        if (captured.logger->SearchMatchCount() != kMessages / 100 + 1) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_ConsoleCapture(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < 4096; ++i) texts.push_back(Message(i));
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration gets a fresh logger, built and destroyed with the timer paused, so only
        // the LogTag calls are timed and the log does not grow from one iteration to the next.
        auto captured = std::make_unique<Captured>();
        state.ResumeTiming();
        for (const std::string& text : texts) cs::Logger::LogTag(text, cs::LoggerTag::Log, "", "");
        state.PauseTiming();
        captured.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

// The baseline is registered first because the reporter needs its time before the search's. The
// unit matters too: the reporter takes the times as microseconds.
BENCHMARK(BM_StringFindBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConsoleSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConsoleCapture)->Unit(benchmark::kMicrosecond);

// Prints the search's speed against the baseline's, and the capture cost per message.
class Reporter : public benchmark::ConsoleReporter {
public:
    // The library hands over one benchmark's runs at a time, so the baseline's time is kept in a
    // field for later calls.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool repeated = run.repetitions > 1;
            // Without repetitions the plain run counts. With three, the single runs, median and
            // deviation are skipped and only the mean is used.
            if (repeated ? run.run_type != Run::RT_Aggregate || run.aggregate_name != "mean"
                         : run.run_type == Run::RT_Aggregate)
                continue;
            const std::string name = run.benchmark_name();
            const double us = run.GetAdjustedRealTime();  // microseconds
            // The name is searched rather than compared because a mean's name carries a suffix.
            if (name.find("Baseline") != std::string::npos) {
                _baseline = us;
            } else if (name.find("ConsoleSearch") != std::string::npos && _baseline > 0) {
                // The ratio is baseline time over search time, so higher is better: 1500 us
                // against 2000 us gives 0.75.
                std::printf(
                    "console search over %d messages: %.0f us (frame budget at 60 fps: 16667 us); "
                    "std::string::find: %.0f us; ratio %.2f (goal >= 0.5)\n",
                    kMessages, us, _baseline, _baseline / us);
            } else if (name.find("ConsoleCapture") != std::string::npos) {
                // 4096 is the number of texts one capture iteration logs and must follow it: 8192
                // us an iteration is 2000 ns a message.
                std::printf("capture: %.0f ns per message (search copy included)\n", us * 1000 / 4096);
            }
        }
    }

private:
    // Zero means no baseline has been seen, as when a filter leaves it out; the search line is
    // then not printed.
    double _baseline = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Reporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
