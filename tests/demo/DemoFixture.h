// The whole chain of the demo in this process: the sample content packed and
// signed, the dev server's HTTP services and game server on loopback, and the
// client stepped frame by frame (DemoEndToEndTest, LiveReloadTest).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "core/MM.h"
#include "devserver/DevHttpServer.h"
#include "devserver/GameServer.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/FieldOverrides.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Button.h"
#include "engine/ui/PointerInput.h"
#include "engine/ui/Text.h"
#include "hotfix/HotfixLoadScript.h"
#include "pack/ContentPacker.h"
#include "pack/KeyFiles.h"
#include "resources/ConfMgr.h"
#include "resources/LobbyPrefabsLoader.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/LoadChildObj.h"
#include "session/DataCenter.h"
#include "tools/pack/PackFixture.h"
#include "ui/TopTipsItem.h"

namespace cs::test {

inline constexpr const char* kDemoBusOwner = "DemoEndToEndTest";

// The sample content packed and signed, the dev server's HTTP services over
// it, and its game server; every test gets its own, on ephemeral ports.
class DemoServers : public ::testing::Test {
protected:
    // With `watchSource`, the server packs a copy of the sample content (Source()) itself and
    // again whenever a file of the copy changes, as cardsalon-devserver --watch does.
    explicit DemoServers(bool watchSource = false) {
        EXPECT_EQ(pack::WriteKeyPair(Key()), "");
        devserver::DevHttpOptions http;
        if (watchSource) {
            fs::copy(SampleContent(), Source(), fs::copy_options::recursive);
            fs::create_directories(Content());
            http.watchSource = Source();
            http.watchSignKey = Key() + ".pem";
            http.watchInterval = std::chrono::milliseconds(20);
            http.watchLog = [](const std::string&) {};
        } else {
            EXPECT_EQ(
                pack::ContentPacker::Run({SampleContent().string(), Content().string(), "", Key() + ".pem"}),
                "");
        }
        publicKey = ReadText(Key() + ".pub.pem");

        std::string error;
        http.contentFolder = Content();
        server = devserver::DevHttpServer::Create(http, &error);
        EXPECT_TRUE(server) << error;
        if (server) httpPort = server->Start(&error).value_or(0);
        devserver::GameServerOptions gameOptions;
        gameOptions.log = [](const std::string&) {};
        game = devserver::GameServer::Create(gameOptions, &error);
        EXPECT_TRUE(game) << error;
        if (game) gamePort = game->Start(&error).value_or(0);
        EXPECT_NE(httpPort, 0) << error;
        EXPECT_NE(gamePort, 0) << error;
    }

    std::string Key() const { return (dir.Path() / "key").string(); }
    fs::path Content() const { return dir.Path() / "content"; }
    fs::path Source() const { return dir.Path() / "source"; }
    fs::path Data() const { return dir.Path() / "data"; }
    std::string HttpBase() const { return "http://127.0.0.1:" + std::to_string(httpPort); }
    // The client's settings that point it at these servers.
    std::vector<std::pair<std::string, nlohmann::json>> Settings() const {
        return {{"LogoInvoke/LogoInvoke._hotfixUrl", HttpBase() + "/client/getHotfix"},
                {"GodGame/GodGame._localServerAddress", "127.0.0.1"},
                {"GodGame/GodGame._port", gamePort},
                {"GodGame/Console/Logger._httpLogURL", HttpBase()},
                {"GodGame/WebsiteTools/WebsiteTools._payURL", HttpBase() + "/web/"},
                {"HotfixManager/HotFixVarekILRT._manifestPublicKey", publicKey}};
    }
    std::vector<std::string> ContentRequests() const { return server->Content().Stats().Order(); }

    TempDir dir;
    std::string publicKey;
    std::unique_ptr<devserver::DevHttpServer> server;
    std::unique_ptr<devserver::GameServer> game;
    int httpPort = 0;
    int gamePort = 0;
};

// The client in this process, stepped frame by frame, with the bus messages
// of the login exchange and the scene loads recorded.
class DemoEndToEndTest : public DemoServers {
protected:
    // Frames of 50 ms stepped every 5 ms: frame time runs ten times faster than real time, and
    // the 5 s heartbeat time-out still leaves half a second for an answer on loopback.
    static constexpr double kFrame = 0.05;
    static constexpr auto kPause = std::chrono::milliseconds(5);

    explicit DemoEndToEndTest(bool watchSource = false) : DemoServers(watchSource) {
        Log::SetEcho(false);
        ResetProcessState();
        _previousData = Application::PersistentDataPath();
        Application::SetPersistentDataPath(Data().string());
        for (const auto& [target, value] : Settings()) {
            std::string error;
            EXPECT_TRUE(FieldOverrides::Instance().Add(
                target + "=" + (value.is_string() ? value.get<std::string>() : value.dump()), &error))
                << error;
        }
        engine = std::make_unique<Engine>();
        for (const std::string* area : {&GameEvents::GameInvoke_Area, &GameEvents::Sys_Area})
            MM::RegEvent(
                kDemoBusOwner, *area,
                [this](std::shared_ptr<MMMsgObj> msg, int) {
                    bus.push_back(msg->nInstructions + "(" + msg->nValue.ToString() + ")");
                },
                0);
        _sceneListener = SceneManager::AddSceneLoaded(
            [this](Scene& scene, LoadSceneMode) { scenes.push_back(scene.GetName()); });
    }

