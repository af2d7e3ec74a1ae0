/*
 * Checks TimeInvokeMgr, which runs actions after a delay, once or repeatedly, on timer objects
 * placed under the manager. Its table, read through GetRoot(), maps an owner's key to that owner's
 * invocations by id, and an owner's entry goes when its last invocation does. The tests start
 * invocations, step frames of fixed length, and compare the calls made with the table and the
 * timer objects, which have to empty together. A negative period means a single call, and the
 * final test goes through the type registry as scripts do.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "schedule/InvokeObjScript.h"
#include "schedule/TimeInvokeMgr.h"
#include "support/EngineFixture.h"

namespace cs::test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Frame length of these tests: a power of two, so the summed times are exact.
constexpr double kFrame = 1.0 / 64;

class TimeInvokeMgrTest : public EngineTest {
protected:
    TimeInvokeMgrTest()
        : managerObject(engine->CreateObject("TimeInvokeMgr")),
          mgr(managerObject.AddComponent<TimeInvokeMgr>()),
          invokeTemplate(engine->CreateObject("InvokeTemplate")),
          ownerA(engine->CreateObject("OwnerA")),
          ownerB(engine->CreateObject("OwnerB")) {
        invokeTemplate.AddComponent<InvokeObjScript>();
        // Inactive so that the template does not act as a timer. It is also no child of the
        // manager, so Timers() leaves it out.
        invokeTemplate.SetActive(false);
        // As the scene sets it.
        EXPECT_TRUE(mgr.GetType().Set(&mgr, "_invokePrefab", Value(&invokeTemplate)).Ok());
    }

    void Frames(int n) { Step(n, kFrame); }

    // Timer objects still alive under the manager.
    size_t Timers() const {
        size_t live = 0;
        // A destroyed child can still be listed until its removal is carried out, so those already
        // marked are skipped.
        for (auto& child : managerObject.Children())
            if (!child->IsDestroying()) ++live;
        return live;
    }

    // An action that appends `tag` to `calls`.
    InvokeObjScript::Action Note(std::string tag) {
        // The tag is copied into the action, which runs frames after this call has returned.
        return [this, tag](const ListPtr&) { calls.push_back(tag); };
    }

    // Members are initialised in the order declared here, so managerObject has to stay ahead of
    // mgr, which is a component on it.
    SceneObject& managerObject;
    TimeInvokeMgr& mgr;
    SceneObject& invokeTemplate;
    SceneObject& ownerA;
    SceneObject& ownerB;
    std::vector<std::string> calls;
};

struct PeriodCase {
    float period;
    int frames;
    int expectedCalls;
};

class TimeInvokePeriodTest : public TimeInvokeMgrTest, public ::testing::WithParamInterface<PeriodCase> {};

// Zero delay: the first call comes on the timer's first frame. A period of 0,
// or one shorter than a frame, calls once per frame.
TEST_P(TimeInvokePeriodTest, RepeatsAtItsPeriodUntilStopped) {
    const PeriodCase c = GetParam();
    // Starts as a real list, so the null seen later must have been passed in by a call.
    ListPtr seen = std::make_shared<List>();
    int count = 0;
    mgr.StartInvoke(
        Value(&ownerA), "TotalProgressUpdate", 0, c.period,
        [&](const ListPtr& p) {
            ++count;
            seen = p;
        },
        nullptr);
    Frames(c.frames);
    EXPECT_EQ(count, c.expectedCalls);
    EXPECT_EQ(seen, nullptr) << "the absent parameter list arrives as null";

    mgr.StopInvoke(Value(&ownerA), "TotalProgressUpdate");
    Frames(20);
    EXPECT_EQ(count, c.expectedCalls);
    EXPECT_THAT(mgr.GetRoot(), IsEmpty());
    EXPECT_EQ(Timers(), 0u);
}

// Due times are counted from the start and not from the first call. With a period of four frames
// the first call comes on frame 1 and the next on frame 4, three frames later, which makes five
// calls in sixteen frames. In the other two cases the next due time has passed by the following
// frame, so six frames give six calls.
INSTANTIATE_TEST_SUITE_P(Periods, TimeInvokePeriodTest,
                         ::testing::Values(PeriodCase{4 * kFrame, 16, 5},  // frames 1, 4, 8, 12, 16
                                           PeriodCase{0, 6, 6}, PeriodCase{kFrame / 4, 6, 6}));

// A timer that falls behind (a long frame) fires once and restarts its
// period from that frame instead of catching up with a call every frame.
TEST_F(TimeInvokeMgrTest, LongFrameGivesOneCallAndRestartsThePeriod) {
    int count = 0;
    // The period is 16 frames, or 0.25 s. Frame 1 makes the first call and leaves the next due at
    // 16. The long frame is worth 64, so time stands at 65 and one call is made; the next is due
    // at 65 + 16 = 81. Fifteen frames reach 80 without a call, and one more makes the third.
    mgr.StartInvoke(
        Value(&ownerA), "progress", 0, 16 * kFrame, [&](const ListPtr&) { ++count; }, nullptr);
    Frames(1);
    Step(1, 1.0);  // four periods long
    EXPECT_EQ(count, 2);
    Frames(15);
    EXPECT_EQ(count, 2);
    Frames(1);
    EXPECT_EQ(count, 3);
}

TEST_F(TimeInvokeMgrTest, EmptyIdIsTheOwnerKeyAndOneShotRemovesItself) {
    const int64_t key = TimeInvokeMgr::GetHashCode(Value(&ownerA));
    EXPECT_EQ(key, ownerA.GetInstanceID());
    ListPtr param = std::make_shared<List>(List{Value("p")});
    ListPtr received;
    mgr.StartInvoke(
        Value(&ownerA), "", 2, -1, [&](const ListPtr& p) { received = p; }, param);
    // An assertion rather than an expectation, because at() on the next line would throw if the
    // key were missing.
    ASSERT_EQ(mgr.GetRoot().count(key), 1u);
    EXPECT_EQ(mgr.GetRoot().at(key).count(std::to_string(key)), 1u);
    ASSERT_EQ(managerObject.GetChildCount(), 1u);
    EXPECT_EQ(managerObject.GetChild(0)->GetName(), "TimeInvoke ID:" + std::to_string(key));

    // Two seconds are 128 frames of 1/64 s, so after 127 nothing may have run yet.
    Frames(127);
    EXPECT_EQ(received, nullptr);
    Frames(1);  // 2 s
    // Compares pointers: the action gets the very list that was passed in, not an equal copy.
    EXPECT_EQ(received, param);
    EXPECT_THAT(mgr.GetRoot(), IsEmpty());
    Frames(200);
    EXPECT_EQ(Timers(), 0u);
}

TEST_F(TimeInvokeMgrTest, SameOwnerAndIdReplacesOtherOwnersAreSeparate) {
    mgr.StartInvoke(Value(&ownerA), "tick", 0, -1, Note("A first"), nullptr);
    // Replaces the invocation above before a frame has passed, so "A first" is never called. Owner
    // B's "tick" has the same id but sits under another key and is left alone.
    mgr.StartInvoke(Value(&ownerA), "tick", 0, -1, Note("A second"), nullptr);
    mgr.StartInvoke(Value(&ownerB), "tick", 0, -1, Note("B"), nullptr);
    mgr.StopInvoke(Value(&ownerB), "other id");  // an unknown id changes nothing
    mgr.StopInvoke(int64_t{123456789});          // nor does an unknown owner
    Frames(10);
    EXPECT_THAT(calls, ElementsAre("A second", "B"));
    EXPECT_THAT(mgr.GetRoot(), IsEmpty());
}

// A one-shot action may start a new invocation under its own owner and id:
// its self-removal takes only itself out, so the new one still runs.
TEST_F(TimeInvokeMgrTest, OneShotThatRestartsItsOwnIdKeepsTheNewInvocation) {
    mgr.StartInvoke(
        Value(&ownerA), "retry", 0, -1,
        [&](const ListPtr&) {
            calls.push_back("attempt 1");
            mgr.StartInvoke(Value(&ownerA), "retry", 4 * kFrame, -1, Note("attempt 2"), nullptr);
        },
        nullptr);
    Frames(1);
    EXPECT_THAT(calls, ElementsAre("attempt 1"));
    const int64_t key = ownerA.GetInstanceID();
    // Looked at between the two attempts, when the entry can only be the new invocation. A
    // self-removal that went by owner and id alone would have erased it, and the count would be 0.
    ASSERT_EQ(mgr.GetRoot().count(key), 1u);
    EXPECT_EQ(mgr.GetRoot().at(key).count("retry"), 1u);
    Frames(10);
    EXPECT_THAT(calls, ElementsAre("attempt 1", "attempt 2"));
    EXPECT_THAT(mgr.GetRoot(), IsEmpty());
    EXPECT_EQ(Timers(), 0u);
}

TEST_F(TimeInvokeMgrTest, FailingRepeatingActionIsStoppedAfterOneError) {
    LogCapture log;
    int failingCalls = 0;
    int otherCalls = 0;
    mgr.StartInvoke(
        Value(&ownerA), "failing", 0, 0,
        [&](const ListPtr&) {
            // With a period of 0 there is one call per frame, so this throws on the third. The
            // counter has already been raised by then, and it stays at 3 over the remaining seven
            // frames.
            if (++failingCalls == 3) throw std::runtime_error("lost the deck");
        },
        nullptr);
    mgr.StartInvoke(
        Value(&ownerA), "other", 0, 0, [&](const ListPtr&) { ++otherCalls; }, nullptr);
    Frames(10);
    EXPECT_EQ(failingCalls, 3);
    EXPECT_EQ(otherCalls, 10) << "other invocations are unaffected";
    EXPECT_THAT(log.Of(LogType::Error), ElementsAre("TimeInvokeMgr error: lost the deck"));
    // The owner's entry remains because "other" is still running under it; only the id "failing"
    // has been taken out.
    const int64_t key = ownerA.GetInstanceID();
    ASSERT_EQ(mgr.GetRoot().count(key), 1u);
    EXPECT_EQ(mgr.GetRoot().at(key).count("failing"), 0u);
}

TEST_F(TimeInvokeMgrTest, StopAllLeavesNothing) {
    SceneObject& ownerC = engine->CreateObject("OwnerC");
    for (SceneObject* owner : {&ownerA, &ownerB, &ownerC}) {
        mgr.StartInvoke(Value(owner), "one", 1, -1, Note("one"), nullptr);
        mgr.StartInvoke(Value(owner), "two", 0, 0.5f, Note("two"), nullptr);
    }
    Frames(1);
    ASSERT_EQ(Timers(), 6u);
    // The "two" timers have already made their first call on the frame above. Clearing the list
    // means that anything found later was called after StopAll().
    calls.clear();
    mgr.StopAll();
    EXPECT_THAT(mgr.GetRoot(), IsEmpty());
    // 128 frames are 2 s, enough for the 1 s delay of "one" and for four periods of "two", so a
    // surviving timer of either kind would be noticed.
    Frames(128);
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_EQ(managerObject.GetChildCount(), 0u) << "all six timer objects are destroyed";
}

TEST_F(TimeInvokeMgrTest, TimerDestroyedFromOutsideLeavesTheTable) {
    mgr.StartInvoke(Value(&ownerA), "t", 1, -1, Note("t"), nullptr);
    // Destroys the timer object directly instead of calling StopInvoke(). The 100 frames that
    // follow run past its delay of 64, so a timer that lived on would have made its call.
    engine->Destroy(managerObject.GetChild(0));
    Frames(100);
    EXPECT_THAT(mgr.GetRoot(), IsEmpty());
    EXPECT_THAT(calls, IsEmpty());
}

// Scripts call through the registry: an absent id, and an int owner that is a hash code.
TEST_F(TimeInvokeMgrTest, ScriptFormsOfStartAndStop) {
    const TypeInfo& type = mgr.GetType();
    int count = 0;
    Value action = Value::FromFunction([&](std::span<const Value>) {
        ++count;
        return Value();
    });
    // In order: owner, id, delay, period, action and parameter list. The empty Value for the id
    // has the same effect as an empty string, so the owner's key becomes the id, and the zero
    // period gives one call per frame.
    Value start[] = {Value(&ownerA), Value(), Value(0.0), Value(0.0), action, Value()};
    ASSERT_TRUE(type.Invoke(&mgr, "StartInvoke", start).Ok());
    const int64_t key = ownerA.GetInstanceID();
    EXPECT_EQ(mgr.GetRoot().at(key).count(std::to_string(key)), 1u);
    Frames(2);
    EXPECT_EQ(count, 2);

    // The owner is given here as its number instead of the object, and no id follows. That is
    // enough to stop the invocation started above, which was filed under that same number.
    Value stop[] = {Value(key)};
    ASSERT_TRUE(type.Invoke(&mgr, "StopInvoke", stop).Ok());
    Frames(2);
    EXPECT_EQ(count, 2);
    EXPECT_THAT(mgr.GetRoot(), IsEmpty());
}

}  // namespace cs::test
