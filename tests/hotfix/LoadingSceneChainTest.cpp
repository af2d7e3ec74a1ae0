/*
 * Runs the loading screen's chain of scene loads frame by frame and checks the order and the times
 * at which scenes activate. A scene-loaded listener records each name with the engine time; tests
 * open the screen, call LoadingNextScene and advance the clock with Run. SoundScene activates at
 * once, Start is held for 2.5 s, and Login waits until a check finds Start loaded. The package
 * folder and the NeedHotfix flag are shared by the process and restored afterwards.
 */
#include "hotfix/Loading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/Scene.h"
#include "engine/SceneLoadOperation.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/ui/Text.h"
#include "session/DataCenter.h"
#include "support/BundleFiles.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The loading screen in a package of its own, beside the three scenes it releases, each
// load recorded with the frame time it activated at.
class LoadingSceneChainTest : public EngineTest {
protected:
    // A power of two, so adding it up in a double stays exact: 160 frames make precisely 2.5 s,
    // and the time limits below need no allowance for drift.
    static constexpr double kFrame = 1.0 / 64;

    LoadingSceneChainTest() {
        WriteTextFile(dir.Path() / "scenes/LoadingScreen.json", R"({"format": "cardsalon-tree", "version": 1,
            "objects": [{"name": "Loading", "components": [{"type": "Loading", "fields": {
                "_textSoundPros": {"$ref": "Loading/Sound", "component": "Text"},
                "_textStartPros": {"$ref": "Loading/Start", "component": "Text"},
                "_textLoginPros": {"$ref": "Loading/Login", "component": "Text"}}}],
              "children": [{"name": "Sound", "components": [{"type": "Text"}]},
                           {"name": "Start", "components": [{"type": "Text"}]},
                           {"name": "Login", "components": [{"type": "Text"}]}]}]})");
        // Each released scene needs just one root object, as only its loading is observed.
        for (const char* scene : {"SoundScene", "Start", "Login"})
            WriteTextFile(
                dir.Path() / "scenes" / (std::string(scene) + ".json"),
                std::string(R"({"format": "cardsalon-tree", "version": 1, "objects": [{"name": ")") + scene +
                    R"(Root"}]})");
        SceneManager::SetPackageDir(dir.Path());
        _listener = SceneManager::AddSceneLoaded([this](Scene& scene, LoadSceneMode) {
            loads.emplace_back(scene.GetName(), engine->GetTime().time);
        });
        _needHotfix = DataCenter::GetIns()->NeedHotfix;
    }
    ~LoadingSceneChainTest() override {
        DataCenter::GetIns()->NeedHotfix = _needHotfix;
        // The listener captures this fixture, so it must be removed before the fixture is gone.
        SceneManager::RemoveSceneLoaded(_listener);
        SceneManager::SetPackageDir(CARDSALON_PACKAGE_DIR);
    }

    Loading& Screen() {
        EXPECT_NE(SceneManager::LoadScene("LoadingScreen"), nullptr);
        // Loading the screen is itself recorded by the listener; clearing leaves only the loads it
        // releases.
        loads.clear();
        return *engine->Find("Loading")->GetComponent<Loading>();
    }
    void Run(double seconds) {
        // Rounds up to whole frames: 2.4 s is 153.6 frames and runs 154. The small margin keeps an
        // exact multiple from running one frame too many.
        for (double t = 0; t < seconds - 1e-9; t += kFrame) engine->Tick(kFrame);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& load : loads) names.push_back(load.first);
        return names;
    }
    static std::string Shown(const char* path) {
        return Engine::Current().Find(std::string("Loading/") + path)->GetComponent<Text>()->GetText();
    }

    TempDir dir;
    std::vector<std::pair<std::string, double>> loads;

private:
    int _listener = -1;
    bool _needHotfix = false;
};

TEST_F(LoadingSceneChainTest, StartIsReleasedAfterTheDelayAndLoginOnlyOnceStartIsIn) {
    Loading& loading = Screen();
    const double begin = engine->GetTime().time;
    loading.LoadingNextScene();
    Run(2 * kFrame);
    EXPECT_THAT(Names(), ElementsAre("SoundScene")) << "the sound scene is not held back";
    EXPECT_EQ(Shown("Sound"), "Sound场景加载进度: 1");
    EXPECT_EQ(Shown("Start"), "Start场景加载进度: 0.9") << "built, waiting for activation";
    EXPECT_EQ(Shown("Login"), "Login场景加载进度: 0.9");
    // With the two frames before, this makes 156 frames or 2.4375 s, just short of the delay.
    Run(2.4);
    EXPECT_THAT(Names(), ElementsAre("SoundScene")) << "both held through the delay";
    EXPECT_NE(engine->Find("Loading"), nullptr);
    Run(0.5);
    ASSERT_THAT(Names(), ElementsAre("SoundScene", "Start", "Login"));
    const double start = loads[1].second - begin;
    const double login = loads[2].second - begin;
    EXPECT_GE(start, 2.5);
    // Activation can only fall on a frame, so up to two frames of lateness are accepted, but no
    // earliness.
    EXPECT_LE(start, 2.5 + 2 * kFrame);
    EXPECT_GT(login - start, 0.1 - 1e-9) << "the first check comes 0.1 s after the release";
    EXPECT_LE(login - start, 0.1 + 2 * kFrame);
    // From here `loading` refers to a destroyed object and must not be used.
    EXPECT_EQ(engine->Find("Loading"), nullptr) << "Login replaced the loading screen";
    EXPECT_EQ(SceneManager::GetActiveScene()->GetName(), "Login");
    EXPECT_EQ(SceneManager::GetSceneByName("Start"), nullptr) << "a single load replaces every scene";
}

TEST_F(LoadingSceneChainTest, WithTheHotUpdateSceneInChargeNothingIsLoaded) {
    DataCenter::GetIns()->NeedHotfix = true;
    Loading& loading = Screen();
    loading.LoadingNextScene();
    // Well past the 2.6 s or so at which Login would have activated, so an empty record means that
    // nothing was started, not that it is late.
    Run(4);
    EXPECT_THAT(loads, IsEmpty());
    EXPECT_EQ(loading.GetStartLoad(), nullptr);
    EXPECT_EQ(Shown("Start"), "");
}

}  // namespace
}  // namespace cs::test
