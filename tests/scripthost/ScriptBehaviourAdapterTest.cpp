/*
 * Checks how engine notifications reach a Lua component through its native adaptor, above all when
 * they arrive before the script object is bound. The fixture's script classes append each call to
 * a Lua list, and a test compares that list after creating objects, stepping frames or changing
 * their state. Adding the component, binding the script object and delivering Awake are separate
 * steps, so a test can stop between them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/SceneObject.h"
#include "schedule/LogCapture.h"
#include "scripthost/ScriptBehaviourAdapter.h"
#include "scripthost/ScriptFixture.h"

namespace cs::test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr const char* kPanels = R"(
calls = {}
local function note(what) calls[#calls + 1] = what end
local Panel = class("UI.Panel", Component)
function Panel:Awake() note("Awake") end
function Panel:OnEnable() note("OnEnable") end
function Panel:Start()
    note("Start " .. self.sceneObject.name .. " " .. tostring(self:GetSceneObject() == self.sceneObject)
         .. " " .. tostring(self.enabled))
end
function Panel:Update() note("Update") end
function Panel:OnDisable() note("OnDisable") end
function Panel:OnDestroy() note("OnDestroy") end
function Panel:OnApplicationPause(paused) note("Pause " .. tostring(paused)) end

local Broken = class("UI.Broken", Component)
function Broken:Update()
    error("update failed")
end
)";

class ScriptBehaviourAdapterTest : public ScriptTest {
protected:
    ScriptBehaviourAdapterTest() { Run(kPanels, "Test/Panels.lua"); }

    // What the script host's add-component does: add, bind, deliver the created notification.
    ScriptBehaviourAdapter::Adaptor& Host(SceneObject& object, const char* type) {
        // The engine sends its first OnEnable during this call, while no script object is bound
        // yet. The adaptor has to remember it until later.
        auto& adaptor = object.AddComponent<ScriptBehaviourAdapter::Adaptor>();
        adaptor.Bind(domain.MakeObject(type), &domain);
        adaptor.DeliverAwake();
        return adaptor;
    }
    // Reading also empties the list, so each expectation covers only what happened since the
    // previous one.
    std::string Calls() { return Eval("local s = table.concat(calls, ', ') calls = {} return s").AsString(); }
};

TEST_F(ScriptBehaviourAdapterTest, TheLifecycleReachesTheScriptWithTheEarlyEnableAfterStart) {
    SceneObject& panel = engine->CreateObject("panel");
    auto& adaptor = Host(panel, "UI.Panel");
    EXPECT_EQ(Calls(), "Awake") << "the engine's OnEnable came before Bind";
    EXPECT_EQ(domain.GetField("UI.Panel", "peer", Value(adaptor.GetInstance())).AsObject(), &adaptor);
    Step();
    // The enable remembered from before Bind is held back until Start has run, and both come ahead
    // of the frame's Update.
    EXPECT_EQ(Calls(), "Start panel true true, OnEnable, Update");
    engine->SendApplicationPause(true);
    panel.SetActive(false);
    Step();
    // The inactive panel gets no Update from this Step, and destroying it afterwards brings
    // OnDestroy without a second OnDisable.
    EXPECT_EQ(Calls(), "Pause true, OnDisable");
    engine->DestroyImmediate(&panel);
    EXPECT_EQ(Calls(), "OnDestroy");
}

TEST_F(ScriptBehaviourAdapterTest, NotificationsBeforeBindAreRememberedOnlyForEnabling) {
    SceneObject& late = engine->CreateObject("late");
    auto& adaptor = late.AddComponent<ScriptBehaviourAdapter::Adaptor>();
    Step();  // Start passes while nothing is bound
    adaptor.Bind(domain.MakeObject("UI.Panel"), &domain);
    // Neither Awake nor Start is replayed: DeliverAwake was not called here, and Start passed
    // before there was a script object.
    EXPECT_EQ(Calls(), "OnEnable") << "bound after Start: the remembered enable comes at once";

    SceneObject& flicker = engine->CreateObject("flicker");
    auto& second = flicker.AddComponent<ScriptBehaviourAdapter::Adaptor>();
    second.SetEnabled(false);  // enabled, then disabled, before Bind: nothing to deliver
    second.Bind(domain.MakeObject("UI.Panel"), &domain);
    second.SetEnabled(true);
    Step();
    // With nothing remembered at Bind, the new enable goes straight through and precedes Start.
    // The two Updates belong to `late` and `flicker`.
    EXPECT_EQ(Calls(), "OnEnable, Start flicker true true, Update, Update");
}

TEST_F(ScriptBehaviourAdapterTest, AFailingMethodIsLoggedAndTheFrameGoesOn) {
    SceneObject& broken = engine->CreateObject("broken");
    Host(broken, "UI.Broken");
    SceneObject& panel = engine->CreateObject("panel");
    Host(panel, "UI.Panel");
    LogCapture log;
    Step(2);
    // One error per frame over two frames: a failing Update does not stop the component from being
    // called again.
    ASSERT_THAT(log.Of(LogType::Error), SizeIs(2));
    EXPECT_THAT(log.Of(LogType::Error)[0], StartsWith("UI.Broken.Update: Test/Panels.lua:18: update failed"));
    EXPECT_THAT(log.Of(LogType::Error)[0], HasSubstr("stack traceback"));
    EXPECT_EQ(Calls(), "Awake, Start panel true true, OnEnable, Update, Update");
}

}  // namespace cs::test
