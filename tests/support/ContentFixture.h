#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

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

#include "core/MM.h"
#include "devserver/ContentServer.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "hotfix/HotFixVarekILRT.h"
#include "hotfix/ManifestSignature.h"
#include "hotfix/VarekFile.h"
#include "net/SerializerObject.h"
#include "resources/LobbyPrefabsLoader.h"
#include "resources/ResourceFile.h"
#include "schedule/DoOnMainThread.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/LoadChildObj.h"
#include "scripthost/LuaAssembly.h"
#include "session/DataCenter.h"
#include "support/BundleFiles.h"
#include "support/EngineFixture.h"
#include "support/ListenThread.h"

namespace cs::test {

inline std::string ReadFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
inline std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The bytes of a bundle named `name` with these scenes (empty documents) and text assets.
inline std::string BundleBytes(const std::string& name, const std::vector<std::string>& scenes = {},
                               const std::map<std::string, std::string>& texts = {}) {
    std::string sceneList, assetList;
    std::map<std::string, std::string> entries;
    for (const std::string& scene : scenes) {
        sceneList += (sceneList.empty() ? "\"" : ", \"") + scene + "\"";
        entries["scenes/" + scene + ".json"] = TreeDocument("[]");
    }
    for (const auto& [asset, text] : texts) {
        assetList += (assetList.empty() ? "\"" : ", \"") + asset + "\": \"text\"";
        entries["assets/" + asset] = text;
    }
    entries["bundle.json"] =
        "{\"name\": \"" + name + "\", \"scenes\": [" + sceneList + "], \"assets\": {" + assetList + "}}";
    TempDir dir;
    const std::filesystem::path zip = dir.Path() / "bundle.zip";
    EXPECT_TRUE(WriteZip(zip, entries));
    return ReadFileText(zip);
}

// A code assembly of one Lua file.
inline std::string LuaCode(const std::string& source) {
    return AsText(LuaAssembly::Write({{"HotFix/Main.lua", source}}));
}

// A code package: a resource file of byte-array entries.
inline std::string CodePackage(const std::vector<std::pair<std::string, std::string>>& entries) {
    ResourceWriter writer;
    for (const auto& [name, bytes] : entries) writer.AddBytes(name, AsBytes(bytes));
    return AsText(writer.Generate());
}

// The hot-update scene's pieces (script host, main-thread queue, manager) in a
// fresh engine, a content folder served by a loopback ContentServer under
// "/download/android/", and a cache folder of their own. The manifest is built
// line by line and published with Publish(); it starts with kLobbyCodeLine.
class ContentFixture : public EngineTest {
protected:
    static constexpr const char* kBasePath = "/download/android/";
    // The client accepts only a manifest that lists a lobby code package (kind 0); this one,
    // with MD5 "0", is never fetched, so the tests of other steps need not serve one.
    static constexpr const char* kLobbyCodeLine = "fixturelobbycode,0,0,1,0";

    ContentFixture() : content(contentDir(), kBasePath) {
        std::filesystem::create_directories(contentDir());
        std::filesystem::create_directories(cacheDir());
        _previousData = Application::PersistentDataPath();
        Application::SetPersistentDataPath(cacheDir().string());
        MM::ResetForTests();
        LoadChildObj::ResetDomainForTests();
        LobbyPrefabsLoader::Ins()->ClearAll();
        _logListener = Log::AddListener([this](const std::string& message, const std::string&, LogType type) {
            logs.push_back({type, message, engine ? engine->GetTime().time : 0});
        });
        MM::RegEvent("ContentFixture", "PopWin", MMAction([this](std::shared_ptr<MMMsgObj> msg, int) {
                         popWin.emplace_back(msg->nInstructions, msg->nValue);
                     }),
                     0);

        content.MountControl(_server);
        content.MountContent(_server);
        // One request per connection, so stop() never waits out an idle keep-alive.
        _server.set_keep_alive_max_count(1);
        _port = _server.bind_to_any_port("127.0.0.1");
        _listener = ListenInBackground(_server);

        const auto& dc = DataCenter::GetIns();
        dc->UseHotfixFromIDE = true;
        dc->NeedClearCache = false;
        dc->Androidwww = BaseUrl();
        dc->Ioswww = BaseUrl();
        dc->Pcwww = BaseUrl();

        AddLine(kLobbyCodeLine);
        host = &engine->CreateObject("HotfixLoading");
        host->AddComponent<DoOnMainThread>();
        host->AddComponent<ILRTSetup>();
        manager = &host->AddComponent<HotFixVarekILRT>();
    }

