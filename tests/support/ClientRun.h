#pragma once

// What the hot update's end-to-end tests run: content packed from a source
// tree, loopback content servers, the client booted on the real application
// package inside this process, and the built executables as processes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/GodGame.h"
#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "devserver/ContentServer.h"
#include "devserver/HotfixAddressService.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/FieldOverrides.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/l10n/LocalizationService.h"
#include "hotfix/HotfixLoadScript.h"
#include "hotfix/HotfixLoading.h"
#include "hotfix/VersionManifest.h"
#include "pack/ContentPacker.h"
#include "resources/ConfMgr.h"
#include "resources/LobbyPrefabsLoader.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/LoadChildObj.h"
#include "session/DataCenter.h"
#include "support/BundleFiles.h"
#include "support/EngineFixture.h"
#include "support/ListenThread.h"

extern char** environ;

namespace cs::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Content ----

// Marks the lobby code of the small tree: the class HotFix.EndToEnd has the static field `source`.
inline constexpr const char* kLobbyMarker = "small end-to-end lobby";

// A small lobby source tree: the code project (a class HotFix.EndToEnd), a
// language bundle, the "start" bundle holding the scene Start, the lobby main
// bundle and one table; the control line clears caches when the manifest changes.
inline void WriteSmallLobby(const fs::path& source) {
    const auto tree = [](const std::string& root) {
        return R"({"format": "cardsalon-tree", "version": 1, "objects": [{"name": ")" + root + R"("}]})";
    };
    WriteTextFile(source / "pack.json", R"({"control": {"clearCache": true, "dontUpdate": ["start"]}})");
    WriteTextFile(source / "lobby/code/HotFix/EndToEnd.lua",
                  std::string("local EndToEnd = class(\"HotFix.EndToEnd\")\nEndToEnd.source = \"") +
                      kLobbyMarker + "\"\nreturn EndToEnd\n");
    WriteTextFile(source / "lobby/lang/lang/bundle.json", R"({"assets": {"language": "text"}})");
    WriteTextFile(source / "lobby/lang/lang/assets/language", "key,zh-CN,en\nloading,加载中...,Loading...\n");
    WriteTextFile(source / "lobby/panels/start/bundle.json", R"({"scenes": ["Start"]})");
    WriteTextFile(source / "lobby/panels/start/scenes/Start.json", tree("StartRoot"));
    WriteTextFile(source / "lobby/prefabs/lobbymainprefabs/bundle.json",
                  R"({"assets": {"LobbyMain": "template"}})");
    WriteTextFile(source / "lobby/prefabs/lobbymainprefabs/assets/LobbyMain", tree("LobbyMain"));
    WriteTextFile(source / "config/ipconfig.tsv", "TID\tName\tIP\tPort\n1\tlocal\t127.0.0.1\t9301\n");
}

// A small sub-game of key 105 beside it: the scene bundle (scene Game105), its code (a class
// Sub105.Main), a panel bundle and a template bundle.
inline void WriteSmallSubGame(const fs::path& source) {
    const fs::path game = source / "subgames/105_game";
    WriteTextFile(game / "scene/bundle.json", R"({"scenes": ["Game105"]})");
    WriteTextFile(game / "scene/scenes/Game105.json",
                  R"({"format": "cardsalon-tree", "version": 1, "objects": [{"name": "Game"}]})");
    WriteTextFile(game / "code/Sub/Main.lua", "local M = class(\"Sub105.Main\")\nM.version = 1\n");
    WriteTextFile(game / "panel/bundle.json", R"({"assets": {"Note": "text"}})");
    WriteTextFile(game / "panel/assets/Note", "n");
    WriteTextFile(game / "prefab/bundle.json", R"({"assets": {"Tip": "text"}})");
    WriteTextFile(game / "prefab/assets/Tip", "tip");
}

// Packs `source` into the content folder `output`, and the package layout
// into `package` when given, signed with the private key file `signKey` when
// given; empty on success, else the packer's reason.
inline std::string Pack(const fs::path& source, const fs::path& output, const fs::path& package = {},
                        const fs::path& signKey = {}) {
    return pack::ContentPacker::Run({source.string(), output.string(), package.string(), signKey.string()});
}

// The manifest entries a fresh install downloads, in manifest order: every
// entry but the control line and the sub-game kinds.
inline std::vector<std::string> MainFiles(const fs::path& contentFolder) {
    std::vector<std::string> names;
    const VersionManifest manifest = VersionManifest::Parse(ReadAll(contentFolder / "version_info"));
    for (const auto& entry : manifest.Entries())
        if (entry->type != VersionManifest::kControlType && (entry->type < 10 || entry->type > 50))
            names.push_back(entry->fileName);
    return names;
}

