/*
 * Checks that DoOnMainThread runs queued actions on the main thread, in the order they were added
 * and within one frame. Add() is called on the class from any thread, and the actions wait until
 * the test steps a frame. One test fills the queue from four threads and lets one action throw;
 * the other adds to the queue from inside a running action.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "engine/SceneObject.h"
#include "schedule/DoOnMainThread.h"
#include "support/EngineFixture.h"

namespace cs::test {

using ::testing::ElementsAre;

class DoOnMainThreadTest : public EngineTest {
protected:
    DoOnMainThreadTest() { engine->CreateObject("Dispatchers").AddComponent<DoOnMainThread>(); }
};

TEST_F(DoOnMainThreadTest, CrossThreadActionsRunInEnqueueOrderInOneFrameAndSurviveAThrow) {
    constexpr int kActions = 100;
    constexpr int kThrowing = 37;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<int> ran;
    bool allOnMain = true;
    auto action = [&](const Value& v) {
        allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
        const int n = static_cast<int>(v.AsInt());
        // Throws before the number is recorded, so 37 is missing from the list while 38 and later
        // must still be there.
        if (n == kThrowing) throw std::runtime_error("bad card " + std::to_string(n));
        ran.push_back(n);
    };

    // The workers number their actions while holding one lock, so the
    // numbers are the enqueue order.
    std::mutex order;
    int next = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (;;) {
                // Held over both taking the number and adding the action. If it covered only the
                // number, a worker could take 5, pause, and be overtaken by the one adding 6, and
                // the order check below would fail at random.
                std::lock_guard lock(order);
                if (next == kActions) return;
                DoOnMainThread::Add(action, Value(next++));
            }
        });
    for (auto& w : workers) w.join();

    LogCapture log;
    Step(1);
    std::vector<int> expected;
    for (int i = 0; i < kActions; ++i)
        if (i != kThrowing) expected.push_back(i);
    EXPECT_EQ(ran, expected);
    EXPECT_TRUE(allOnMain);
    EXPECT_THAT(log.Of(LogType::Error), ElementsAre("DoOnMainThread Error: bad card 37"));
    Step(1);
    EXPECT_EQ(ran.size(), expected.size()) << "each action runs once";
}

TEST_F(DoOnMainThreadTest, ActionAddedByAnActionRunsInTheSamePassAfterTheQueuedOnes) {
    std::vector<std::string> ran;
    DoOnMainThread::Add(
        [&](const Value&) {
            ran.push_back("first");
            // By now "second" is already waiting, so this goes in behind it. The single frame
            // stepped below has to reach it as well, so the pass goes on until the queue is empty
            // instead of stopping at the length it started with.
            DoOnMainThread::Add([&](const Value&) { ran.push_back("added by first"); }, Value());
        },
        Value());
    DoOnMainThread::Add([&](const Value& v) { ran.push_back(v.AsString()); }, Value("second"));
    Step(1);
    EXPECT_THAT(ran, ElementsAre("first", "second", "added by first"));
}

}  // namespace cs::test
