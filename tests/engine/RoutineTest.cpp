/*
 * Runs coroutines on a component and steps the engine frame by frame to pin down when each wait
 * ends and when a routine must not resume. The routines write frame numbers or counters into
 * variables of the test, which are compared after a fixed number of steps. The first half covers
 * the timing of waits and nested routines; the rest covers the ways a routine ends early: its
 * owner destroyed, stopped by id or all together, or an exception.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/Component.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "support/EngineFixture.h"

namespace cs::test {

// Adds nothing to Component; it is only an owner for routines.
class Runner : public Component {
    CS_OBJECT(Runner)
};
CS_REFLECT(Runner, "Test.Runner") { t.Base<Component>(); }

// An operation completed by hand.
struct ManualOperation : AsyncOperation {
    // The test sets this between steps, so it decides after which frame the waiting routine may go
    // on.
    bool done = false;
    bool IsDone() const override { return done; }
};

class RoutineTest : public EngineTest {
public:
    RoutineTest() : runner(engine->CreateObject("runner").AddComponent<Runner>()) {}
    int64_t Frame() const { return engine->GetTime().frameCount; }
    Runner& runner;
    std::vector<int64_t> marks;
};

TEST_F(RoutineTest, ResumesOnTheFrameTheClockSays) {
    // The fixture comes in as a parameter, not a capture: parameters are kept in the coroutine's
    // frame, captures stay in the lambda object.
    auto routine = [](RoutineTest& t) -> Routine {
        t.marks.push_back(t.Frame());  // runs at once, before any frame
        co_await NextFrame();
        t.marks.push_back(t.Frame());
        co_await Seconds(0.5);  // 0.1 s frames: five frames later
        t.marks.push_back(t.Frame());
        co_await Seconds(0);  // no wait still means the next frame
        t.marks.push_back(t.Frame());
        co_await EndOfFrame();  // same frame, after the late updates
        t.marks.push_back(t.Frame());
        co_await Seconds(0.25);  // not a multiple of the frame: the first frame past it
        t.marks.push_back(t.Frame());
    };
    runner.StartRoutine(routine(*this));
    Step(12);
    // Start at 0, next frame 1, half a second 6, zero seconds 7, end of that frame still 7, then
    // 0.25 s needs three frames of 0.1 s: 10.
    EXPECT_THAT(marks, ::testing::ElementsAre(0, 1, 6, 7, 7, 10));
}

TEST_F(RoutineTest, UntilAndNestedRoutines) {
    bool flag = false;
    auto child = [](RoutineTest& t) -> Routine {
        co_await NextFrame();
        t.marks.push_back(100 + t.Frame());
    };
    auto parent = [&](RoutineTest& t) -> Routine {
        co_await Until([&] { return flag; });
        t.marks.push_back(t.Frame());
        co_await child(t);
        t.marks.push_back(t.Frame());
        co_await Until([] { return true; });  // already true: no wait
        t.marks.push_back(t.Frame());
    };
    runner.StartRoutine(parent(*this));
    Step(3);
    EXPECT_TRUE(marks.empty());
    flag = true;
    Step(2);
    // The flag is set after frame 3, so the parent goes on in frame 4 and starts the child, which
    // marks 100 + 5. The parent resumes in that same frame 5, and the true condition costs no
    // further frame.
    EXPECT_THAT(marks, ::testing::ElementsAre(4, 105, 5, 5));
}

TEST_F(RoutineTest, DestroyedOwnerNeverResumes) {
    int resumed = 0;
    auto routine = [&]() -> Routine {
        for (;;) {
            co_await NextFrame();
            ++resumed;
        }
    };
    SceneObject& other = engine->CreateObject("other");
    Runner& r = other.AddComponent<Runner>();
    r.StartRoutine(routine());
    Step(2);
    EXPECT_EQ(resumed, 2);
    engine->Destroy(&other);
    Step(3);  // the frame of the request included: the owner is already going
    EXPECT_EQ(resumed, 2);
    // The routine is also gone from the scheduler, not merely skipped.
    EXPECT_EQ(engine->Routines().Count(), 0u);
}

TEST_F(RoutineTest, StopAllEndsARoutineWaitingOnAnOperation) {
    auto op = std::make_shared<ManualOperation>();
    // Lives in the coroutine's frame, so its destructor shows the moment that frame is destroyed.
    struct Guard {
        bool* flag;
        ~Guard() { *flag = true; }
    };
    bool frameDestroyed = false, resumed = false;
    auto routine = [&]() -> Routine {
        Guard g{&frameDestroyed};
        co_await WaitFor(op);
        resumed = true;
    };
    runner.StartRoutine(routine());
    Step();
    runner.StopAllRoutines();
    EXPECT_TRUE(frameDestroyed) << "the routine's frame is released when it is stopped";
    // Completing the operation afterwards must not reach the routine, whose frame no longer
    // exists.
    op->done = true;
    Step(2);
    EXPECT_FALSE(resumed);
}

TEST_F(RoutineTest, AwaitsAnOperationAndStopsOneById) {
    auto op = std::make_shared<ManualOperation>();
    int a = 0, b = 0;
    auto waitOp = [&]() -> Routine {
        co_await WaitFor(op);
        a = static_cast<int>(Frame());
    };
    auto tick = [&]() -> Routine {
        for (;;) {
            co_await NextFrame();
            ++b;
        }
    };
    runner.StartRoutine(waitOp());
    RoutineId ticking = runner.StartRoutine(tick());
    Step(2);
    op->done = true;
    Step();
    // Two frames pass with the operation open; it is done before the third, where the waiter
    // resumes.
    EXPECT_EQ(a, 3);
    runner.StopRoutine(ticking);
    Step(2);
    EXPECT_EQ(b, 3);
    EXPECT_FALSE(engine->Routines().IsRunning(ticking));
}

TEST_F(RoutineTest, ARoutineMayStopItselfAndFailuresAreLogged) {
    std::vector<std::string> logged;
    int id = Log::AddListener([&](const std::string& m, const std::string&, LogType) { logged.push_back(m); });
    bool after = false;
    auto self = [&]() -> Routine {
        co_await NextFrame();
        // Stops the routine that is running this very line. It still reaches its next co_await,
        // but is not resumed from there.
        runner.StopAllRoutines();
        co_await NextFrame();
        after = true;
    };
    auto failing = []() -> Routine {
        co_await NextFrame();
        throw std::runtime_error("routine broke");
    };
    runner.StartRoutine(self());
    // On a Runner of its own, since the StopAllRoutines above would otherwise end this routine as
    // well.
    engine->CreateObject("other").AddComponent<Runner>().StartRoutine(failing());
    Step(3);
    // Removed before the test ends, as the listener refers to the local vector.
    Log::RemoveListener(id);
    EXPECT_FALSE(after);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_THAT(logged[0], ::testing::HasSubstr("routine broke"));
}

}  // namespace cs::test