// Every regular file under `root` by relative path, with its bytes.
inline std::map<std::string, std::string> FilesUnder(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).string()] = ReadAll(entry.path());
    return files;
}

// The content cache as a run leaves it: every file of the data folder but
// the key-value settings.
inline std::map<std::string, std::string> ContentCache(const fs::path& data) {
    std::map<std::string, std::string> files = FilesUnder(data);
    std::erase_if(files, [](const auto& file) { return file.first.starts_with("settings.db"); });
    return files;
}
inline std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
}

// ---- Servers ----

// The dev server's content server and hot-update address service on a
// loopback port, counting every request (any path) and the most content
// requests in flight at once.
class LoopbackContent {
public:
    explicit LoopbackContent(const fs::path& folder)
        : _content(folder, "/content/"), _address("/content/", "") {
        _server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            ++_requests;
            if (req.path.starts_with("/content/")) {
                const int now = ++_inFlight;
                int most = _mostInFlight.load();
                while (now > most && !_mostInFlight.compare_exchange_weak(most, now)) {
                }
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        _server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            if (req.path.starts_with("/content/")) --_inFlight;
        });
        _address.Mount(_server);
        _content.MountContent(_server);
        // One request per connection, so that stop() never waits out an idle keep-alive.
        _server.set_keep_alive_max_count(1);
        _port = _server.bind_to_any_port("127.0.0.1");
        // Bound already: connections made before the thread listens wait in the backlog.
        _listener = ListenInBackground(_server);
    }
    ~LoopbackContent() {
        _content.Stop();
        _server.stop();
        if (_listener.joinable()) _listener.join();
    }
    LoopbackContent(const LoopbackContent&) = delete;

    std::string HotfixUrl() const {
        return "http://127.0.0.1:" + std::to_string(_port) + "/client/getHotfix";
    }
    std::string ContentUrl() const { return "http://127.0.0.1:" + std::to_string(_port) + "/content/"; }
    devserver::ContentServer& Content() { return _content; }
    int Requests() const { return _requests; }
    int MostInFlight() const { return _mostInFlight; }

private:
    devserver::ContentServer _content;
    devserver::HotfixAddressService _address;
    httplib::Server _server;
    std::thread _listener;
    int _port = 0;
    std::atomic<int> _requests{0};
    std::atomic<int> _inFlight{0};
    std::atomic<int> _mostInFlight{0};
};

// ---- The client in this process ----

// The application package booted in this process as the client boots it,
// on a data folder of the test's own, with the frame clock stepped by hand.
// Records every "PopWin" message, the scenes loaded, the log and the
// hand-over to the lobby. Restart() is the next start of the program on
// the same data folder.
class PackageBootTest : public EngineTest {
protected:
    PackageBootTest()
        : _previousData(Application::PersistentDataPath()), _previousPackage(Application::PackagePath()) {
        ResetProcessState();
        _sceneLoaded = SceneManager::AddSceneLoaded(
            [this](Scene& scene, LoadSceneMode) { scenesLoaded.push_back(scene.GetName()); });
        _logListener = Log::AddListener([this](const std::string& line, const std::string&, LogType type) {
            logs.emplace_back(type, line);
            if (type == LogType::Error && line.starts_with("hotfix failed:") && failure.empty())
                failure = line;
        });
    }
    ~PackageBootTest() override {
        LobbyPrefabsLoader::Ins()->ClearAll();
        engine.reset();
        Log::RemoveListener(_logListener);
        SceneManager::RemoveSceneLoaded(_sceneLoaded);
        ResetProcessState();
        Application::SetPersistentDataPath(_previousData);
        Application::SetPackagePath(_previousPackage);
    }

    fs::path DataDir() const { return _dir.Path() / "data"; }
    fs::path Scratch() const { return _dir.Path(); }