    ~DemoEndToEndTest() override {
        SceneManager::RemoveSceneLoaded(_sceneListener);
        // The connection goes first: none of its callbacks may outlive the engine.
        DataCenter::GetIns()->lobbyGS.reset();
        engine.reset();
        ResetProcessState();
        Application::SetPersistentDataPath(_previousData);
        Log::SetEcho(true);
    }

    // Everything a run leaves in process-wide state, back to its start.
    static void ResetProcessState() {
        FieldOverrides::Instance().Clear();
        LoadChildObj::ResetDomainForTests();
        MM::ResetForTests();
        GodGame::ResetForTests();
        ConfMgr::Reset();
        LobbyPrefabsLoader::Ins()->ClearAll();
        HotfixLoadScript::InitStatus = false;
        const auto& dc = DataCenter::GetIns();
        dc->UseHotfixFromIDE = false;
        dc->NeedClearCache = false;
        dc->CurLoginType = -1;
        PlayerData& player = *DataCenter::PlayerData();
        player.Acount = player.UID = player.PassWord = player.NikeName = player.LoginIP = "";
        player.PlayerID = player.Money = player.Diamond = player.RegisterDate = 0;
        player.Sex = 0;
        player.Lv = 0;
    }

    // Steps frames until `done` holds; false after `limit` of real time.
    bool StepUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine->Tick(kFrame);
            std::this_thread::sleep_for(kPause);
        }
        return true;
    }
    void StepFor(double seconds) {
        for (double t = 0; t < seconds; t += kFrame) {
            engine->Tick(kFrame);
            std::this_thread::sleep_for(kPause);
        }
    }
    bool Loaded(const std::string& scene) const {
        return std::find(scenes.begin(), scenes.end(), scene) != scenes.end();
    }

    // Boot, update, and the login screen, started.
    void RunToLoginScreen() {
        ASSERT_NE(SceneManager::LoadScene("Logo"), nullptr);
        ASSERT_TRUE(StepUntil([&] { return Loaded("Login"); }))
            << "no login screen; bus: " << ::testing::PrintToString(bus);
        StepFor(2 * kFrame);
    }
    // A click on a button of the login screen (or of `scene`) through the UI's pointer events, as
    // a player's.
    void Click(const std::string& path, const std::string& scene = "Login") {
        const Button* button = FindComponent<Button>(scene, path);
        ASSERT_NE(button, nullptr) << path;
        ClickAt(button->GetSceneObject());
    }
    // A press and release at the centre of an object's rectangle (a button or not).
    static void ClickAt(const SceneObject& object) {
        const Transform& transform = object.GetTransform();
        const Rect rect = transform.GetRect();
        const Vector3 centre =
            transform.TransformPoint({rect.x + rect.width / 2, rect.y + rect.height / 2, 0});
        PointerInput::Instance().Press(centre.x, centre.y);
        PointerInput::Instance().Release(centre.x, centre.y);
    }
    bool StepUntilLobby() {
        return StepUntil([&] { return Loaded("GameMain"); });
    }
    void RunToLobby() {
        RunToLoginScreen();
        Click("Canvas/LoginPanel/GuestButton");
        ASSERT_TRUE(StepUntilLobby()) << "no lobby; bus: " << ::testing::PrintToString(bus);
    }

    template <class T>
    static T* FindComponent(const std::string& scene, const std::string& path) {
        const Scene* loaded = SceneManager::GetSceneByName(scene);
        const SceneObject* object = loaded ? loaded->Find(path) : nullptr;
        return object ? object->GetComponent<T>() : nullptr;
    }
    // The texts of the top tips on screen.
    static std::vector<std::string> TopTipTexts() {
        std::vector<std::string> texts;
        const SceneObject* panel = Engine::Current().Find("PopWinPanelScripts/TopTipsPanel");
        if (!panel) return texts;
        for (const auto& child : panel->Children())
            if (const auto* item = child->GetComponent<TopTipsItem>();
                item && child->IsActiveSelf() && !child->IsDestroying())
                texts.push_back(item->GetMessageLabel()->GetText());
        return texts;
    }
    // A field of the lobby code's connection supervisor.
    static Value Supervisor(const std::string& field) {
        ILRTSetup* host = ILRTSetup::Ins();
        if (!host) return {};
        const Value supervisor = host->GetFieldValue(-1, "HotFix", "LobbyConnection", "Ins", {});
        return host->GetFieldValue(-1, "HotFix", "LobbyConnection", field, supervisor);
    }

    std::unique_ptr<Engine> engine;
    std::vector<std::string> bus;
    std::vector<std::string> scenes;

private:
    std::string _previousData;
    int _sceneListener = -1;
};

}  // namespace cs::test
