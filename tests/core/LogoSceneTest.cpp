/*
 * Runs the packaged Logo scene through the load sequence Logo, Next, Logo and checks which objects
 * outlive a scene and which go with it. The fixture builds a temporary package folder from the
 * real Logo.json and a tiny Next.json, so that a single load has another scene to go to. The test
 * keeps raw pointers to the singletons of the first load and compares them after the later ones:
 * equal pointers mean the same object lived on, where a non-null check would also accept a
 * replacement. Static GodGame and MM state is reset before and after the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/GodGame.h"
#include "core/MM.h"
#include "engine/Application.h"
#include "engine/FieldOverrides.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "hotfix/LogoInvoke.h"
#include "schedule/DelayMainThread.h"
#include "schedule/DoOnMainThread.h"
#include "schedule/TimeInvokeMgr.h"
#include "scripthost/ILRTSetup.h"
#include "ui/PopWinManager.h"
#include "ui/TopTipsPanel.h"
#include "support/EngineFixture.h"

namespace cs::test {

// The application package's first scene, loaded as the client loads it.
class LogoSceneTest : public EngineTest {
protected:
    LogoSceneTest() {
        GodGame::ResetForTests();
        MM::ResetForTests();
        dir = std::filesystem::temp_directory_path() / "cardsalon-logo-test";
        std::filesystem::create_directories(dir / "scenes");
        std::filesystem::copy_file(std::filesystem::path(CARDSALON_PACKAGE_DIR) / "scenes/Logo.json",
                                   dir / "scenes/Logo.json",
                                   std::filesystem::copy_options::overwrite_existing);
        // Next holds one bare object without behaviours, so a singleton found after loading it
        // cannot have come from Next itself.
        std::ofstream(dir / "scenes/Next.json") << R"({"format": "cardsalon-tree", "version": 1,
            "objects": [{"name": "NextRoot"}]})";
        SceneManager::SetPackageDir(dir);
        // The boot object takes its test addresses: no address service is asked.
        FieldOverrides::Instance().Add("LogoInvoke/LogoInvoke._testHotfixUrl=true");
    }
    ~LogoSceneTest() override {
        // Overrides and the package folder are process-wide, so both are put back for later tests.
        // The package path leaves the temporary folder before that folder is deleted.
        FieldOverrides::Instance().Clear();
        SceneManager::SetPackageDir(CARDSALON_PACKAGE_DIR);
        std::filesystem::remove_all(dir);
        GodGame::ResetForTests();
        MM::ResetForTests();
    }
    std::filesystem::path dir;
};

TEST_F(LogoSceneTest, PersistentRootSurvivesSceneLoads) {
    ASSERT_NE(SceneManager::LoadScene("Logo"), nullptr);
    Step();
    GodGame* root = GodGame::Ins();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetSceneObject().GetScene(), &engine->KeepAliveScene());
    ASSERT_NE(DelayMainThread::GetIns(), nullptr);
    ASSERT_NE(DoOnMainThread::GetInstance(), nullptr);
    ASSERT_NE(TimeInvokeMgr::ins(), nullptr);
    EXPECT_EQ(engine->GetTime().targetFrameRate, 60);
    ILRTSetup* host = ILRTSetup::Ins();
    ASSERT_NE(host, nullptr);
    // The script host hangs under the root object and is kept alive along with it; the same
    // pointer is expected after Next is loaded.
    EXPECT_EQ(host->GetSceneObject().GetPath(), "GodGame/ILRTSetup");
    LogoInvoke* boot = engine->FindObjectOfType<LogoInvoke>();
    ASSERT_NE(boot, nullptr);
    // The boot object stays in the loaded scene, which is why the search for it after the next
    // load comes back null.
    EXPECT_NE(boot->GetSceneObject().GetScene(), &engine->KeepAliveScene());

    PopWinManager* popups = PopWinManager::Ins();
    ASSERT_NE(popups, nullptr);
    EXPECT_EQ(popups->GetSceneObject().GetName(), "PopWinPanelScripts");
    ASSERT_NE(TopTipsPanel::Ins(), nullptr);

    ASSERT_NE(SceneManager::LoadScene("Next"), nullptr);
    Step();
    EXPECT_EQ(GodGame::Ins(), root) << "the root object lives on across a single load";
    EXPECT_EQ(PopWinManager::Ins(), popups) << "and so does the popup layer";
    EXPECT_EQ(popups->GetSceneObject().GetScene(), &engine->KeepAliveScene());
    // The layer's console reference reaches the logger's console panel.
    GodGame::SendMessage("PopWin", "PopWinOpenConsole", Value(), 0, "", 10);
    EXPECT_TRUE(engine->Find("GodGame/Console/ConsolePanel") != nullptr) << "the console is shown";
    EXPECT_NE(engine->Find("NextRoot"), nullptr);
    EXPECT_NE(TimeInvokeMgr::ins(), nullptr);
    EXPECT_EQ(ILRTSetup::Ins(), host);
    EXPECT_EQ(engine->FindObjectOfType<LogoInvoke>(), nullptr) << "the boot object goes with the logo scene";

    // The logo scene loaded again: its root object removes its own root behaviour.
    ASSERT_NE(SceneManager::LoadScene("Logo"), nullptr);
    Step();
    EXPECT_EQ(GodGame::Ins(), root);
    EXPECT_EQ(PopWinManager::Ins(), popups) << "the second popup manager removes itself";
}

}  // namespace cs::test
