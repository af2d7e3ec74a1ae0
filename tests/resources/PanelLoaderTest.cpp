/*
 * Drives PanelLoader inside a small engine world and checks where a loaded panel ends up. A panel
 * comes from a template in the lobby bundle or from a scene file in the package folder, and the
 * load answers through a callback that may need several frames. The tests therefore start a load,
 * step the engine until the callback has run, and then look at the panel's parent, its scene and
 * the log. The template loader and the package folder are static state shared between tests, so
 * the fixture sets both up before a test and resets them after it.
 */
#include "resources/PanelLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Bundle.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "resources/LobbyPrefabsLoader.h"
#include "support/BundleFiles.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

namespace fs = std::filesystem;

// A main scene "Main" with the loader and a parent "UIRoot"; panel scenes in a package folder:
// "Notice" (the panel is the scene's root) and "Bag" (the panel sits under the scene's own root).
class PanelLoaderTest : public EngineTest {
protected:
    // The scene files and the package folder have to be in place before a load starts, because
    // panel scenes are looked up there by name. Clearing the templates first keeps a "Shop"
    // registered by an earlier test from answering.
    PanelLoaderTest() {
        WriteTextFile(dir.Path() / "scenes/Notice.json", TreeDocument(R"([{"name": "Notice"}])"));
        WriteTextFile(dir.Path() / "scenes/Bag.json", TreeDocument(R"([{"name": "BagCanvas",
            "children": [{"name": "Bag"}, {"name": "Holder"}]}])"));
        SceneManager::SetPackageDir(dir.Path());
        LobbyPrefabsLoader::Ins()->ClearAll();
        main = engine->GetActiveScene();  // the engine starts with its scene "Main"
        uiRoot = &engine->CreateObject("UIRoot");
        loader = &engine->CreateObject("Loader").AddComponent<PanelLoader>();
    }
    // The member dir is destroyed after this body, so the package folder is pointed away from it
    // first and later tests do not inherit the temporary path.
    ~PanelLoaderTest() override {
        LobbyPrefabsLoader::Ins()->ClearAll();
        SceneManager::SetPackageDir(CARDSALON_PACKAGE_DIR);
    }

    // A lobby main bundle holding the template "Shop".
    void RegisterShopTemplate() {
        // The tree's root object is called "Root", so the name "Shop" that the tests expect on a
        // panel matches the asset key and not the tree. A failed ASSERT returns from this helper
        // only; the calling test would go on without the template.
        const fs::path path = dir.Path() / "main.zip";
        ASSERT_TRUE(WriteZip(
            path, {{"bundle.json", R"({"name": "lobbymainprefabs", "assets": {"Shop": "template"}})"},
                   {"assets/Shop", TreeDocument(R"([{"name": "Root"}])")}}));
        Bundle* bundle = Bundle::Open(path.string(), 1);
        ASSERT_NE(bundle, nullptr);
        LobbyPrefabsLoader::SetPrefab(-1, bundle);
    }

    // Frames until `done` holds; false after 200.
    template <class F>
    bool StepUntil(F done) {
        // The condition is tested before each frame, so nothing is stepped if it already holds.
        // The call after the loop also counts a condition that the 200th frame made true.
        for (int i = 0; i < 200 && !done(); ++i) Step(1, 0.02);
        return done();
    }

    TempDir dir;
    Scene* main = nullptr;
    SceneObject* uiRoot = nullptr;
    PanelLoader* loader = nullptr;
};

TEST_F(PanelLoaderTest, TemplateCopiesKeepTheNameAndEachCallGetsItsOwn) {
    RegisterShopTemplate();
    // Nothing here removes this object by hand; the check at the end expects the loads to have
    // done so.
    engine->CreateObject("TempCanvas");
    std::vector<SceneObject*> panels;
    // Both loads are started before any frame is stepped, so they are pending together and must
    // not share one copy.
    for (int i = 0; i < 2; ++i)
        loader->LoadPanel("Shop", "UIRoot", "Main", [&](SceneObject* panel) { panels.push_back(panel); });
    ASSERT_TRUE(StepUntil([&] { return panels.size() == 2; }));
    Step();
    const Object* source = LobbyPrefabsLoader::GetPrefab(-1, "Shop");
    ASSERT_NE(panels[0], panels[1]) << "a second load hands over its own copy, not the first one";
    for (SceneObject* panel : panels) {
        EXPECT_NE(panel, source);
        EXPECT_EQ(panel->GetName(), "Shop");
        EXPECT_EQ(panel->GetParent(), uiRoot);
    }
    EXPECT_EQ(engine->Find("TempCanvas"), nullptr);
}

// "Notice" has no template here, so the panel has to come from its scene file. Afterwards the
// object belongs to "Main" and the scene it came from can no longer be found by name.
TEST_F(PanelLoaderTest, ScenePanelIsMergedIntoTheMainSceneAndPlaced) {
    SceneObject* shown = nullptr;
    loader->LoadPanel("Notice", "UIRoot", "Main", [&](SceneObject* panel) { shown = panel; });
    ASSERT_TRUE(StepUntil([&] { return shown != nullptr; }));
    EXPECT_EQ(shown->GetName(), "Notice");
    EXPECT_EQ(shown->GetParent(), uiRoot);
    EXPECT_EQ(shown->GetScene(), main);
    EXPECT_EQ(SceneManager::GetSceneByName("Notice"), nullptr) << "merged into the main scene";
}