    ~ContentFixture() override {
        content.Stop();
        _server.stop();
        if (_listener.joinable()) _listener.join();
        LobbyPrefabsLoader::Ins()->ClearAll();
        engine.reset();
        Log::RemoveListener(_logListener);
        LoadChildObj::ResetDomainForTests();
        MM::ResetForTests();
        const auto& dc = DataCenter::GetIns();
        dc->UseHotfixFromIDE = false;
        dc->NeedClearCache = false;
        dc->Androidwww.clear();
        dc->Ioswww.clear();
        dc->Pcwww.clear();
        Application::SetPersistentDataPath(_previousData);
    }

    std::filesystem::path contentDir() const { return root.Path() / "content"; }
    // The cache sits one level down, so that "../x" from it stays inside the test's folder.
    std::filesystem::path cacheDir() const { return root.Path() / "cache" / "data"; }
    std::filesystem::path cacheParent() const { return root.Path() / "cache"; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_port) + kBasePath; }

    // Serves `bytes` as name + "_xor_varek" (scrambled unless `plain`) and adds its manifest line;
    // `size` < 0 writes the served length.
    void Serve(const std::string& name, const std::string& bytes, int type, int version = 1,
               bool plain = false, int64_t size = -1) {
        const std::string served = plain ? bytes : AsText(SerializerObject::Decryption(AsBytes(bytes)));
        WriteTextFile(contentDir() / (name + "_xor_varek"), served);
        AddLine(name + "," + VarekFile::MD5Text(AsBytes(served)) + "," + std::to_string(type) + "," +
                std::to_string(version) + "," +
                std::to_string(size < 0 ? static_cast<int64_t>(served.size()) : size));
    }
    void AddLine(const std::string& line) { manifest += line + "\n"; }
    // Writes "version_info", and its signature when a signing key is set.
    void Publish() {
        WriteTextFile(contentDir() / "version_info", manifest);
        if (signingKey.empty()) return;
        std::string error;
        const auto signature = ManifestSignature::Sign(AsBytes(manifest), signingKey, &error);
        ASSERT_TRUE(signature) << error;
        WriteTextFile(contentDir() / "version_info.sig", AsText(*signature));
    }
    // Puts the served copy of `name` into the cache, as a finished download would.
    void CacheAsServed(const std::string& name) {
        WriteTextFile(cacheDir() / (name + "_xor_varek"), ReadFileText(contentDir() / (name + "_xor_varek")));
    }
    bool InCache(const std::string& name) const { return std::filesystem::exists(cacheDir() / name); }
    int Requests(const std::string& name) { return content.Stats().Count(name); }

    // Starts a full run; `finished` is set by its completion callback.
    void Run() {
        manager->ChackHotfix([this] { finished = true; });
    }
    // Steps frames (each polls HTTP) until `done` holds; false after `limit` of real time.
    bool StepUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool RunToEnd() {
        Run();
        return StepUntil([this] { return finished || !manager->FailureReason().empty(); });
    }

    // The values of every "PopWin" message with this instruction, as numbers, in order.
    std::vector<std::vector<double>> Data(const std::string& instruction) const {
        std::vector<std::vector<double>> out;
        for (const auto& [name, value] : popWin) {
            if (name != instruction) continue;
            std::vector<double> numbers;
            if (value.IsList()) {
                for (const Value& v : value.AsList())
                    numbers.push_back(v.IsInt() ? double(v.AsInt()) : v.AsFloat());
            }
            out.push_back(numbers);
        }
        return out;
    }

    struct Line {
        LogType type;
        std::string text;
        double time;  // frame clock when written
    };
    std::vector<const Line*> Logged(LogType type, const std::string& part) const {
        std::vector<const Line*> out;
        for (const Line& line : logs)
            if (line.type == type && line.text.find(part) != std::string::npos) out.push_back(&line);
        return out;
    }

    TempDir root;  // first: the folders below live in it
    devserver::ContentServer content;
    std::vector<Line> logs;
    std::vector<std::pair<std::string, Value>> popWin;
    std::string manifest;
    std::string signingKey;  // private key PEM; empty: unsigned
    bool finished = false;
    SceneObject* host = nullptr;
    HotFixVarekILRT* manager = nullptr;

private:
    httplib::Server _server;
    std::thread _listener;
    int _port = 0;
    int _logListener = 0;
    std::string _previousData;
};

}  // namespace cs::test