    // Loads the package's first scene with these field overrides
    // ("Object/Component.field=value"); false when it does not load.
    bool Boot(const std::vector<std::string>& overrides, const fs::path& package = CARDSALON_PACKAGE_DIR) {
        Application::SetPersistentDataPath(DataDir().string());
        Application::SetPackagePath(package.string());
        // The logger would post error lines to the studio's log service.
        std::vector<std::string> all = overrides;
        all.push_back("GodGame/Console/Logger._useBugHttpServer=false");
        for (const std::string& assignment : all) {
            std::string error;
            EXPECT_TRUE(FieldOverrides::Instance().Add(assignment, &error)) << assignment << ": " << error;
        }
        const nlohmann::json list = nlohmann::json::parse(ReadAll(package / "package.json"), nullptr, false);
        const bool listed = list.is_object() && list.contains("scenes") && list["scenes"].is_array() &&
                            !list["scenes"].empty() && list["scenes"][0].is_string();
        EXPECT_TRUE(listed) << package / "package.json"
                            << " lists no first scene";
        return listed && SceneManager::LoadScene(list["scenes"][0].get<std::string>());
    }
    // Steps frames until `done` holds, a failure is reported or `limit` of
    // real time has passed; true when `done` holds.
    bool StepUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && failure.empty() && std::chrono::steady_clock::now() < deadline) {
            Step(1, 0.05);
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // Boot, then the frames until the hand-over to the lobby; true on the hand-over.
    bool BootUntilHandover(const std::vector<std::string>& overrides,
                           const fs::path& package = CARDSALON_PACKAGE_DIR) {
        return Boot(overrides, package) && StepUntil([this] { return handedOver; });
    }

    // Ends this "process" and starts the next one on the same data folder.
    void Restart() {
        LobbyPrefabsLoader::Ins()->ClearAll();
        engine.reset();
        ResetProcessState();
        engine = std::make_unique<Engine>();
        popWin.clear();
        scenesLoaded.clear();
        logs.clear();
        failure.clear();
        handedOver = false;
        handOver = Value();
    }

    // The values of every "PopWin" message with this instruction, as numbers, in order.
    std::vector<std::vector<double>> Data(const std::string& instruction) const {
        std::vector<std::vector<double>> out;
        for (const auto& [name, value] : popWin) {
            if (name != instruction) continue;
            std::vector<double> numbers;
            if (value.IsList())
                for (const Value& v : value.AsList())
                    numbers.push_back(v.IsInt() ? double(v.AsInt()) : v.AsFloat());
            out.push_back(numbers);
        }
        return out;
    }
    int Count(const std::string& instruction) const {
        return static_cast<int>(std::count_if(
            popWin.begin(), popWin.end(), [&](const auto& message) { return message.first == instruction; }));
    }
    bool Logged(LogType type, const std::string& text) const {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const auto& line) { return line.first == type && line.second == text; });
    }
    // Position of the first (or last) "PopWin" message with this instruction; -1 without one.
    int First(const std::string& instruction) const {
        for (size_t i = 0; i < popWin.size(); ++i)
            if (popWin[i].first == instruction) return static_cast<int>(i);
        return -1;
    }
    int Last(const std::string& instruction) const {
        for (size_t i = popWin.size(); i-- > 0;)
            if (popWin[i].first == instruction) return static_cast<int>(i);
        return -1;
    }

    // The hand-over to the lobby with ("Login", 0, -1), after the progress
    // panel's bar reached exactly 1 with the last scene-load step.
    void ExpectHandOverWithAFullBar() const {
        ASSERT_TRUE(handedOver) << failure;
        ASSERT_TRUE(handOver.IsList());
        ASSERT_EQ(handOver.AsList().size(), 3u);
        EXPECT_EQ(handOver.At(0).ToString(), "Login");
        EXPECT_TRUE(handOver.At(1).IsInt() && handOver.At(1).AsInt() == 0);
        EXPECT_TRUE(handOver.At(2).IsInt() && handOver.At(2).AsInt() == -1);
        EXPECT_EQ(Count("PopWinPopWinHotfixLoadSenceRelesse"), 4);
        ASSERT_NE(HotfixLoading::Ins(), nullptr);
        const HotfixLoading::Display panel = HotfixLoading::Ins()->GetDisplay();
        EXPECT_EQ(panel.tipsText, "Initializing data 100.0%.");
        EXPECT_EQ(panel.sliderValue, 1.0f);
    }

    // The lobby code that came with the content runs under the lobby's key -1.
    void ExpectLobbyCodeLoaded() const {
        ASSERT_NE(ILRTSetup::Ins(), nullptr);
        EXPECT_EQ(ILRTSetup::Ins()->GetFieldValue(-1, "HotFix", "EndToEnd", "source", Value()).ToString(),
                  kLobbyMarker);
    }

    // The opening stage of n verified files: (i, n + 4, 0) before each file,
    // then (n, n + 4, 0) as the last "PopWinPopWinHotfixSetData", before the
    // scene-load steps.
    void ExpectOpeningOf(int n) const {
        const double total = n + 4;
        std::vector<std::vector<double>> opening;
        for (int i = 1; i <= n; ++i) opening.push_back({double(i), total, 0});
        EXPECT_EQ(Data("PopWinPopWinHotfixReleaseAB"), opening);
        const auto setData = Data("PopWinPopWinHotfixSetData");
        ASSERT_FALSE(setData.empty());
        EXPECT_EQ(setData.back(), (std::vector<double>{double(n), total, 0}));
        EXPECT_LT(Last("PopWinPopWinHotfixReleaseAB"), Last("PopWinPopWinHotfixSetData"));
        EXPECT_LT(Last("PopWinPopWinHotfixSetData"), First("PopWinPopWinHotfixLoadSenceRelesse"));
    }

    // What a fresh install of `contentFolder` shows whoever served it: a
    // download run of its main files, (0, n, 0) then (k, n, 0) after each
    // stored file with the request's progress between; the opening stage;
    // the lobby code; the hand-over; every file in the cache as served and
    // no transient copy left.
    void ExpectFreshInstall(const fs::path& contentFolder) const {
        const std::vector<std::string> files = MainFiles(contentFolder);
        const int n = static_cast<int>(files.size());
        ExpectHandOverWithAFullBar();
        EXPECT_EQ(scenesLoaded, (std::vector<std::string>{"Logo", "HotfixLoading", "Start"}));

        std::vector<std::vector<double>> steps;
        double done = 0;
        for (const auto& data : Data("PopWinPopWinHotfixSetData")) {
            ASSERT_EQ(data.size(), 3u);
            EXPECT_GE(data[0], done) << "the count of stored files never goes back";
            EXPECT_TRUE(data[2] >= 0 && data[2] <= 1) << data[2];
            done = data[0];
            if (data[2] == 0 && (steps.empty() || steps.back() != data)) steps.push_back(data);
        }
        std::vector<std::vector<double>> expected;
        for (int k = 0; k <= n; ++k) expected.push_back({double(k), double(n), 0});
        expected.push_back({double(n), double(n + 4), 0});
        EXPECT_EQ(steps, expected);
        EXPECT_EQ(Count("PopWinPopWinHotfixShow"), 1 + n) << "the download run, then each opened file";
        ExpectOpeningOf(n);
        ExpectLobbyCodeLoaded();

        for (const std::string& name : files) {
            EXPECT_EQ(ReadAll(DataDir() / (name + "_xor_varek")),
                      ReadAll(contentFolder / (name + "_xor_varek")))
                << name;
            EXPECT_FALSE(fs::exists(DataDir() / name)) << "transient copy of " << name << " left behind";
        }
        EXPECT_TRUE(fs::exists(DataDir() / "HotFixProject.dll"));
    }

    std::vector<std::pair<std::string, Value>> popWin;  // instruction and value of every "PopWin" message
    std::vector<std::string> scenesLoaded;
    std::vector<std::pair<LogType, std::string>> logs;
    std::string failure;  // the first "hotfix failed:" line
    bool handedOver = false;
    Value handOver;  // the value "SystemAreaLoadScene" was sent with

