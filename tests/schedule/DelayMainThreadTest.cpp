/*
 * Checks how DelayMainThread carries actions from any thread to the main thread and runs them
 * after a delay. Add() only queues an action; a later frame gives it an object of its own with a
 * DelayGO, which counts frame times, runs the action and is then destroyed. The tests follow that
 * path by comparing three things between steps: the actions that ran, the dispatcher's active
 * count and the DelayGO objects in the scene. The last two tests cover the single instance, which
 * hosts coroutines and turns away a second dispatcher.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "engine/Engine.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "schedule/DelayGO.h"
#include "schedule/DelayMainThread.h"
#include "schedule/DoOnMainThread.h"
#include "support/EngineFixture.h"

namespace cs::test {

using ::testing::ElementsAre;

class DelayMainThreadTest : public EngineTest {
protected:
    DelayMainThreadTest() : dispatcher(engine->CreateObject("Dispatchers").AddComponent<DelayMainThread>()) {}

    // The per-action objects still in the scene.
    size_t DelayObjects() const {
        // Looks at the scene's roots only, which is where the per-action objects are placed.
        size_t count = 0;
        for (auto& root : engine->GetActiveScene()->Roots())
            if (root->GetComponent<DelayGO>()) ++count;
        return count;
    }

    // Records the argument of each call to the returned action.
    std::function<void(const Value&)> Recording() {
        // The action keeps a pointer to the fixture, so it must not run after the test has ended.
        return [this](const Value& v) { ran.push_back(static_cast<int>(v.AsInt())); };
    }

    DelayMainThread& dispatcher;
    std::vector<int> ran;
};

TEST_F(DelayMainThreadTest, AddFromWorkerThreadsRunsEachActionOnceOnTheMainThread) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> runners;
    auto action = [&](const Value& v) {
        // Neither list is locked. That relies on the very thing under test: actions run inside
        // Step() on the main thread, after the workers have been joined.
        runners.push_back(std::this_thread::get_id());
        ran.push_back(static_cast<int>(v.AsInt()));
    };
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            // Each worker has its own block of fifty numbers, so worker 2 adds 100 to 149 and
            // together they cover 0 to 199 without repeats.
            for (int i = 0; i < kPerThread; ++i) dispatcher.Add(0, action, Value(t * kPerThread + i));
        });
    for (auto& w : workers) w.join();

    Step(2);
    // The order between workers differs from run to run, so the numbers are sorted first. A lost
    // action or one run twice still makes the lists differ.
    std::vector<int> sorted = ran;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(kThreads * kPerThread);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
    EXPECT_EQ(sorted, expected) << "every action ran exactly once within two frames";
    EXPECT_TRUE(std::all_of(runners.begin(), runners.end(), [&](auto id) { return id == mainThread; }));

    Step(3);
    EXPECT_EQ(ran.size(), expected.size()) << "no action runs twice";
    EXPECT_EQ(dispatcher.ActiveCount(), 0u);
    EXPECT_EQ(DelayObjects(), 0u) << "each action's object is destroyed after it ran";
}

// The frame that creates the object does not count towards the delay. At 0.25 s a frame, 1.5 s
// needs six counted frames, so the action runs on the seventh. Quarters add up exactly in binary,
// so no rounding shifts that frame.
TEST_F(DelayMainThreadTest, DelayCountsTheFrameTimesOfItsObject) {
    dispatcher.Add(1.5f, Recording(), Value(1));
    Step(1, 0.25);  // the action gets its object
    EXPECT_EQ(DelayObjects(), 1u);
    Step(5, 0.25);  // 1.25 s counted
    EXPECT_TRUE(ran.empty());
    Step(1, 0.25);  // 1.5 s counted
    EXPECT_THAT(ran, ElementsAre(1));
}

TEST_F(DelayMainThreadTest, ThrowingActionIsLoggedAndLaterActionsStillRun) {
    LogCapture log;
    dispatcher.Add(
        0, [](const Value&) { throw std::runtime_error("card deck jammed"); }, Value());
    dispatcher.Add(0.5f, Recording(), Value(7));
    // The first frame creates both objects. The second runs the throwing action and brings the
    // other to 0.25 of its 0.5 s, so one more frame is enough for it.
    Step(2, 0.25);
    EXPECT_THAT(log.Of(LogType::Warning), ElementsAre("DelayGO Error: card deck jammed"));
    EXPECT_EQ(DelayObjects(), 1u) << "the failed action's object is gone, the later one still counts";
    Step(1, 0.25);
    EXPECT_THAT(ran, ElementsAre(7));
    EXPECT_EQ(DelayObjects(), 0u);
}

TEST_F(DelayMainThreadTest, ClearAllDropsActiveActionsAndKeepsJustAddedOnes) {
    for (int i = 0; i < 3; ++i) dispatcher.Add(1, Recording(), Value(i));
    Step(2, 0.25);
    ASSERT_EQ(dispatcher.ActiveCount(), 3u);
    // Still queued when ClearAll() comes, since no frame has passed to give it an object. That is
    // why it outlives the three active ones.
    dispatcher.Add(0.5f, Recording(), Value(99));

    LogCapture log;
    dispatcher.ClearAll();
    EXPECT_THAT(log.Of(LogType::Warning), ElementsAre("DelayMainThread->ClearAll()"));
    EXPECT_EQ(dispatcher.ActiveCount(), 0u);
    Step(1, 0.25);
    EXPECT_EQ(DelayObjects(), 1u) << "the three objects are destroyed; the new action got one";
    // Ten frames are 2.5 s, well past the 1 s delay of the dropped actions, so any that had
    // survived would show up in the list.
    Step(10, 0.25);
    EXPECT_THAT(ran, ElementsAre(99));
    EXPECT_EQ(DelayObjects(), 0u);
}

TEST_F(DelayMainThreadTest, ObjectDestroyedFromOutsideLeavesTheActiveList) {
    dispatcher.Add(1, Recording(), Value(1));
    Step(1);
    ASSERT_EQ(dispatcher.ActiveCount(), 1u);
    // Goes around the dispatcher on purpose: nothing tells it to drop the action, yet its active
    // count has to fall to zero.
    for (auto& root : engine->GetActiveScene()->Roots())
        if (root->GetComponent<DelayGO>()) engine->Destroy(root.get());
    Step(20);
    EXPECT_EQ(dispatcher.ActiveCount(), 0u);
    EXPECT_TRUE(ran.empty());
}

TEST_F(DelayMainThreadTest, AgentStartCoroutineRunsOnTheInstanceAcrossFrames) {
    int resumed = 0;
    // The closure is a named local because the coroutine reads its captures through it on every
    // resume. A temporary closure would be gone after the first co_await.
    auto routine = [&]() -> Routine {
        for (;;) {
            ++resumed;
            co_await NextFrame();
        }
    };
    EXPECT_NE(DelayMainThread::AgentStartCoroutine(routine()), 0u);
    Step(2);
    // Three is the first run at the start plus one resume for each of the two frames.
    EXPECT_EQ(resumed, 3);
    engine->Destroy(&dispatcher);
    Step(2);
    EXPECT_EQ(resumed, 3) << "the routine ends with the instance";
    EXPECT_EQ(DelayMainThread::AgentStartCoroutine(routine()), 0u) << "no instance, nothing started";
}

// The surplus component is marked for destruction as soon as it is added. The step then lets it
// go, and the last checks show that its removal did not clear or replace the registered first
// instance.
TEST_F(DelayMainThreadTest, SecondDispatcherOfEachKindRemovesItself) {
    DoOnMainThread& immediate = engine->CreateObject("Immediate").AddComponent<DoOnMainThread>();
    auto& secondDelay = engine->CreateObject("Delay2").AddComponent<DelayMainThread>();
    auto& secondImmediate = engine->CreateObject("Immediate2").AddComponent<DoOnMainThread>();
    EXPECT_TRUE(secondDelay.IsDestroying());
    EXPECT_TRUE(secondImmediate.IsDestroying());
    Step();
    EXPECT_EQ(DelayMainThread::GetIns(), &dispatcher);
    EXPECT_EQ(DoOnMainThread::GetInstance(), &immediate);
}

}  // namespace cs::test
