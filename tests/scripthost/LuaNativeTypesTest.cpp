/*
 * Registers two small native classes with the reflection layer and drives them from Lua, checking
 * the values, error texts and identities that scripts see. Later tests go on to the message bus,
 * destroyed engine objects, callbacks from worker threads and redirected calls. Native state that
 * outlives a single test sits in gLimit, gSpot, the shared gadget and the bus. The fixture resets
 * the bus and gSpot, while the test that changes gLimit puts it back itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/MM.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "schedule/DoOnMainThread.h"
#include "scripthost/ScriptFixture.h"
#include "session/DataCenter.h"

namespace cs::test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {
// Scripts write this variable directly through the static field "limit". It has to be 5 between
// tests, because the worker test reads 5 as proof that a queued callback did not run.
int gLimit = 5;
ObjectRef gSpot;  // an engine object scripts look up (it may be destroyed)

// A record with members of every kind.
class LuaGadget : public Object {
    CS_OBJECT(LuaGadget)
    int count = 0;
    std::string label;
    // The gadget is made on the first call and kept for the rest of the process, so two lookups
    // give the same native object and a script can compare the results with rawequal.
    static std::shared_ptr<LuaGadget>& Shared() {
        static auto shared = std::make_shared<LuaGadget>();
        return shared;
    }
};
// The dotted name is also the path scripts use, and it prefixes the error messages that the tests
// compare.
CS_REFLECT(LuaGadget, "LuaTest.Gadget") {
    t.Base<Object>();
    t.Field("count", &LuaGadget::count);
    // The setter adds angle brackets so that a test can tell it ran: writing "a" reads back as
    // "<a>", which a plain field write would not give.
    t.Property(
        "label", [](const LuaGadget& g) { return g.label; },
        [](LuaGadget& g, std::string v) { g.label = "<" + v + ">"; });
    // With no setter given the property is read-only, and assigning to it raises an error in the
    // script.
    t.Property("doubled", [](const LuaGadget& g) { return g.count * 2; });
    // The two Add overloads are told apart by argument count, with the object itself not counted.
    // From a count of 0, Add(2) returns 2 and Add(2, 3) then adds 6 and returns 8.
    t.Method("Add", [](LuaGadget& g, int a) { return g.count += a; });
    t.Method("Add", [](LuaGadget& g, int a, int b) { return g.count += a * b; });
    // The return type is spelled out because a body that just throws would be deduced as void.
    t.Method("Fail", [](LuaGadget&) -> int { throw std::runtime_error("gadget broke"); });
    t.StaticMethod("Make", [] { return std::make_shared<LuaGadget>(); });
    t.StaticProperty("Shared", [] { return LuaGadget::Shared(); });
    t.StaticField("limit", &gLimit);
    t.StaticProperty("Version", [] { return 3; });
    // Read again on each lookup, so a script gets whatever gSpot refers to at that moment, and nil
    // once that object is destroyed.
    t.StaticProperty("Spot", [] { return gSpot; });
    t.StaticMethod("OnMain", [] { return Log::OnMainThread(); });
    // Calls fn from a worker thread and waits for the worker.
    t.StaticMethod("FromWorker", [](CallablePtr fn) {
        // The lambda copies the pointer, so the worker shares ownership of the callback. The
        // calling thread is blocked in join, so Invoke must not wait for that thread to run the
        // Lua function, or neither would finish.
        std::thread worker([fn] { fn->Invoke({}); });
        worker.join();
    });
}

// Adds no instance members, so calling Add on a widget shows that lookup goes on to the base type.
// Its own Make takes the place of the inherited one, which would create a plain gadget.
class LuaWidget : public LuaGadget {
    CS_OBJECT(LuaWidget)
};
CS_REFLECT(LuaWidget, "LuaTest.Widget") {
    t.Base<LuaGadget>();
    t.StaticMethod("Make", [] { return std::make_shared<LuaWidget>(); });
}

}  // namespace

class LuaNativeTypesTest : public ScriptTest {
protected:
    // Bus registrations are global, so they are cleared before the test as well as after it.
    LuaNativeTypesTest() { MM::ResetForTests(); }
    // Runs before the base fixture is torn down, so handlers registered from Lua are dropped while
    // the script domain still exists.
    ~LuaNativeTypesTest() override {
        MM::ResetForTests();
        gSpot = ObjectRef();
    }
};

TEST_F(LuaNativeTypesTest, MembersAreReachedByNameAndArgumentCount) {
    // Lua fills the table in order, so g.count is read after both Add calls and gives 8. Setting
    // it to 10 then makes doubled 20.
    const Value seen = Eval(R"(
        local g = LuaTest.Gadget.Make()
        local results = {g:Add(2), g:Add(2, 3), g.count}
        g.count = 10
        g.label = "a"
        results[#results + 1] = g.count
        results[#results + 1] = g.label
        results[#results + 1] = g.doubled
        return results)");
    EXPECT_EQ(seen.ToString(), "[2, 8, 8, 10, <a>, 20]");

    struct Case {
        const char* body;
        const char* error;
    };
    // The messages are matched by their beginning, which leaves room for a trailing traceback. In
    // the g.Add(5) case the dot passes 5 where the object belongs, hence the complaint about a
    // missing object.
    const Case errors[] = {
        {"LuaTest.Gadget.Make():Add()", "LuaTest.Gadget.Add takes no 0 arguments"},
        {"LuaTest.Gadget.Make():Add('x')", "LuaTest.Gadget.Add: argument 1: expected int, got string"},
        {"LuaTest.Gadget.Make().doubled = 1", "LuaTest.Gadget.doubled is read-only"},
        {"return LuaTest.Gadget.Make().nope", "LuaTest.Gadget has no member nope"},
        {"LuaTest.Gadget.Make().nope = 1", "LuaTest.Gadget has no field or property nope"},
        {"LuaTest.Gadget.Make():Fail()", "gadget broke"},
        {"local g = LuaTest.Gadget.Make() g.Add(5)", "LuaTest.Gadget.Add needs an object"},
        {"return LuaTest.Gadget.Nope", "LuaTest.Gadget has no static member Nope"},
        {"LuaTest.Gadget.Version = 1", "LuaTest.Gadget.Version is read-only"},
    };
    for (const Case& c : errors) EXPECT_THAT(ErrorOf(c.body), StartsWith(c.error)) << c.body;
}

TEST_F(LuaNativeTypesTest, StaticMembersSingletonsAndNestedTypesAreGlobals) {
    DataCenter::GetIns()->UseHotfixFromIDE = false;  // read below; an earlier test may have set it
    Eval("LuaTest.Gadget.limit = 9");
    EXPECT_EQ(gLimit, 9);
    // GetIns works both as a value and as a call, and both forms have to yield the same singleton.
    // The rawequal entry checks that two lookups of one native object give the same Lua value, not
    // just two equal ones.
    const Value seen = Eval(R"(
        return {
            LuaTest.Gadget.Version,
            GameEvents.PopWin_Tip,
            DataCenter.GetIns == DataCenter.GetIns(),
            DataCenter.GetIns.UseHotfixFromIDE,
            type(DoOnMainThread.Add), type(MM.RegEvent), type(LL.Log),
            tostring(ScriptBehaviourAdapter.Adaptor),
            GodGame.Ins == nil,
            rawequal(LuaTest.Gadget.Shared, LuaTest.Gadget.Shared),
            LuaTest.Widget.Make():Add(4),
            SceneObject.SetActive ~= nil,
        })");
    EXPECT_EQ(seen.ToString(),
              "[3, PopWinTipPopWin, True, False, function, function, function, "
              "ScriptBehaviourAdapter.Adaptor, True, "
              "True, 4, True]");
    gLimit = 5;
}

TEST_F(LuaNativeTypesTest, BusMessagesReachALuaHandler) {
    Run(R"(
        received = {}
        MM.RegEvent("LuaTest", "LuaArea", function(msg, id)
            if msg.nInstructions == "Boom" then error("handler failed") end
            received[#received + 1] = {msg.nInstructions, msg.nValue, id}
        end, 0)
        GodGame.SendMessage("LuaArea", "Hello", 42, 7, "", 10)
    )");
    // Of the values sent, "Hello" and 42 arrive as fields of msg, while 7 arrives as the handler's
    // second argument.
    EXPECT_EQ(Eval("return received").ToString(), "[[Hello, 42, 7]]");
    // A failing handler ends the delivery and reaches the sender, here a script.
    const Value failed = Eval("return {pcall(GodGame.SendMessage, 'LuaArea', 'Boom', nil, 0, '', 10)}");
    EXPECT_EQ(failed.At(0), Value(false));
    EXPECT_THAT(failed.At(1).AsString(), HasSubstr("handler failed"));
}

TEST_F(LuaNativeTypesTest, ADestroyedObjectRaisesOnEveryAccessAndLooksUpAsNil) {
    SceneObject& spot = engine->CreateObject("spot");
    gSpot = spot.Ref();
    Run("kept = LuaTest.Gadget.Spot");
    EXPECT_EQ(Eval("return {kept.name, IsAlive(kept), tostring(kept), rawequal(kept, LuaTest.Gadget.Spot)}")
                  .ToString(),
              "[spot, True, spot (SceneObject), True]");

    engine->DestroyImmediate(&spot);
    // The last access names a member that does not exist, yet the error is still about
    // destruction, so that check comes before the member lookup.
    for (const char* access :
         {"return kept.name", "kept.name = 'x'", "kept:SetActive(true)", "return kept.nope"})
        EXPECT_THAT(ErrorOf(access), StartsWith("object was destroyed")) << access;
    // The variable still holds its old Lua value, so comparing it with itself and printing it do
    // not raise. A fresh lookup gives real nil. IsAlive(1) is true because a plain number is not a
    // destroyed object.
    EXPECT_EQ(
        Eval("return {IsAlive(kept), LuaTest.Gadget.Spot == nil, tostring(kept), kept == kept, IsAlive(1)}")
            .ToString(),
        "[False, True, null, True, True]");
}

TEST_F(LuaNativeTypesTest, ACallbackFromAWorkerRunsOnTheMainThreadInTheNextFrame) {
    // This component runs the queued calls when the engine steps; without it the callback would
    // stay queued.
    engine->CreateObject("Dispatchers").AddComponent<DoOnMainThread>();
    Run("LuaTest.Gadget.FromWorker(function() ranOnMain = LuaTest.Gadget.OnMain() end)");
    // The worker has already been joined here, yet the Lua function has not run: it waits for the
    // next frame.
    EXPECT_TRUE(Eval("return ranOnMain").IsNil());
    Step();
    EXPECT_EQ(Eval("return ranOnMain"), Value(true));

    // A function let go on a worker is released later, on the main thread.
    Value dropped = Eval("return function() end");
    // Overwriting the value on the worker drops the reference there. The Eval that follows checks
    // that the Lua state still works afterwards.
    std::thread([&dropped] { dropped = Value(); }).join();
    EXPECT_EQ(Eval("return 1"), Value(1));

    // Queued for a domain that is gone by the time it runs: nothing happens;
    // a function of a gone domain refuses to run.
    Value orphan;
    {
        // The inner scope destroys this domain after its chunk has queued a callback but before
        // Step runs the queue, while orphan keeps a function from it.
        ScriptDomain gone({});
        ASSERT_EQ(gone.LoadChunk("Test/Gone.lua", R"(
            LuaTest.Gadget.FromWorker(function() LuaTest.Gadget.limit = 77 end)
            local G = class("Gone.F")
            function G.Get() return function() return 1 end end)"),
                  "");
        orphan = gone.Invoke("Gone.F", "Get", Value(), {});
    }
    Step();
    // Had the queued function run, the limit would be 77.
    EXPECT_EQ(gLimit, 5);
    EXPECT_THROW(orphan.Call(), ScriptError);
}

TEST_F(LuaNativeTypesTest, RedirectionsTakeCallsWithTheirTypeArgumentsAndTheScriptStack) {
    std::vector<RedirectedCall> calls;
    std::string stack;
    // The call is copied and the traceback taken inside the handler, while the script is still on
    // the stack. Each call overwrites stack, so the test ends up with the traceback of the last
    // one.
    auto record = [&](ScriptDomain& d, RedirectedCall& call) {
        calls.push_back(call);
        stack = d.StackTrace();
        return Value("handled");
    };
    Run("class('LuaTest.Scripted')");
    SceneObject& holder = engine->CreateObject("holder");
    gSpot = holder.Ref();
    // Looked up (and missing) before the redirection exists.
    EXPECT_THAT(ErrorOf("return LuaTest.Gadget.Spot:AddComponent(Component)"),
                HasSubstr("has no member AddComponent"));

    domain.Redirect("SceneObject", "AddComponent", record);
    domain.Redirect("LuaTest.Gadget", "Add", record);
    domain.Redirect("Log", "Info", record);
    Run(R"(
        results = {
            LuaTest.Gadget.Spot:AddComponent(Component),
            LuaTest.Widget.Make():Add(LuaTest.Scripted, 5, Component),
        }
        print("a", 1, nil)
        Log.Info("direct")
    )",
        "Test/Redirect.lua");
    EXPECT_EQ(Eval("return results").ToString(), "[handled, handled]");
    ASSERT_EQ(calls.size(), 4u);
    // The one argument is the object itself; the Component type went to typeArgs.
    EXPECT_EQ(calls[0].args.size(), 1u);
    EXPECT_EQ(calls[0].args[0].AsObject(), &holder);
    ASSERT_EQ(calls[0].typeArgs.size(), 1u);
    EXPECT_EQ(calls[0].typeArgs[0].native, &Component::StaticType());

    // Types are taken out from both sides of the 5 and keep their order in typeArgs. The
    // redirection was set on the gadget type, yet it also catches the call on a widget.
    EXPECT_EQ(calls[1].args.size(), 2u);  // the widget, then 5
    EXPECT_EQ(calls[1].args[1], Value(5));
    ASSERT_EQ(calls[1].typeArgs.size(), 2u);
    EXPECT_EQ(calls[1].typeArgs[0].script, "LuaTest.Scripted");
    EXPECT_FALSE(calls[1].typeArgs[0].IsNative());
    EXPECT_TRUE(calls[1].typeArgs[1].IsNative());

    // print ends up in the redirected Log.Info, with its arguments joined by tabs and nil written
    // out.
    EXPECT_EQ(calls[2].args.at(0), Value("a\t1\tnil"));
    EXPECT_EQ(calls[3].args.at(0), Value("direct"));
    EXPECT_THAT(stack, StartsWith("stack traceback:"));
    EXPECT_THAT(stack, HasSubstr("Test/Redirect.lua:7"));

    // Redirecting the same method again replaces the earlier handler, and a native exception
    // thrown by the new one reaches the script as an error.
    domain.Redirect("Log", "Info",
                    [](ScriptDomain&, RedirectedCall&) -> Value { throw std::runtime_error("no logs"); });
    EXPECT_THAT(ErrorOf("Log.Info('x')"), StartsWith("no logs"));
}

}  // namespace cs::test