private:
    // What one run of the program leaves behind in this process.
    void ResetProcessState() {
        FieldOverrides::Instance().Clear();
        MM::ResetForTests();
        GodGame::ResetForTests();
        LoadChildObj::ResetDomainForTests();
        ConfMgr::Reset();
        LocalizationService::Clear();
        HotfixLoadScript::InitStatus = false;
        const auto& dc = DataCenter::GetIns();
        dc->UseHotfixFromIDE = false;
        dc->NeedClearCache = false;
        dc->Androidwww.clear();
        dc->Ioswww.clear();
        dc->Pcwww.clear();
        MM::RegEvent(
            kOwner, "PopWin",
            [this](std::shared_ptr<MMMsgObj> msg, int) {
                popWin.emplace_back(msg->nInstructions, msg->nValue);
            },
            0);
        MM::RegEvent(
            kOwner, "SystemArea",
            [this](std::shared_ptr<MMMsgObj> msg, int) {
                if (msg->nInstructions != "SystemAreaLoadScene" || handedOver) return;
                handedOver = true;
                handOver = msg->nValue;
            },
            0);
    }

    static constexpr const char* kOwner = "HotUpdateEndToEnd";
    TempDir _dir;
    std::string _previousData;
    std::string _previousPackage;
    int _sceneLoaded = 0;
    int _logListener = 0;
};

// ---- The executables as processes ----

