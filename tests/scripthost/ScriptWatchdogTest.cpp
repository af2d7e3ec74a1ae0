// The script watchdog: one call from native code into Lua that runs past
// the time limit, or while the application quits, is stopped with a script
// error; the shell goes on and later calls get their own time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/Device.h"
#include "schedule/InvokeObjScript.h"
#include "schedule/TimeInvokeMgr.h"
#include "scripthost/ILRTFixture.h"

namespace cs::test {

namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

const char* kWatched = R"(
local W = class("HotFix.Watch")
W.ticks = 0
local function busy(s) local t0 = os.clock() while os.clock() - t0 < s do end end
function W.Spin() while true do end end
function W.Quick() return 42 end
function W.Busy(s) busy(s) return true end
function W.CatchAndSpin() while true do pcall(function() while true do end end) end end
function W.XpcallAndSpin() while true do xpcall(W.Spin, function(m) return m end) end end
function W.ResumeAndSpin() while true do coroutine.resume(coroutine.create(W.Spin)) end end
function W.SpinInHandler()
  MM.RegEvent("Watch", "WatchSpin", function() while true do end end, 0)
  while true do pcall(GodGame.SendMessage, "WatchSpin", "spin", 0, 0, "", 0) end
end
function W.BusyThenBusyHandler(s)
  MM.RegEvent("Watch", "WatchBusy", function() busy(s) end, 0)
  busy(s)
  GodGame.SendMessage("WatchBusy", "busy", 0, 0, "", 0)
  return true
end
function W.StartTimers()
  TimeInvokeMgr.ins:StartInvoke("watch", "count", 0, 0.1, function() W.ticks = W.ticks + 1 end, {})
  TimeInvokeMgr.ins:StartInvoke("watch", "spin", 0.1, 0.1, function() W.Spin() end, {})
end
function W.StartSpinningRoutine()
  ILRTSetup.Ins:ExecuteCoroutine(coroutine.create(function() coroutine.yield() W.Spin() end))
end
return W
)";

// The lobby code above under a script host whose time limit is `seconds`.
class ScriptWatchdogTest : public ILRTTest {
protected:
    // The limit is written by field name here, before SetUp loads the code. EXPECT is used because
    // gtest's ASSERT macros do not compile in a constructor.
    explicit ScriptWatchdogTest(double seconds = 0.1) {
        EXPECT_TRUE(setup->GetType().Set(setup, "_scriptTimeLimitSeconds", Value(seconds)).Ok());
    }
    // Clears what Device::Quit raised, even after a failed assertion, so that the next test does
    // not start in a quitting application.
    ~ScriptWatchdogTest() override { Device::ResetQuit(); }
    void SetUp() override {
        WriteCode("package", "HotFixProject", "HotFix/Watch.lua", kWatched);
        // Load gives back the id that was passed in once the code is up. A load that does not call
        // back gives -1000 instead.
        ASSERT_EQ(Load(-1, "HotFixProject"), -1);
    }
    Value Call(const std::string& method, std::vector<Value> args = {}) {
        return setup->ExecuteMethod(-1, "HotFix", "Watch", method, Value(), args);
    }
    // The error a call ends with ("" when it returns) and how long it ran.
    std::string StoppedCall(const std::string& method, double& seconds) {
        // Taken from a steady clock, so a change of the system time cannot distort the bounds on
        // the run.
        const Clock::time_point start = Clock::now();
        std::string error;
        try {
            Call(method);
        } catch (const ScriptError& e) {
            error = e.what();
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return error;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const auto& line : logs)
            if (line.type == LogType::Error) errors.push_back(line.message);
        return errors;
    }
};

TEST_F(ScriptWatchdogTest, ARunawayCallIsStoppedHoweverItCatchesAndTheNextCallRuns) {
    for (const char* method : {"Spin", "CatchAndSpin", "XpcallAndSpin", "ResumeAndSpin", "SpinInHandler"}) {
        SCOPED_TRACE(method);
        double seconds = 0;
        const std::string error = StoppedCall(method, seconds);
        EXPECT_THAT(error, HasSubstr("script stopped: one call from native code ran longer than 0.1 s"));
        EXPECT_THAT(error, HasSubstr("stack traceback:"));
        EXPECT_THAT(error, HasSubstr("HotFix/Watch.lua:"));
        // Twenty times the limit: loose enough for a slow machine, yet it fails if the script
        // catches the stop and runs on.
        EXPECT_LT(seconds, 2.0);
        // Runs straight after the stop on the same host, so a stop that stayed in force would end
        // this call too.
        EXPECT_EQ(Call("Quick"), Value(42));
    }
}

