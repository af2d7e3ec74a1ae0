/*
 * Checks the order in which the engine calls component hooks as objects are created, activated,
 * changed in mid-frame, destroyed or unloaded. Recorder components append each hook to a shared
 * event list, Step() runs the frames, and Take() empties the list so that a test can compare what
 * happened since the last call. Another component exercises the singleton slot. Several tests
 * change state from inside an Update, where the order of events shows what acts at once and what
 * waits for the end of the frame.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Reflect.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"
#include "support/EngineFixture.h"

namespace cs::test {

namespace {
// Lives outside the components and the engine, so events noted while these are being destroyed can
// still be read afterwards.
std::vector<std::string> gEvents;
}

// Records every lifecycle hook as "<object>.<hook>"; an optional action runs in Update.
class Recorder : public Component {
    CS_OBJECT(Recorder)
    std::function<void(Recorder&)> onUpdate;
    std::function<void(Recorder&)> onAwake;

    void Awake() override { Note("Awake"); if (onAwake) onAwake(*this); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override {
        // Noted before the action runs, so events that the action causes come after "a.Update",
        // and the entry is there even if the action throws.
        Note("Update");
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

private:
    void Note(const char* hook) { gEvents.push_back(GetSceneObject().GetName() + "." + hook); }
};
CS_REFLECT(Recorder, "Test.Recorder") { t.Base<Component>(); }

// Claims the slot in Awake and gives it up in OnDestroy. Both calls pass this, so the slot can
// tell the registered instance from a second one.
class Solo : public Component {
    CS_OBJECT(Solo)
    static SingletonSlot<Solo> slot;
    int updates = 0;
    void Awake() override { slot.Claim(this); }
    void Update() override { ++updates; }
    void OnDestroy() override { slot.Release(this); }
};
// One slot serves every engine in the process, so a test that fills it has to destroy the owner
// before it ends.
SingletonSlot<Solo> Solo::slot;
CS_REFLECT(Solo, "Test.Solo") { t.Base<Component>(); }

using ::testing::ElementsAre;

class LifecycleTest : public EngineTest {
protected:
    // The list outlives each test, and destroying an engine adds OnDisable and OnDestroy events
    // for objects that were left over.
    LifecycleTest() { gEvents.clear(); }
    std::vector<std::string> Take() { return std::exchange(gEvents, {}); }
};

TEST_F(LifecycleTest, CreationRunsAwakeEnableAtOnceAndStartBeforeFirstUpdate) {
    SceneObject& a = engine->CreateObject("a");
    // The object is active, so Awake and OnEnable run inside AddComponent. Start waits for the
    // next frame.
    a.AddComponent<Recorder>();
    EXPECT_THAT(Take(), ElementsAre("a.Awake", "a.OnEnable"));
    Step();
    EXPECT_THAT(Take(), ElementsAre("a.Start", "a.Update", "a.LateUpdate"));
    Step();
    EXPECT_THAT(Take(), ElementsAre("a.Update", "a.LateUpdate"));
}

TEST_F(LifecycleTest, ActivatingAnInactiveParentWakesTheTreeParentFirst) {
    SceneObject& parent = engine->CreateObject("p");
    parent.SetActive(false);
    SceneObject& child = engine->CreateObject("c", &parent);
    parent.AddComponent<Recorder>();
    child.AddComponent<Recorder>();
    SceneObject& hidden = engine->CreateObject("h", &parent);
    // The object's own flag stays off, so activating the parent later does not wake it.
    hidden.SetActive(false);
    hidden.AddComponent<Recorder>();
    Step();
    EXPECT_TRUE(Take().empty()) << "nothing runs under an inactive parent";

    parent.SetActive(true);
    EXPECT_THAT(Take(), ElementsAre("p.Awake", "p.OnEnable", "c.Awake", "c.OnEnable"));
    EXPECT_FALSE(hidden.IsActiveInHierarchy());

    parent.SetActive(false);
    EXPECT_THAT(Take(), ElementsAre("p.OnDisable", "c.OnDisable"));
    // No frame has run while the tree was active, so Start is still owed; it comes once in the
    // next Step.
    parent.SetActive(true);
    EXPECT_THAT(Take(), ElementsAre("p.OnEnable", "c.OnEnable")) << "Awake runs once";
    Step();
    // Each phase goes through all components before the next begins.
    EXPECT_THAT(Take(), ElementsAre("p.Start", "c.Start", "p.Update", "c.Update", "p.LateUpdate", "c.LateUpdate"));
}

TEST_F(LifecycleTest, ChangesDuringAnUpdate) {
    SceneObject& a = engine->CreateObject("a");
    SceneObject& b = engine->CreateObject("b");
    SceneObject& c = engine->CreateObject("c");
    Recorder& ra = a.AddComponent<Recorder>();
    b.AddComponent<Recorder>();
    c.AddComponent<Recorder>();
    // Uses up the Start calls, so the next frame shows only what the changes cause.
    Step();
    Take();

    // a deactivates b, destroys c and creates d, all inside its update.
    ra.onUpdate = [&](Recorder&) {
        b.SetActive(false);
        engine->Destroy(&c);
        engine->CreateObject("d").AddComponent<Recorder>();
        // Makes the action run once. It comes last because the assignment destroys the closure
        // that is running, along with its captures.
        ra.onUpdate = nullptr;
    };
    // The reference c dangles once the object is gone; the handle can still be asked.
    Handle<SceneObject> handleC(&c);
    Step();
    // Deactivation takes effect at once, before b's turn. Creation runs d's Awake and OnEnable at
    // once, but its Start and updates wait for the next frame. Destruction is only marked here,
    // and c's hooks run after LateUpdate.
    EXPECT_THAT(Take(), ElementsAre("a.Update", "b.OnDisable", "d.Awake", "d.OnEnable",  //
                                    "a.LateUpdate",                                     // c is going: no more updates
                                    "c.OnDisable", "c.OnDestroy"));
    EXPECT_FALSE(handleC) << "the handle reads null after the end of the frame";
    Step();
    EXPECT_THAT(Take(), ElementsAre("d.Start", "a.Update", "d.Update", "a.LateUpdate", "d.LateUpdate"));
}

TEST_F(LifecycleTest, DestroyingAParentGoesThroughEveryChildOnce) {
    SceneObject& p = engine->CreateObject("p");
    SceneObject& c = engine->CreateObject("c", &p);
    p.AddComponent<Recorder>();
    c.AddComponent<Recorder>();
    Take();
    Handle<SceneObject> hc(&c);
    engine->Destroy(&p);
    engine->Destroy(&p);
    EXPECT_TRUE(hc) << "destruction waits for the end of the frame";
    Step();
    // No Start or Update appears, although the objects had not started: they were marked before
    // the frame began. OnDisable goes through the whole tree before the first OnDestroy, and the
    // second Destroy call adds nothing.
    EXPECT_THAT(Take(), ElementsAre("p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy"));
    EXPECT_FALSE(hc);
    EXPECT_EQ(engine->GetActiveScene()->Roots().size(), 0u);
}

TEST_F(LifecycleTest, SecondSingletonDestroysItselfAndLeavesTheFirst) {
    SceneObject& first = engine->CreateObject("first");
    Solo& one = first.AddComponent<Solo>();
    Recorder& neighbour = first.AddComponent<Recorder>();
    SceneObject& second = engine->CreateObject("second");
    // Awake runs inside this call, so the claim has already failed when it returns. The component
    // is marked for destruction but exists until the end of the frame, so the reference is still
    // valid here.
    Solo& two = second.AddComponent<Solo>();
    Handle<Solo> twoHandle(&two);
    EXPECT_EQ(Solo::slot.Get(), &one);
    EXPECT_TRUE(two.IsDestroying());
    Step(2);
    EXPECT_EQ(Solo::slot.Get(), &one) << "the second one's destruction does not clear the first's registration";
    EXPECT_FALSE(twoHandle);
    // Only the surplus component is removed; its object stays.
    EXPECT_TRUE(second.GetComponent<Solo>() == nullptr);
    EXPECT_EQ(one.updates, 2);
    EXPECT_TRUE(neighbour.IsActiveAndEnabled());
    engine->Destroy(&first);
    Step();
    EXPECT_EQ(Solo::slot.Get(), nullptr);
}

TEST_F(LifecycleTest, ThrowingHooksAreLoggedAndTheFrameGoesOn) {
    std::vector<std::string> logged;
    int id = Log::AddListener([&](const std::string& m, const std::string&, LogType t) {
        if (t == LogType::Exception) logged.push_back(m);
    });
    SceneObject& a = engine->CreateObject("a");
    Recorder& r = a.AddComponent<Recorder>();
    engine->CreateObject("b").AddComponent<Recorder>();
    r.onUpdate = [](Recorder&) { throw std::runtime_error("boom"); };
    Take();
    Step();
    // Removed before the checks, because a failed ASSERT leaves the function and the listener
    // refers to the local vector.
    Log::RemoveListener(id);
    // The exception ends only that one call: a still gets its LateUpdate, and b is not affected.
    EXPECT_THAT(Take(), ElementsAre("a.Start", "b.Start", "a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_THAT(logged[0], ::testing::HasSubstr("boom"));
}

TEST_F(LifecycleTest, DisablingAComponentStopsItsUpdatesOnly) {
    SceneObject& a = engine->CreateObject("a");
    Recorder& r = a.AddComponent<Recorder>();
    Step();
    Take();
    // OnDisable runs inside this call; the following Step adds no event.
    r.SetEnabled(false);
    Step();
    EXPECT_THAT(Take(), ElementsAre("a.OnDisable"));
    EXPECT_TRUE(a.IsActiveInHierarchy());
    r.SetEnabled(true);
    Step();
    // Start does not run again after re-enabling.
    EXPECT_THAT(Take(), ElementsAre("a.OnEnable", "a.Update", "a.LateUpdate"));
}

// Whether b runs later in the frame in which a, updated before it, changes
// its state: the state at b's turn decides, as it would between frames.
TEST_F(LifecycleTest, ChangesByAnEarlierComponentDecideALaterOnesTurnInTheSameFrame) {
    struct Case {
        const char* name;
        std::function<void(Engine&, SceneObject& parent, Recorder& b)> before;  // before the frame
        std::function<void(Engine&, SceneObject& parent, Recorder& b)> during;  // in a's update
        // Expected events of the frame with the change. The last entry also decides what is
        // expected of the frame after it.
        std::vector<std::string> events;
    };
    using E = Engine;
    using S = SceneObject;
    using R = Recorder;
    const std::vector<Case> cases = {
        {"disabled", nullptr, [](E&, S&, R& b) { b.SetEnabled(false); },
         {"a.Update", "b.OnDisable", "a.LateUpdate"}},
        {"re-enabled", [](E&, S&, R& b) { b.SetEnabled(false); }, [](E&, S&, R& b) { b.SetEnabled(true); },
         {"a.Update", "b.OnEnable", "b.Update", "a.LateUpdate", "b.LateUpdate"}},
        {"disabled and re-enabled", nullptr,
         [](E&, S&, R& b) {
             // The two calls do not cancel out: both hooks run, and b still gets its update in
             // this frame.
             b.SetEnabled(false);
             b.SetEnabled(true);
         },
         {"a.Update", "b.OnDisable", "b.OnEnable", "b.Update", "a.LateUpdate", "b.LateUpdate"}},
        {"parent deactivated", nullptr, [](E&, S& p, R&) { p.SetActive(false); },
         {"a.Update", "b.OnDisable", "a.LateUpdate"}},
        {"parent reactivated", [](E&, S& p, R&) { p.SetActive(false); }, [](E&, S& p, R&) { p.SetActive(true); },
         {"a.Update", "b.OnEnable", "b.Update", "a.LateUpdate", "b.LateUpdate"}},
        {"destroyed", nullptr, [](E& e, S&, R& b) { e.Destroy(&b); },
         {"a.Update", "a.LateUpdate", "b.OnDisable", "b.OnDestroy"}},
        {"destroyed at once", nullptr, [](E& e, S&, R& b) { e.DestroyImmediate(&b); },
         {"a.Update", "b.OnDisable", "b.OnDestroy", "a.LateUpdate"}},
        {"enabled after its destruction was asked", [](E&, S&, R& b) { b.SetEnabled(false); },
         [](E& e, S&, R& b) {
             // Enabling b after this brings no OnEnable. It was disabled before the frame, so
             // OnDisable does not come again either, and just OnDestroy is left.
             e.Destroy(&b);
             b.SetEnabled(true);
         },
         {"a.Update", "a.LateUpdate", "b.OnDestroy"}},
        {"parent destroyed", nullptr, [](E& e, S& p, R&) { e.Destroy(&p); },
         {"a.Update", "a.LateUpdate", "b.OnDisable", "b.OnDestroy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroyed first, since the assignment alone would build the new engine while the old one
        // still exists.
        engine.reset();
        engine = std::make_unique<Engine>();
        // Created before b, so that a's update comes first and its change can affect b's turn.
        Recorder& a = engine->CreateObject("a").AddComponent<Recorder>();
        SceneObject& parent = engine->CreateObject("p");
        Recorder& b = engine->CreateObject("b", &parent).AddComponent<Recorder>();
        Step();
        if (c.before) c.before(*engine, parent, b);
        // Drops the events of the first frame and of the preparation.
        Take();
        a.onUpdate = [&](Recorder&) {
            c.during(*engine, parent, b);
            a.onUpdate = nullptr;  // last: it destroys this closure
        };
        Step();
        EXPECT_EQ(Take(), c.events);
        Step();
        const std::vector<std::string> bothRun = {"a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"};
        const std::vector<std::string> aRuns = {"a.Update", "a.LateUpdate"};
        // If b ended the changed frame with its LateUpdate, it is still running and both are
        // expected again. "disabled" ends with a.LateUpdate and "destroyed" with b.OnDestroy, so
        // there only a goes on.
        EXPECT_EQ(Take(), c.events.back() == "b.LateUpdate" ? bothRun : aRuns) << "the next frame";
    }
}

TEST_F(LifecycleTest, KeptAliveObjectsSurviveUnloadingEveryScene) {
    SceneObject& kept = engine->CreateObject("kept");
    kept.AddComponent<Recorder>();
    SceneObject& child = engine->CreateObject("child", &kept);
    engine->CreateObject("gone").AddComponent<Recorder>();
    engine->KeepAlive(child);  // keeps the whole root
    Handle<SceneObject> hk(&kept);
    Take();
    engine->UnloadAllScenes();
    // Unloading destroys at once, without waiting for a Step.
    EXPECT_THAT(Take(), ElementsAre("gone.OnDisable", "gone.OnDestroy"));
    // Fatal, because the lines below use the kept object through its reference.
    ASSERT_TRUE(hk);
    EXPECT_EQ(kept.GetScene(), &engine->KeepAliveScene());
    EXPECT_EQ(engine->Find("kept/child"), &child);
}

TEST_F(LifecycleTest, EngineShutdownDestroysEverything) {
    engine->CreateObject("a").AddComponent<Recorder>();
    Take();
    // Destroying the engine runs the closing hooks. Start is missing because no frame ever ran.
    engine.reset();
    EXPECT_THAT(Take(), ElementsAre("a.OnDisable", "a.OnDestroy"));
    // Gives the fixture an engine again, as the other tests leave it.
    engine = std::make_unique<Engine>();
}

}  // namespace cs::test
