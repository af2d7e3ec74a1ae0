// Live reload for lobby authors, the whole chain in this process: the dev server watches a copy
// of the sample content and packs it again when a file changes; the client, with the developer
// switch on, hears of it over the server's /_changes, re-runs the hot update and restarts the
// lobby without restarting the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "demo/DemoFixture.h"
#include "diagnostics/Logger.h"
#include "engine/Object.h"
#include "hotfix/LiveReload.h"
#include "scripthost/LuaCore.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class LiveReloadTest : public DemoEndToEndTest {
protected:
    LiveReloadTest() : DemoEndToEndTest(true) {
        std::string error;
        EXPECT_TRUE(FieldOverrides::Instance().Add("GodGame/LiveReload._enabled=true", &error)) << error;
    }

    // Replaces `from` by `to` in a file of the watched source tree.
    void Edit(const std::string& file, const std::string& from, const std::string& to) const {
        const fs::path path = Source() / file;
        std::string text = ReadText(path);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " is not in " << file;
        text.replace(at, from.size(), to);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // Steps until the `n`th reload has brought the new lobby's login screen up, then three frames
    // more, pausing `pause` of real time after each frame (for the network's answers).
    bool StepUntilReloaded(int n, std::chrono::milliseconds pause = kPause) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int after = -1; after < 3; after += after >= 0 ? 1 : 0) {
            if (after < 0 && LiveReload::Ins() && LiveReload::Ins()->Reloads() == n && Loaded("Login"))
                after = 0;
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine->Tick(kFrame);
            std::this_thread::sleep_for(pause);
        }
        return true;
    }

    static std::weak_ptr<ScriptDomain::Core> LobbyCode() {
        const std::shared_ptr<ScriptDomain>& domain = LoadChildObj::identicalAppd();
        return domain ? domain->GetCore() : nullptr;
    }
    static Value CallLobby(const std::string& clazz, const std::string& method) {
        return ILRTSetup::Ins()->ExecuteMethod(-1, "HotFix", clazz, method, Value(), {});
    }
};

