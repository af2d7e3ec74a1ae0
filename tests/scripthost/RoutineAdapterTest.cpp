/*
 * Checks how Lua coroutines behave once wrapped as engine routines: when each kind of yield
 * resumes, how nesting works, and how misuse and errors end. The fixture loads one chunk whose
 * functions each return a Lua thread. A test fetches one by name and either gives it to the
 * engine's scheduler and steps frames, or drives it by hand through MoveNext and Current. The
 * scripts report progress in Lua globals, which the tests read back between frames.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "schedule/LogCapture.h"
#include "scripthost/RoutineAdapter.h"
#include "scripthost/ScriptFixture.h"

namespace cs::test {

using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

class RoutineAdapterTest : public ScriptTest {
protected:
    RoutineAdapterTest() {
        Run(R"(
            local R = class("Routines.Probe")
            function R.Waits()
                return coroutine.create(function()
                    step = 1
                    coroutine.yield()
                    step = 2
                    coroutine.yield(0.25)
                    step = 3
                    coroutine.yield(Wait.Until(function() return ready end))
                    step = 4
                    coroutine.yield(Wait.NextFrame())
                    step = 5
                    coroutine.yield(Wait.EndOfFrame())
                    step = 6
                end)
            end
            function R.Values()
                return coroutine.create(function() coroutine.yield(7) coroutine.yield("x", "ignored") end)
            end
            function R.Nested()
                return coroutine.create(function()
                    coroutine.yield(coroutine.create(function()
                        inner = 1 coroutine.yield() inner = 2 coroutine.yield() inner = 3
                    end))
                    outerDone = inner
                end)
            end
            function R.Main() return (coroutine.running()) end
            function R.Reentrant()
                return coroutine.create(function()
                    reentered = R.me:MoveNext()
                    coroutine.yield()
                end)
            end
            function R.Failing()
                return coroutine.create(function()
                    coroutine.yield()
                    error("bad routine")
                end)
            end
        )",
            "Test/Routines.lua");
    }

    // A coroutine returned from Lua arrives as a record whose concrete type is RoutineAdapter.
    // Anything else becomes null and is reported under the name asked for.
    std::shared_ptr<RoutineAdapter> Make(const char* name) {
        const Value made = domain.Invoke("Routines.Probe", name, Value(), {});
        auto routine = std::dynamic_pointer_cast<RoutineAdapter>(made.IsRecord() ? made.AsRecord() : nullptr);
        EXPECT_TRUE(routine) << name;
        return routine;
    }
    // The coroutine runs up to its first yield inside this call, so the globals it sets there can
    // be read before any Step().
    void Start(const char* name) { engine->Routines().Start(nullptr, RoutineAdapter::Run(Make(name))); }
    Value Global(const char* name) { return Eval(std::string("return ") + name); }
};

TEST_F(RoutineAdapterTest, EachYieldWaitsForWhatItNames) {
    Start("Waits");
    EXPECT_EQ(Global("step"), Value(1));
    // One row per frame of 0.1 s: the step reached by its end.
    const int expected[] = {2, 2, 2, 3, 3};
    // Frame 1 ends the bare yield and begins the 0.25 s wait. Frames 2 and 3 bring it to 0.1 and
    // 0.2 s, and frame 4 passes 0.25, giving step 3. Frame 5 stays at 3 because `ready` is still
    // nil.
    for (int step : expected) {
        Step();
        EXPECT_EQ(Global("step"), Value(step)) << "frame " << engine->GetTime().frameCount;
    }
    Eval("ready = true");
    Step();
    EXPECT_EQ(Global("step"), Value(4));
    // One frame covers two steps: NextFrame resumes to set 5, then EndOfFrame resumes to set 6.
    Step();
    EXPECT_EQ(Global("step"), Value(6)) << "the end-of-frame wait resumes in the same frame";
    EXPECT_EQ(engine->Routines().Count(), 0u);
}

TEST_F(RoutineAdapterTest, ANestedCoroutineRunsToItsEndFirst) {
    Start("Nested");
    // The inner coroutine has set inner to 1 by the end of Start. The first Step makes it 2; the
    // second makes it 3, ends it and lets the outer one copy that 3.
    for (int value : {1, 2}) {
        EXPECT_EQ(Global("inner"), Value(value));
        EXPECT_TRUE(Global("outerDone").IsNil());
        Step();
    }
    EXPECT_EQ(Global("outerDone"), Value(3)) << "the outer one goes on in the frame the inner one ends";
}

TEST_F(RoutineAdapterTest, TheEnumeratorFaceYieldsValuesAndCannotBeReset) {
    auto routine = Make("Values");
    EXPECT_TRUE(routine->MoveNext());
    EXPECT_EQ(routine->Current(), Value(7));
    EXPECT_TRUE(routine->MoveNext());
    // Only the first yielded value becomes Current; "ignored" is dropped.
    EXPECT_EQ(routine->Current(), Value("x"));
    EXPECT_THROW(routine->Reset(), std::logic_error);
    // The failed Reset leaves the position alone: this MoveNext runs the coroutine to its end, and
    // later calls keep answering false.
    EXPECT_FALSE(routine->MoveNext());
    EXPECT_TRUE(routine->Current().IsNil());
    EXPECT_FALSE(routine->MoveNext());
}

TEST_F(RoutineAdapterTest, ARunningCoroutineIsNeverResumedAgain) {
    LogCapture log;
    EXPECT_FALSE(Make("Main")->MoveNext()) << "the main thread is no coroutine";
    auto reentrant = Make("Reentrant");
    // The script reaches its own adapter through R.me, so this must be set before the first
    // MoveNext.
    domain.SetField("Routines.Probe", "me", Value(reentrant), Value());
    EXPECT_TRUE(reentrant->MoveNext());
    EXPECT_EQ(Global("reentered"), Value(false));
    // One error comes from the main thread and one from the nested MoveNext, which answers false
    // while the outer call still succeeds.
    EXPECT_THAT(log.Of(LogType::Error), SizeIs(2));
    // Drops the class table's reference to the adapter, which would otherwise outlast the test
    // body.
    domain.SetField("Routines.Probe", "me", Value(), Value());
}

TEST_F(RoutineAdapterTest, AnErrorInsideIsLoggedWithItsStackAndEndsTheRoutine) {
    LogCapture log;
    Start("Failing");
    Step();
    ASSERT_THAT(log.Of(LogType::Error), SizeIs(1));
    EXPECT_THAT(log.Of(LogType::Error)[0], StartsWith("Test/Routines.lua:39: bad routine\nstack traceback:"));
    EXPECT_EQ(engine->Routines().Count(), 0u);

    // A failing Until condition ends the routine the same way.
    Run("Routines.Probe.BadWait = function() return coroutine.create(function() "
        "coroutine.yield(Wait.Until(function() error('bad wait') end)) never = true end) end");
    Start("BadWait");
    Step();
    EXPECT_THAT(log.Of(LogType::Error), SizeIs(2));
    EXPECT_THAT(log.Of(LogType::Error)[1], HasSubstr("bad wait"));
    EXPECT_TRUE(Global("never").IsNil());
    EXPECT_EQ(engine->Routines().Count(), 0u);
}

}  // namespace cs::test