// A limit of 0.5 s: the busy loops count processor time and the limit counts the clock, so on
// a loaded machine a call needs room above its own processor time.
class ScriptWatchdogRoomTest : public ScriptWatchdogTest {
protected:
    ScriptWatchdogRoomTest() : ScriptWatchdogTest(0.5) {}
};

TEST_F(ScriptWatchdogRoomTest, NestedCallsCountFromTheOutermostAndLaterCallsGetTheirOwnTime) {
    // Two calls of 0.3 s each stay within 0.5 s; the same two nested in one call do not.
    EXPECT_EQ(Call("Busy", {Value(0.3)}), Value(true));
    // The two calls add up to 0.6 s, so this one would be stopped if time were carried over from
    // the first.
    EXPECT_EQ(Call("Busy", {Value(0.3)}), Value(true));
    try {
        // The outer call uses 0.3 s before it sends the message, so the limit of 0.5 s falls about
        // 0.2 s into the handler. A handler with a limit of its own would finish its 0.3 s and the
        // call would return.
        Call("BusyThenBusyHandler", {Value(0.3)});
        ADD_FAILURE() << "the nested call was timed on its own";
    } catch (const ScriptError& e) {
        EXPECT_THAT(e.what(), HasSubstr("script stopped"));
    }
}

TEST_F(ScriptWatchdogTest, ALoopingTimerOrRoutineIsEndedWithItsStackAndTheFramesGoOn) {
    SceneObject& managerObject = engine->CreateObject("TimeInvokeMgr");
    TimeInvokeMgr& mgr = managerObject.AddComponent<TimeInvokeMgr>();
    SceneObject& invokeTemplate = engine->CreateObject("InvokeTemplate");
    invokeTemplate.AddComponent<InvokeObjScript>();
    invokeTemplate.SetActive(false);
    ASSERT_TRUE(mgr.GetType().Set(&mgr, "_invokePrefab", Value(&invokeTemplate)).Ok());

    Call("StartTimers");
    // The routine yields once before it spins, so its loop is entered on a later resume and not on
    // the first one.
    Call("StartSpinningRoutine");
    Step(3);
    const std::vector<std::string> errors = Errors();
    // One error is from the spinning timer and one from the routine; the counting timer adds none.
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
    for (const std::string& error : errors) {
        EXPECT_THAT(error, HasSubstr("script stopped: one call from native code ran longer than 0.1 s"));
        EXPECT_THAT(error, HasSubstr("stack traceback:"));
        EXPECT_THAT(error, HasSubstr("HotFix/Watch.lua:5: in"));  // the loop of W.Spin
    }
    // Read after both stops, so a higher count after three more frames proves that the counting
    // timer outlived them.
    const int64_t ticks = setup->GetFieldValue(-1, "HotFix", "Watch", "ticks", {}).AsInt();
    Step(3);
    EXPECT_GT(setup->GetFieldValue(-1, "HotFix", "Watch", "ticks", {}).AsInt(), ticks) << "the frames go on";
    EXPECT_EQ(Errors().size(), 2u) << "the failing timer and routine ended";
}

TEST_F(ScriptWatchdogTest, ALoopAtLoadTimeEndsTheLoadAndLaterCodeStillLoads) {
    // The loop is on the second line of this code, which is the line the error must name.
    WriteCode("package", "Spinner", "Spinner/Main.lua", "local n = 0\nwhile true do n = n + 1 end\n");
    EXPECT_EQ(Load(3, "Spinner"), -1000) << "the load never called back";
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("hotfix failed: code file Spinner did not load: "));
    EXPECT_THAT(errors[0], HasSubstr("script stopped"));
    EXPECT_THAT(errors[0], HasSubstr("Spinner/Main.lua:2:"));

    WriteCode("package", "Fine", "Fine/Main.lua", "fine = true\n");
    EXPECT_EQ(Load(4, "Fine"), 4);
}

class ScriptWatchdogQuitTest : public ScriptWatchdogTest {
protected:
    // With 600 s allowed, only the quit request can end the loops within the one second the test
    // grants.
    ScriptWatchdogQuitTest() : ScriptWatchdogTest(600) {}
};

TEST_F(ScriptWatchdogQuitTest, AQuitRequestInterruptsARunningScriptButLetsQuickCallsRun) {
    Device::Quit();
    // The quit is already requested here, yet a call that returns quickly is not refused.
    EXPECT_EQ(Call("Quick"), Value(42));
    for (const char* method : {"Spin", "CatchAndSpin"}) {
        SCOPED_TRACE(method);
        double seconds = 0;
        EXPECT_THAT(StoppedCall(method, seconds), HasSubstr("script stopped: the application is quitting"));
        EXPECT_LT(seconds, 1.0);
    }
}

}  // namespace

}  // namespace cs::test
