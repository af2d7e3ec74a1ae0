/*
 * Writes small scene files into a temporary package folder, loads them through SceneManager and
 * checks which scenes exist, which objects woke and in what order. Components report their
 * lifecycle to one shared list of events, which the fixture clears before each test, so the order
 * of waking, loading and destroying can be compared as a whole. The package folder and the field
 * overrides are global state, set up and put back by the fixture. Further tests cover asynchronous
 * and stopped loads, merging, bundles, failures, overrides and resources.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Assets.h"
#include "engine/Bundle.h"
#include "engine/Component.h"
#include "engine/FieldOverrides.h"
#include "engine/Reflect.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/SceneLoadOperation.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "support/BundleFiles.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

// Records its lifecycle by tag; with `next` set, its first Update loads that scene and then
// keeps using its own members, as a button that opens the next screen does.
class ScenePeer : public Component {
    CS_OBJECT(ScenePeer)
    static inline std::vector<std::string> events;
    // Set from the "fields" of the scene text through the reflection entries below, so it already
    // has its value when Awake runs.
    std::string tag;
    std::string next;
    Handle<PictureAsset> pic;

    void Awake() override { events.push_back("awake:" + tag); }
    void Update() override {
        // An empty name means nothing to load. The exchange below clears it before the load
        // starts, so a further Update cannot load the scene again.
        if (next.empty()) return;
        SceneManager::LoadScene(std::exchange(next, ""));
        // Reads a member after the load has replaced this object's scene. That works only because
        // destruction waits until the end of the frame.
        events.push_back("after-load:" + tag);
    }
    void OnDestroy() override { events.push_back("destroy:" + tag); }
};
// These names are the keys the scene texts use under "fields"; renaming one here means changing
// the JSON in the tests too.
CS_REFLECT(ScenePeer, "Test.ScenePeer") {
    t.Base<Component>();
    t.Field("tag", &ScenePeer::tag);
    t.Field("next", &ScenePeer::next);
    t.Field("pic", &ScenePeer::pic);
}

// Reads the speed of the Test.Gadget next to it when it wakes (it comes first on its object,
// so it wakes first).
class SpeedProbe : public Component {
    CS_OBJECT(SpeedProbe)
    double seen = -1;
    // Leaves -1 when there is no Test.Gadget beside it and gives -2 when its value is no number,
    // so a failed check shows which step went wrong. The gadget is looked up by its registered
    // name, so its class is not needed here.
    void Awake() override {
        const TypeInfo* gadget = TypeRegistry::Instance().Find("Test.Gadget");
        if (Component* c = gadget ? GetSceneObject().GetComponent(*gadget) : nullptr)
            seen = gadget->Get(c, "_speed").value.ToFloat().value_or(-2);
    }
};
CS_REFLECT(SpeedProbe, "Test.SpeedProbe") {
    t.Base<Component>();
}

// One root object as JSON. The text in more goes right after the tag's closing quote, so it must
// begin with a comma: a tag of a with , "next": "B" gives "fields": {"tag": "a", "next": "B"}.
// Nothing is escaped, so names and tags must not contain quotes.
std::string Peer(const std::string& name, const std::string& tag, const std::string& more = "") {
    return R"({"name": ")" + name + R"(", "components": [{"type": "Test.ScenePeer", "fields": {"tag": ")" +
           tag + "\"" + more + "}}]}";
}

// In the engine's own order, which the tests compare exactly. The scene of the kept-alive objects
// is not among them.
std::vector<std::string> SceneNames(const Engine& engine) {
    std::vector<std::string> names;
    for (Scene* s : engine.GetScenes()) names.push_back(s->GetName());
    return names;
}

std::vector<std::string> RootNames(const Scene& scene) {
    std::vector<std::string> names;
    for (auto& root : scene.Roots()) names.push_back(root->GetName());
    return names;
}

class SceneLoadTest : public EngineTest {
protected:
    // The earlier folder is remembered before it is replaced. Overrides and events outlive a test,
    // so both are emptied here, or one test would see what another left.
    SceneLoadTest() : _previousDir(SceneManager::GetPackageDir()) {
        SceneManager::SetPackageDir(dir.Path());
        FieldOverrides::Instance().Clear();
        ScenePeer::events.clear();
    }
    // Puts the folder back while the temporary one still exists, since members are destroyed only
    // after this body.
    ~SceneLoadTest() override {
        SceneManager::SetPackageDir(_previousDir);
        FieldOverrides::Instance().Clear();
    }

    void WriteScene(const std::string& name, const std::string& objects) {
        // The scene's name is the file name without .json; objects must be a complete JSON array.
        WriteTextFile(dir.Path() / "scenes" / (name + ".json"), TreeDocument(objects));
    }

    TempDir dir;

private:
    std::filesystem::path _previousDir;
};

// Removes the callback even when a test stops early.
struct LoadedLog {
    // The callback keeps a pointer to this object, so a LoadedLog must stay where it was made.
    // loads is declared before id and therefore exists when the callback is registered.
    LoadedLog()
        : id(SceneManager::AddSceneLoaded([this](Scene& s, LoadSceneMode mode) {
              loads.push_back(s.GetName() + (mode == LoadSceneMode::Single ? ":single" : ":additive"));
          })) {}
    ~LoadedLog() { SceneManager::RemoveSceneLoaded(id); }
    std::vector<std::string> loads;
    int id;
};

TEST_F(SceneLoadTest, SingleLoadReplacesScenesButKeepsKeptAliveObjects) {
    WriteScene("A", "[" + Peer("A1", "a", R"(, "next": "B")") + "]");
    WriteScene("B", "[" + Peer("B1", "b") + "]");
    SceneObject& kept = engine->CreateObject("Kept");
    // Moves the object out of the start scene, so the single load below does not take it along.
    engine->KeepAlive(kept);
    const Handle<SceneObject> keptHandle(&kept);
    LoadedLog log;

    Scene* a = SceneManager::LoadScene("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene(), a);
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("A")) << "the start scene was replaced";
    // A handle, because the object is destroyed later: it then turns false, where a plain pointer
    // would dangle.
    const Handle<SceneObject> a1(a->Find("A1"));

    Step();  // A1 loads B from its own Update, then goes on using itself
    Scene* b = SceneManager::GetSceneByName("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene(), b);
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("B"));
    EXPECT_FALSE(a1) << "the old scene's objects are gone by the end of the frame";
    // B wakes inside the LoadScene call, before A1's Update goes on; A1 is destroyed last, at the
    // end of the frame.
    EXPECT_THAT(ScenePeer::events, ::testing::ElementsAre("awake:a", "awake:b", "after-load:a", "destroy:a"));
    EXPECT_TRUE(keptHandle);
    EXPECT_EQ(kept.GetScene(), &engine->KeepAliveScene());
    EXPECT_THAT(log.loads, ::testing::ElementsAre("A:single", "B:single"));
}

TEST_F(SceneLoadTest, AdditiveLoadKeepsTheEarlierScene) {
    WriteScene("C", "[" + Peer("C1", "c") + "]");
    WriteScene("D", "[" + Peer("D1", "d") + "]");
    LoadedLog log;
    Scene* c = SceneManager::LoadScene("C");
    Scene* d = SceneManager::LoadScene("D", LoadSceneMode::Additive);
    ASSERT_TRUE(c && d);
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("C", "D"));
    // An additive load does not change the active scene.
    EXPECT_EQ(SceneManager::GetActiveScene(), c);
    EXPECT_THAT(ScenePeer::events, ::testing::ElementsAre("awake:c", "awake:d"));
    EXPECT_THAT(log.loads, ::testing::ElementsAre("C:single", "D:additive"));

    // The scene leaves the list at once, but its objects are only checked for destruction after
    // the next step.
    EXPECT_TRUE(SceneManager::UnloadScene("C"));
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("D"));
    Step();
    EXPECT_THAT(ScenePeer::events, ::testing::Contains("destroy:c"));
    // No scene of that name is loaded any more, so there is nothing to unload.
    EXPECT_FALSE(SceneManager::UnloadScene("C"));
}

TEST_F(SceneLoadTest, AsyncLoadHoldsAtNinetyPercentUntilActivationIsAllowed) {
    WriteScene("C", "[" + Peer("C1", "c") + "]");
    WriteScene("D", "[" + Peer("D1", "d") + "]");
    std::shared_ptr<SceneLoadOperation> load = SceneManager::LoadSceneAsync("C");
    // Must be set before the first step: an unheld load can finish within a single frame, as the
    // last part of this test shows.
    load->SetAllowSceneActivation(false);
    bool resumed = false;
    auto waiter = [](std::shared_ptr<SceneLoadOperation> op, bool& flag) -> Routine {
        co_await WaitFor(op);
        flag = true;
    };
    // Started without an owner, so the routine does not depend on an object of the scene that is
    // replaced.
    engine->Routines().Start(nullptr, waiter(load, resumed));
    EXPECT_FALSE(load->IsDone());
    EXPECT_EQ(load->Progress(), 0.0f);

    // More frames than a load needs, to show that it stays at 0.9 and does not slip through later.
    Step(3);
    EXPECT_FLOAT_EQ(load->Progress(), 0.9f);
    EXPECT_FALSE(load->IsDone());
    EXPECT_FALSE(resumed);
    EXPECT_EQ(load->GetScene(), nullptr);
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("Main")) << "nothing replaced before activation";
    EXPECT_THAT(ScenePeer::events, ::testing::IsEmpty()) << "nothing woke before activation";

    // Takes effect in the next frame: scene, progress and the waiting routine all change within
    // that one step.
    load->SetAllowSceneActivation(true);
    Step();
    ASSERT_TRUE(load->IsDone());
    EXPECT_EQ(load->Progress(), 1.0f);
    ASSERT_NE(load->GetScene(), nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene(), load->GetScene());
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("C"));
    EXPECT_THAT(ScenePeer::events, ::testing::ElementsAre("awake:c"));
    EXPECT_TRUE(resumed);

    std::shared_ptr<SceneLoadOperation> quick = SceneManager::LoadSceneAsync("D", LoadSceneMode::Additive);
    EXPECT_FALSE(quick->IsDone()) << "an asynchronous load takes at least one frame";
    Step();
    EXPECT_TRUE(quick->IsDone());
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("C", "D"));
}

// Stopped loads, held or not yet read, end as failed; nothing of them wakes, and their waiters go on.
TEST_F(SceneLoadTest, StoppedLoadsEndAsFailedAndActivateNothing) {
    WriteScene("C", "[" + Peer("C1", "c") + "]");
    WriteScene("D", "[" + Peer("D1", "d") + "]");
    std::shared_ptr<SceneLoadOperation> held = SceneManager::LoadSceneAsync("C");
    held->SetAllowSceneActivation(false);
    // One frame brings the held load to 0.9. The second one is started after it and gets no frame
    // before the stop, so both stages are covered.
    Step();
    ASSERT_FLOAT_EQ(held->Progress(), 0.9f);
    std::shared_ptr<SceneLoadOperation> fresh = SceneManager::LoadSceneAsync("D", LoadSceneMode::Additive);
    bool resumed = false;
    auto waiter = [](std::shared_ptr<SceneLoadOperation> op, bool& flag) -> Routine {
        co_await WaitFor(op);
        flag = true;
    };
    engine->Routines().Start(nullptr, waiter(held, resumed));

    EXPECT_EQ(SceneManager::StopLoads(), 2);
    // Checked without a step in between: the loads are done as soon as StopLoads returns.
    for (const auto& load : {held, fresh}) {
        EXPECT_TRUE(load->IsDone());
        EXPECT_EQ(load->Error(), "the load was stopped");
        EXPECT_EQ(load->GetScene(), nullptr);
    }
    // Allowing activation after the stop must not bring the load back to life.
    held->SetAllowSceneActivation(true);
    Step(3);
    // A stopped load still counts as done, so a routine waiting on it goes on and can read the
    // error.
    EXPECT_TRUE(resumed);
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("Main"));
    EXPECT_THAT(ScenePeer::events, ::testing::IsEmpty());
    EXPECT_EQ(SceneManager::StopLoads(), 0) << "nothing under way";
}

TEST_F(SceneLoadTest, MergeMovesTheRootObjects) {
    WriteScene("C", "[" + Peer("C1", "c") + "]");
    WriteScene("D", "[" + Peer("D1", "d") + "]");
    Scene* c = SceneManager::LoadScene("C");
    Scene* d = SceneManager::LoadScene("D", LoadSceneMode::Additive);
    ASSERT_TRUE(c && d);
    // Taken before the merge, because the scene c points to is gone afterwards, while the object
    // itself lives on in d.
    const Handle<SceneObject> c1(c->Find("C1"));
    // Merging a scene into itself is refused and changes nothing.
    EXPECT_FALSE(SceneManager::MergeScenes(*d, *d));

    ASSERT_TRUE(SceneManager::MergeScenes(*c, *d));
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("D"));
    // The moved roots come after those the target already had.
    EXPECT_THAT(RootNames(*d), ::testing::ElementsAre("D1", "C1"));
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->GetScene(), d);
    EXPECT_TRUE(c1->IsActiveInHierarchy());
    EXPECT_EQ(SceneManager::GetActiveScene(), d) << "the merged scene was active";
    Step();
    // Each object woke once, at its load: moving neither wakes it again nor destroys it.
    EXPECT_THAT(ScenePeer::events, ::testing::ElementsAre("awake:c", "awake:d")) << "moved, not destroyed";
}

TEST_F(SceneLoadTest, ScenesOfAnOpenBundleComeBeforeThePackagesOwn) {
    WriteScene("Level", "[" + Peer("FromPackage", "package") + "]");
    const std::filesystem::path zip = dir.Path() / "levels.zip";
    // The bundle lists a scene with the same name and the same path inside as the package's own
    // file. The root object's name, FromBundle or FromPackage, tells which one was loaded.
    ASSERT_TRUE(WriteZip(
        zip, {{"bundle.json", R"({"name": "levels", "scenes": ["Level"],
                                                   "assets": {"logo.png": "picture"}})"},
              {"scenes/Level.json",
               TreeDocument("[" + Peer("FromBundle", "bundle", R"(, "pic": {"$asset": "logo.png"})") + "]")},
              {"assets/logo.png", TinyPng()}}));
    std::string error;
    Bundle* bundle = Bundle::Open(zip.string(), 1, &error);
    ASSERT_NE(bundle, nullptr) << error;
    ASSERT_THAT(bundle->GetAllScenePaths(), ::testing::ElementsAre("scenes/Level.json"));

    // The path as the bundle reports it is accepted in place of the bare name, and the scene is
    // still called "Level".
    Scene* level = SceneManager::LoadScene(bundle->GetAllScenePaths()[0]);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetName(), "Level");
    SceneObject* root = level->Find("FromBundle");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetComponent<ScenePeer>()->pic.Get(), bundle->LoadAsset("logo.png"))
        << "$asset names an asset of the same bundle";

    // The same name now leads to the package's file. root is not used from here on, since the next
    // load replaces its scene.
    bundle->Unload(true);
    level = SceneManager::LoadScene("Level");
    ASSERT_NE(level, nullptr);
    EXPECT_NE(level->Find("FromPackage"), nullptr)
        << "once the bundle is unloaded, the package's scene loads";
}

TEST_F(SceneLoadTest, FailedLoadsAreLoggedAndLeaveTheScenesAlone) {
    // An opening brace alone is no complete JSON, so this file is found but cannot be parsed.
    WriteTextFile(dir.Path() / "scenes" / "Bad.json", "{");
    LogRecorder errors(LogType::Error);
    // The third name would lead to an existing file if it were followed, so its failure comes from
    // the form of the name and not from a missing file.
    for (const char* name : {"Nope", "Bad", "../scenes/Bad"}) {
        EXPECT_EQ(SceneManager::LoadScene(name), nullptr) << name;
        std::shared_ptr<SceneLoadOperation> load = SceneManager::LoadSceneAsync(name);
        Step();
        EXPECT_TRUE(load->IsDone()) << name;
        EXPECT_EQ(load->GetScene(), nullptr) << name;
        EXPECT_FALSE(load->Error().empty()) << name;
    }
    // Two for each name: one from the direct load, one from the asynchronous one.
    EXPECT_EQ(errors.Count("no scene \"Nope\""), 2);
    EXPECT_EQ(errors.Count("malformed JSON"), 2);
    EXPECT_EQ(errors.Count("refused scene name"), 2);
    // The start scene is still there, so a failed single load must not remove anything before the
    // new scene is ready.
    EXPECT_THAT(SceneNames(*engine), ::testing::ElementsAre("Main"));
}

TEST_F(SceneLoadTest, OverrideFromTheCommandLineReachesTheComponentBeforeItWakes) {
    WriteScene("O",
               R"([{"name": "Canvas", "components": [{"type": "Test.SpeedProbe"}, {"type": "Test.Gadget"}]},
                        {"name": "Other", "components": [{"type": "Test.SpeedProbe"}, {"type": "Test.Gadget"}]}])");
    const char* args[] = {"app", "--set", "Canvas/Test.Gadget._speed=4", "--set",
                          "Nowhere/Test.Gadget._speed=1"};
    // Returns the arguments it could not use; none here. An override whose object does not exist
    // is well formed and accepted at this point.
    EXPECT_THAT(FieldOverrides::Instance().AddFromCommandLine(args), ::testing::IsEmpty());
    LogRecorder warnings(LogType::Warning);

    Scene* scene = SceneManager::LoadScene("O");
    ASSERT_NE(scene, nullptr);
    // The probe wakes before the gadget, so seeing 4 means the value was set before any component
    // of the object woke.
    EXPECT_EQ(scene->Find("Canvas")->GetComponent<SpeedProbe>()->seen, 4.0);
    // The scene text gives no _speed, so 1.5 is the value the gadget has without an override.
    EXPECT_EQ(scene->Find("Other")->GetComponent<SpeedProbe>()->seen, 1.5)
        << "other objects keep the file's value";
    // Loaded a second time so that the count below can show that the warning is not repeated with
    // each load.
    ASSERT_NE(SceneManager::LoadScene("O"), nullptr);
    EXPECT_EQ(warnings.Count("Nowhere/Test.Gadget._speed"), 1) << "an unmatched override is reported once";
}

TEST_F(SceneLoadTest, ResourcesLoadOnceAndServeSceneAssets) {
    WriteTextFile(dir.Path() / "resources" / "tip.json",
                  TreeDocument("[" + Peer("Tip", "tip", R"(, "pic": {"$asset": "logo.png"})") + "]"));
    WriteTextFile(dir.Path() / "resources" / "logo.png", TinyPng());
    WriteTextFile(dir.Path() / "resources" / "notes.txt", "hello");
    WriteScene("R", "[" + Peer("R1", "r", R"(, "pic": {"$asset": "logo.png"})") + "]");

    // Object trees are asked for without .json, while pictures and texts keep their extension.
    auto* tip = Resources::Load<SceneObject>("tip");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(Resources::Load("tip"), tip) << "cached";
    // A loaded resource is a template: it belongs to no scene and the engine marks it as an asset.
    EXPECT_EQ(tip->GetScene(), nullptr);
    EXPECT_TRUE(engine->IsAsset(tip));
    auto* logo = Resources::Load<PictureAsset>("logo.png");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->Width(), 2);
    // The same pointer as the picture loaded directly, so the tree and the caller share one copy
    // of it.
    EXPECT_EQ(tip->GetComponent<ScenePeer>()->pic.Get(), logo);
    ASSERT_NE(Resources::Load<TextAsset>("notes.txt"), nullptr);
    EXPECT_EQ(Resources::Load<TextAsset>("notes.txt")->text, "hello");
    EXPECT_EQ(Resources::Load("missing"), nullptr);
    // Would lead back to the existing tip.json, but names that step out of the folder are not
    // followed.
    EXPECT_EQ(Resources::Load("../resources/tip"), nullptr);
    EXPECT_THAT(ScenePeer::events, ::testing::IsEmpty()) << "a template never wakes";

    // The copy wakes, not the template, which accounts for the single "awake:tip" below.
    engine->Instantiate(*tip);
    Scene* r = SceneManager::LoadScene("R", LoadSceneMode::Additive);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Find("R1")->GetComponent<ScenePeer>()->pic.Get(), logo)
        << "a package scene's assets are resources";
    EXPECT_THAT(ScenePeer::events, ::testing::ElementsAre("awake:tip", "awake:r"));
}

}  // namespace
}  // namespace cs::test