TEST_F(LiveReloadTest, AChangedSceneAndScriptShowAfterOneReloadFromTheLobby) {
    // The sample's loading screen holds for 2.5 s before the login screen: a tenth of that here.
    ASSERT_TRUE(FieldOverrides::Instance().Add("Canvas/LoadingScreen/Loading._delayTime=0.25"));
    RunToLobby();
    const int64_t player = DataCenter::PlayerData()->PlayerID;
    ASSERT_NE(player, 0);
    EXPECT_EQ(CallLobby("Main", "Describe").ToString(), "CardSalon sample lobby");
    const std::weak_ptr<ScriptDomain::Core> oldCode = LobbyCode();
    ASSERT_FALSE(oldCode.expired());

    server->Content().Stats().Reset();
    scenes.clear();
    Edit("lobby/panels/login/scenes/Login.json", R"("_text": "CardSalon")", R"("_text": "CardSalon 开发版")");
    Edit("lobby/code/HotFix/Main.lua", "function Main.Describe()\n    return Main.name\nend",
         "function Main.Describe()\n    return Main.name .. \" (reloaded)\"\nend");
    ASSERT_TRUE(StepUntilReloaded(1))
        << LiveReload::Ins()->Reloads() << " reloads; scenes " << ::testing::PrintToString(scenes)
        << "; generation " << server->Watch()->Current().generation << " "
        << server->Watch()->Current().error;

    // Both changes, after one reload: the scene's label and the script's function.
    const Text* title = FindComponent<Text>("Login", "Canvas/Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetText(), "CardSalon 开发版");
    EXPECT_EQ(CallLobby("Main", "Describe").ToString(), "CardSalon sample lobby (reloaded)");
    EXPECT_EQ(LiveReload::Ins()->Reloads(), 1);
    // Only the two changed files came again; the lobby restarted from the hot-update scene.
    EXPECT_THAT(ContentRequests(),
                ElementsAre("version_info", "version_info.sig", "lobbycode_xor_varek", "login_xor_varek"));
    EXPECT_THAT(scenes, ElementsAre("HotfixLoading", "Start", "Loading", "SoundScene", "Start", "Login"));
    // Nothing holds the old code any more (bus handlers, timers, sockets, listeners), and the
    // session store kept the player.
    EXPECT_TRUE(oldCode.expired()) << oldCode.use_count() << " holders of the old lobby's script domain";
    EXPECT_EQ(DataCenter::PlayerData()->PlayerID, player);

    // A script that fails while it loads leaves the lobby down; once mended, the next reload
    // brings it back, and the new lobby works: the guest login leads to the lobby scene again.
    Edit("lobby/code/HotFix/Config.lua", "local Config = {}",
         "error(\"broken on purpose\")\nlocal Config = {}");
    ASSERT_TRUE(StepUntil([] {
        return LiveReload::Ins()->Reloads() == 2 && !ILRTSetup::Ins()->LoadError(-1).empty();
    })) << "the broken script was not loaded";
    EXPECT_THAT(ILRTSetup::Ins()->LoadError(-1), HasSubstr("broken on purpose"));
    Edit("lobby/code/HotFix/Config.lua", "error(\"broken on purpose\")\n", "");
    scenes.clear();
    ASSERT_TRUE(StepUntilReloaded(3)) << ::testing::PrintToString(scenes);
    Click("Canvas/LoginPanel/GuestButton");
    ASSERT_TRUE(StepUntilLobby()) << ::testing::PrintToString(bus);
}

// Twenty reloads in a row (the key and direct calls, one while the scene loads of the last one
// are under way) leave the process where the first left it.
TEST_F(LiveReloadTest, TwentyReloadsLeaveObjectsRoutinesBusAndScriptHeapWhereTheFirstLeftThem) {
    // The sample's loading screen holds for 2.5 s before the login screen: a tenth of that here.
    ASSERT_TRUE(FieldOverrides::Instance().Add("Canvas/LoadingScreen/Loading._delayTime=0.25"));
    RunToLoginScreen();
    struct Counts {
        int64_t objects;
        size_t routines, registrations, heap;
    };
    // The console's captured lines are objects too; they pile up to its page limit by design.
    const auto count = [&] {
        int64_t lines = 0;
        if (const Logger* logger = Logger::Ins())
            for (const Logger::Page& page : logger->MsgListRoot()) lines += static_cast<int64_t>(page.size());
        return Counts{Object::LiveCount() - lines, engine->Routines().Count(), MM::RegistrationCount(),
                      ILRTSetup::CollectedScriptMemory()};
    };
    std::vector<std::weak_ptr<ScriptDomain::Core>> oldCode;
    const auto reload = [&](int n) {
        oldCode.push_back(LobbyCode());

        scenes.clear();
        if (n % 2 == 1) {
            PointerInput::Instance().FunctionKey(5);
        } else {
            LiveReload::Ins()->Reload("test");
        }
        return StepUntilReloaded(n, std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(reload(1));
    const Counts first = count();
    for (int n = 2; n <= 20; ++n) {
        // One reload comes while the last one's loading screen loads the login scene.
        if (n == 10) {
            scenes.clear();
            LiveReload::Ins()->Reload("test");
            ASSERT_TRUE(StepUntil([&] { return Loaded("Loading"); }));
            ++n;
        }
        ASSERT_TRUE(reload(n)) << "reload " << n;
    }
    const Counts last = count();
    std::printf(
        "live reload: after the 1st reload %lld objects, %zu routines, %zu bus registrations, %zu bytes of "
        "script heap; after the 20th %lld, %zu, %zu, %zu\n",
        static_cast<long long>(first.objects), first.routines, first.registrations, first.heap,
        static_cast<long long>(last.objects), last.routines, last.registrations, last.heap);

    EXPECT_NEAR(static_cast<double>(last.objects), static_cast<double>(first.objects), 4);
    EXPECT_EQ(last.routines, first.routines);
    EXPECT_EQ(last.registrations, first.registrations);
    EXPECT_NEAR(static_cast<double>(last.heap), static_cast<double>(first.heap), 4 * 1024);
    for (size_t i = 0; i < oldCode.size(); ++i)
        EXPECT_TRUE(oldCode[i].expired()) << "the code before reload " << i + 1 << " is still held";
}

}  // namespace
}  // namespace cs::test