// One child process with its standard output and error in files; killed
// (SIGKILL) and reaped when it is still running at destruction.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;

    // Runs args[0] with the rest as arguments in `workDir`, headless (no
    // display, SDL's dummy audio driver).
    bool Start(std::vector<std::string> args, const fs::path& out, const fs::path& err,
               const fs::path& workDir) {
        Kill();
        _exitCode = -1;
        _out = out;
        _err = err;
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"};
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
                !entry.starts_with("SDL_AUDIODRIVER="))
                env.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return _pid > 0;
    }

    // False once it has ended (its exit is then kept for Wait).
    bool Running() {
        int status = 0;
        if (_pid <= 0 || waitpid(_pid, &status, WNOHANG) != _pid) return _pid > 0;
        _pid = -1;
        _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    // The exit code; -1 when it ended on a signal or did not exit within
    // `limit` (it is killed then).
    int Wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                Kill();
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return _exitCode;
    }
    void Signal(int signal) const {
        if (_pid > 0) kill(_pid, signal);
    }
    void Kill() {
        if (_pid <= 0) return;
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
        _exitCode = -1;
    }
    std::string Out() const { return ReadAll(_out); }
    std::string Err() const { return ReadAll(_err); }

private:
    pid_t _pid = -1;
    int _exitCode = -1;
    fs::path _out, _err;
};

// The dev server executable on a loopback port of its choice (read from its
// ready file), serving one content folder; stopped with SIGTERM.
class DevServerProcess {
public:
    // Starts it in `dir` (its ready file and output go there); false when it
    // did not report ready within 10 s.
    bool Start(const fs::path& contentFolder, const fs::path& dir) {
        const fs::path ready = dir / "devserver-ready.json";
        if (!_process.Start({CARDSALON_DEVSERVER_BIN, "--content", contentFolder.string(), "--ready-file",
                             ready.string(), "--no-game"},
                            dir / "devserver.out", dir / "devserver.err", dir))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(ready)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        const nlohmann::json facts = nlohmann::json::parse(ReadAll(ready), nullptr, false);
        if (!facts.contains("http_port")) return false;
        _port = facts["http_port"];
        return true;
    }
    ~DevServerProcess() { Stop(); }

    int Stop() {
        if (_port == 0) return -1;
        _port = 0;
        _process.Signal(SIGTERM);
        return _process.Wait(10s);
    }

    std::string HotfixUrl() const {
        return "http://127.0.0.1:" + std::to_string(_port) + "/client/getHotfix";
    }
    std::string LogUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }
    // Sets fault switches through the control route (docs/devserver.md); true on 200.
    bool Faults(const nlohmann::json& switches) const {
        httplib::Client client("127.0.0.1", _port);
        const auto res = client.Post("/_faults", switches.dump(), "application/json");
        return res && res->status == 200;
    }
    // Serves another content folder from the next request on (docs/devserver.md); true on 200.
    bool SwitchContent(const fs::path& folder) const {
        httplib::Client client("127.0.0.1", _port);
        const auto res =
            client.Post("/_content", nlohmann::json{{"folder", folder.string()}}.dump(), "application/json");
        return res && res->status == 200;
    }
    // The content requests so far: {name: count, ..., "order": [names]}.
    nlohmann::json Stats() const {
        httplib::Client client("127.0.0.1", _port);
        const auto res = client.Get("/_stats");
        return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
    }
    void ResetStats() const {
        httplib::Client client("127.0.0.1", _port);
        client.Delete("/_stats");
    }
    // Every content request since the last reset: [{"name", "range", "ifRange", "status", "sent"}].
    nlohmann::json Requests() const {
        httplib::Client client("127.0.0.1", _port);
        const auto res = client.Get("/_requests");
        return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
    }

private:
    ChildProcess _process;
    int _port = 0;
};

// The client executable's smoke run against an address service, headless,
// with `extra` arguments; started in `workDir`. Without a log service's
// address the logger posts nothing.
inline bool StartClient(ChildProcess& client, const fs::path& workDir, const std::string& dataDir,
                        const std::string& hotfixUrl, const std::string& logUrl,
                        std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {CARDSALON_CLIENT_BIN, "--exit-after-handover", "--timeout", "60",
                                     "--data-dir",         dataDir,                 "--set",
                                     "LogoInvoke/LogoInvoke._hotfixUrl=" + hotfixUrl};
    args.push_back("--set");
    args.push_back(logUrl.empty() ? "GodGame/Console/Logger._useBugHttpServer=false"
                                  : "GodGame/Console/Logger._httpLogURL=" + logUrl);
    args.insert(args.end(), extra.begin(), extra.end());
    return client.Start(std::move(args), workDir / "client.out", workDir / "client.err", workDir);
}
inline bool StartClient(ChildProcess& client, const fs::path& workDir, const std::string& dataDir,
                        const DevServerProcess& server, std::vector<std::string> extra = {}) {
    return StartClient(client, workDir, dataDir, server.HotfixUrl(), server.LogUrl(), std::move(extra));
}

}  // namespace cs::test