// The third argument names "Lobby" while "Main" is active. Both sources are tried, since a
// template load leaves an object to drop and a scene load leaves a scene as well.
TEST_F(PanelLoaderTest, AnotherActiveSceneDropsWhatTheLoadMadeWithoutCallback) {
    RegisterShopTemplate();
    for (const char* name : {"Shop", "Notice"}) {
        SCOPED_TRACE(name);
        bool called = false;
        loader->LoadPanel(name, "UIRoot", "Lobby", [&](SceneObject*) { called = true; });
        // No callback is expected, so there is nothing to wait for; a fixed 30 frames give a wrong
        // callback the time to show up.
        Step(30, 0.02);
        EXPECT_FALSE(called);
        EXPECT_EQ(engine->Find(name), nullptr);
        EXPECT_EQ(SceneManager::GetSceneByName(name), nullptr);
    }
}

// The two failures differ: an unknown panel logs an error and never calls back, while an unknown
// parent logs a warning and still hands over the panel.
TEST_F(PanelLoaderTest, MissingPanelOrParentIsLogged) {
    LogRecorder errors(LogType::Error);
    LogRecorder warnings(LogType::Warning);
    bool ghostCalled = false;
    loader->LoadPanel("Ghost", "UIRoot", "Main", [&](SceneObject*) { ghostCalled = true; });
    SceneObject* shown = nullptr;
    loader->LoadPanel("Notice", "Nowhere", "Main", [&](SceneObject* panel) { shown = panel; });
    ASSERT_TRUE(StepUntil([&] { return shown != nullptr; }));
    // The wait above ends with "Notice"; these extra frames let a late "Ghost" callback or a
    // repeated log line appear before the counts are checked.
    Step(10, 0.02);
    EXPECT_FALSE(ghostCalled);
    EXPECT_EQ(errors.Count("LoadPanelIEnum 没有找到面板: Ghost"), 1);
    EXPECT_EQ(warnings.Count("LoadPanelIEnum 没有找到 parentName: Nowhere的面板"), 1);
    EXPECT_EQ(shown->GetParent(), nullptr) << "the panel stays where its scene put it";
}

// LoadPanelHF hands its last argument back to the callback instead of the panel, so the test has
// to find the panel by name. "Bag" sits under "BagCanvas": once it moves to "UIRoot" the old root
// is dropped, but the root stays whenever the panel is still somewhere below it.
TEST_F(PanelLoaderTest, LoadPanelHFPlacesThePanelAndDropsTheSceneRootOnlyWhenSafe) {
    struct Case {
        const char* parent;
        const char* expectedParent;
        bool rootKept;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"UIRoot", "UIRoot", false, nullptr},
        {"", "BagCanvas", true, "没有找到Bag名称的面板"},
        {"Nowhere", "BagCanvas", true, "LoadPanelHF 没有找到 parentName: Nowhere的面板"},
        // The new parent lies inside the scene's root: destroying the root would take the panel.
        {"Holder", "Holder", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        LogRecorder warnings(LogType::Warning);
        // Starts out as something other than a string, which is what the wait below relies on; the
        // callback's "param" turns it into one.
        Value received;
        loader->LoadPanelHF(
            "Bag", c.parent, "Main", [&](Value v) { received = v; }, Value("param"));
        ASSERT_TRUE(StepUntil([&] { return received.IsString(); }));
        Step();
        EXPECT_EQ(received.AsString(), "param");
        EXPECT_EQ(warnings.Count("LoadPanel Name: Bag"), 1);
        if (c.warning) {
            EXPECT_EQ(warnings.Count(c.warning), 1);
        }
        SceneObject* bag = engine->Find("Bag");
        ASSERT_NE(bag, nullptr);
        ASSERT_NE(bag->GetParent(), nullptr);
        EXPECT_EQ(bag->GetParent()->GetName(), c.expectedParent);
        EXPECT_EQ(bag->GetScene(), main);
        EXPECT_EQ(engine->Find("BagCanvas") != nullptr, c.rootKept);
        // Each case loads the same names again, so both objects must be gone before the next one
        // or Find could return the old panel. The panel is destroyed by itself because in the
        // "UIRoot" case it no longer hangs under "BagCanvas".
        engine->Destroy(bag);
        if (SceneObject* root = engine->Find("BagCanvas")) engine->Destroy(root);
        Step();
    }
}

// With the flag set, a name that was already loaded is not loaded again, yet the second caller
// still gets its own argument back, and gets it before any frame is stepped.
TEST_F(PanelLoaderTest, OnlyOneCanvasLoadsANameOnce) {
    loader->isOnlyOneCanvas = true;
    std::vector<int> calls;
    loader->LoadPanelHF(
        "Bag", "UIRoot", "Main", [&](Value v) { calls.push_back(int(v.AsInt())); }, Value(1));
    ASSERT_TRUE(StepUntil([&] { return calls.size() == 1; }));

    // Created after the first load has finished, so the zero count for "LoadPanel Name:" covers
    // the second call alone.
    LogRecorder warnings(LogType::Warning);
    loader->LoadPanelHF(
        "Bag", "UIRoot", "Main", [&](Value v) { calls.push_back(int(v.AsInt())); }, Value(2));
    EXPECT_EQ(calls, (std::vector<int>{1, 2})) << "the second call answers at once";
    EXPECT_EQ(warnings.Count("Bag面板有加载，本次加载将会被忽略..."), 1);
    EXPECT_EQ(warnings.Count("LoadPanel Name:"), 0);
    // Gives a load started by mistake the time to add a second child before the children are
    // counted.
    Step(20, 0.02);
    EXPECT_EQ(uiRoot->GetChildCount(), 1u) << "nothing loaded the second time";
    EXPECT_EQ(loader->GetLoadedPanelNames(), std::vector<std::string>{"Bag"});
}

}  // namespace
}  // namespace cs::test
