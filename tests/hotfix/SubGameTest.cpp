// Sub-game packages: the hot-update manager's sub-game operations and the
// sub-game loader, against the loopback content server of ContentFixture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Assets.h"
#include "engine/Bundle.h"
#include "engine/BundleCache.h"
#include "engine/DataFolderNames.h"
#include "engine/TypeInfo.h"
#include "hotfix/StoredContent.h"
#include "resources/SubGameLoader.h"
#include "session/SettingKeys.h"
#include "support/ClientRun.h"
#include "support/ContentFixture.h"

namespace cs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Scene(int kid) {
    return std::to_string(kid) + "_game";
}
std::string Stored(const std::string& name) {
    return name + "_xor_varek";
}

// The code of a sub-game: the class Sub<kid>.Main with the field `version`.
std::string SubGameCode(int kid, int version) {
    return CodePackage(
        {{"x" + Scene(kid) + "_code", LuaCode("local M = class(\"Sub" + std::to_string(kid) +
                                              ".Main\")\nM.version = " + std::to_string(version) + "\n")}});
}

// Puts a bundle into the bundle cache under the cache file's address, as an earlier start left it.
void CacheBundle(const std::string& name, uint32_t version, const std::string& bytes) {
    Bundle* bundle = BundleCache(Application::PersistentDataPath())
                         .Store(StoredContent::CacheUrl(name), version, AsBytes(bytes));
    ASSERT_NE(bundle, nullptr);
    bundle->Unload(true);
}

void SetField(Object& object, const std::string& type, const std::string& name, const Value& value) {
    ASSERT_TRUE(TypeRegistry::Instance().Find(type)->Set(&object, name, value).error.empty()) << name;
}

class SubGameTest : public ContentFixture {
protected:
    SubGameTest() { SetField(*manager, "HotFixVarekILRT", "_retryJitter", Value(0.0)); }

    // Serves the sub-game's packages named in `parts` ("" is the scene bundle, with the scene
    // Game<kid>; "_panel"; "_code", of code `codeVersion`; "_prefab", with the text asset "Tip").
    void ServeSubGame(int kid, const std::vector<std::string>& parts = {"", "_panel", "_code", "_prefab"},
                      int codeVersion = 1) {
        const std::string scene = Scene(kid);
        for (const std::string& part : parts) {
            if (part.empty()) Serve(scene, BundleBytes(scene, {"Game" + std::to_string(kid)}), 10);
            if (part == "_panel") Serve(scene + part, BundleBytes(scene + part, {}, {{"Note", "n"}}), 30);
            if (part == "_code") Serve(scene + part, SubGameCode(kid, codeVersion), 20, codeVersion);
            if (part == "_prefab")
                Serve(scene + part, BundleBytes(scene + part, {}, {{"Tip", "tip " + std::to_string(kid)}}),
                      40);
        }
    }
    // Publishes the manifest and leaves it in the cache, as a main update run does.
    void PublishAndCache() {
        Publish();
        WriteTextFile(cacheDir() / "version_info", manifest);
    }
    // A new version of the code package only; the other lines stay as they are.
    void PublishNewCode(int kid, int version) {
        const std::string kept = manifest;
        manifest.clear();
        ServeSubGame(kid, {"_code"}, version);
        const std::string line = manifest;
        manifest.clear();
        std::istringstream lines(kept);
        for (std::string old; std::getline(lines, old);)
            manifest += old.starts_with(Scene(kid) + "_code,") ? line : old + "\n";
        PublishAndCache();
    }

    void Open(int kid, const std::string& scene = {}) {
        manager->LoadChildGame(kid, scene.empty() ? Scene(kid) : scene, [this](int key) { ++calls[key]; });
    }
    bool OpenToEnd(int kid) {
        const int before = calls[kid];
        Open(kid);
        return StepUntil([&] { return calls[kid] > before; });
    }
    float Progress(int kid) const { return manager->HoldSubGameLoadingProgress(kid); }
    std::string Failure(int kid) const { return manager->HoldSubGameLoadingFailure(kid); }
    Value CodeVersion(int kid) {
        return ILRTSetup::Ins()->GetFieldValue(kid, "Sub" + std::to_string(kid), "Main", "version", {});
    }
    // The sub-game's code, template bundle and scene bundle are in place.
    void ExpectOpen(int kid, int codeVersion = 1) {
        SCOPED_TRACE("KID " + std::to_string(kid));
        EXPECT_EQ(Failure(kid), "");
        EXPECT_EQ(CodeVersion(kid).ToString(), std::to_string(codeVersion));
        EXPECT_TRUE(SubGameLoader::SubGamePrefabIsLoaded(kid));
        EXPECT_NE(SubGameLoader::GetSubGamePrefab(kid, "Tip"), nullptr);
        EXPECT_NE(Bundle::FindWithScene("Game" + std::to_string(kid)), nullptr);
    }
    // What the server served is what the cache holds, and nothing half written is left.
    void ExpectVerifiedStore(int kid) {
        for (const char* part : {"", "_panel", "_code", "_prefab"}) {
            const std::string name = Scene(kid) + part;
            EXPECT_EQ(ReadFileText(cacheDir() / Stored(name)), ReadFileText(contentDir() / Stored(name)))
                << name;
            EXPECT_FALSE(InCache(name)) << "transient copy of " << name;
        }
        for (const auto& entry : fs::recursive_directory_iterator(cacheDir()))
            EXPECT_FALSE(DataFolderNames::IsTemporaryName(entry.path().filename().string())) << entry.path();
    }
    // A new client start on the same cache: fresh engine, script domain and manager.
    void Restart() {
        LobbyPrefabsLoader::Ins()->ClearAll();
        engine.reset();
        LoadChildObj::ResetDomainForTests();
        engine = std::make_unique<Engine>();
        host = &engine->CreateObject("HotfixLoading");
        host->AddComponent<DoOnMainThread>();
        host->AddComponent<ILRTSetup>();
        manager = &host->AddComponent<HotFixVarekILRT>();
        SetField(*manager, "HotFixVarekILRT", "_retryJitter", Value(0.0));
        content.Stats().Reset();
        logs.clear();
    }

    std::map<int, int> calls;
};

// A fresh open downloads each package once, with progress -1 before the request, 0 when the
// download starts and exactly 1 at the end; a second start opens it from the cache without a
// request; a new version of the code package alone fetches only that package.
TEST_F(SubGameTest, FreshOpenThenFromTheCacheThenANewCodeVersion) {
    ServeSubGame(105);
    PublishAndCache();
    EXPECT_EQ(Progress(105), -1.0f);

    Open(105);
    ASSERT_TRUE(StepUntil([&] { return !Logged(LogType::Log, "开始加载三剑客 KID: 105").empty(); }));
    EXPECT_EQ(Progress(105), 0.0f);
    std::vector<float> seen;
    ASSERT_TRUE(StepUntil([&] {
        seen.push_back(Progress(105));
        return calls[105] > 0;
    }));
    EXPECT_EQ(Progress(105), 1.0f);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    ExpectOpen(105);
    ExpectVerifiedStore(105);
    for (const char* part : {"", "_panel", "_code", "_prefab"})
        EXPECT_EQ(Requests(Stored(Scene(105) + part)), 1) << part;
    EXPECT_EQ(SettingKeys::SubGameCodeCache("105_game_code").Get(), 1);
    EXPECT_EQ(SettingKeys::SubGamePrefabCache("105_game_prefab").Get(), 1);
    EXPECT_EQ(Logged(LogType::Log, "创建").size(), 4u);
    EXPECT_EQ(Logged(LogType::Warning, "YYYYYYYYYYYYYYYYYY 所有资源都加载完成...").size(), 1u);
    EXPECT_EQ(Logged(LogType::Log, "+++++++++++++++ 开始加载子游戏资源").size(), 1u);

    Restart();
    ASSERT_TRUE(OpenToEnd(105));
    EXPECT_TRUE(content.Stats().Order().empty());
    EXPECT_EQ(Logged(LogType::Log, "已有缓存...").size(), 4u);
    EXPECT_EQ(Logged(LogType::Warning, "Loaded Scene ab.name: ").size(), 2u) << "the scene and panel bundles";
    EXPECT_EQ(Logged(LogType::Log, "105_game资源解析成功").size(), 1u);
    ExpectOpen(105);

    PublishNewCode(105, 2);
    Restart();
    ASSERT_TRUE(OpenToEnd(105));
    EXPECT_THAT(content.Stats().Order(), ::testing::ElementsAre(Stored("105_game_code")));
    ExpectOpen(105, 2);
    EXPECT_EQ(SettingKeys::SubGameCodeCache("105_game_code").Get(), 2);
    ExpectVerifiedStore(105);
}

// Which path a request takes: the download with hot update on and the script host's local
// code off; the code from the application package alone with local code on; the packages of
// the application package (laid out by cardsalon-pack --package) with hot update off, where a
// missing template bundle is a warning and the code still loads. The callback comes once the
// code is loaded.
struct PathCase {
    const char* name;
    bool hotUpdate, localCode, withoutTemplate;
    bool downloads, templateBundle, sceneBundle, cachingAtOnce;
    LogType logType;
    const char* log;
};
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.name;
}
class SubGamePathTest : public SubGameTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SubGamePathTest, FollowsTheSwitches) {
    const PathCase& c = GetParam();
    const fs::path source = root.Path() / "source", output = root.Path() / "out",
                   package = root.Path() / "package";
    WriteSmallLobby(source);
    WriteTextFile(source / "pack.json", "{}");
    WriteSmallSubGame(source);
    ASSERT_EQ(Pack(source, output, package), "");
    if (c.withoutTemplate) fs::remove(package / "105_game_prefab");
    content.SetFolder(output);
    WriteTextFile(cacheDir() / "version_info", ReadFileText(output / "version_info"));
    struct Restore {
        std::string previous = Application::PackagePath();
        ~Restore() { Application::SetPackagePath(previous); }
    } restore;
    Application::SetPackagePath(package.string());
    DataCenter::GetIns()->UseHotfixFromIDE = c.hotUpdate;
    SetField(*ILRTSetup::Ins(), "ILRTSetup", "_useLocalDLL", Value(c.localCode));

    bool loadedInCallback = false;
    manager->LoadChildGame(105, "105_game", [&](int kid) {
        ++calls[kid];
        loadedInCallback = ILRTSetup::Ins()->IsLoaded(kid);
    });
    ASSERT_TRUE(StepUntil([&] { return calls[105] > 0; }));
    Step(2);
    EXPECT_EQ(calls[105], 1);
    EXPECT_TRUE(loadedInCallback);
    EXPECT_EQ(CodeVersion(105).ToString(), "1");
    EXPECT_EQ(Failure(105), "");
    EXPECT_EQ(content.Stats().Order().size(), c.downloads ? 4u : 0u);
    EXPECT_FALSE(Logged(c.logType, c.log).empty());
    EXPECT_EQ(SubGameLoader::SubGamePrefabIsLoaded(105), c.templateBundle);
    EXPECT_EQ(Bundle::FindWithScene("Game105") != nullptr, c.sceneBundle);
    std::optional<bool> cached;
    manager->SubGameIsCaching(105, [&](bool answer) { cached = answer; });
    if (c.cachingAtOnce) {
        EXPECT_TRUE(cached.has_value());
    }
    ASSERT_TRUE(StepUntil([&] { return cached.has_value(); }));
    EXPECT_EQ(cached, std::optional<bool>(true));
}

INSTANTIATE_TEST_SUITE_P(SubGame, SubGamePathTest,
                         ::testing::Values(PathCase{"Download", true, false, false, true, true, true, false,
                                                    LogType::Log, "开始加载三剑客 KID: 105"},
                                           PathCase{"LocalCode", true, true, false, false, false, false, true,
                                                    LogType::Log, "ILRTSetup.Ins.useLocalDLL: True"},
                                           PathCase{"HotUpdateOff", false, false, false, false, true, true,
                                                    true, LogType::Log, "AppHotfixIsOffUse"},
                                           PathCase{"HotUpdateOffWithoutTemplate", false, false, true, false,
                                                    false, true, true, LogType::Warning,
                                                    "AppHotfixIsOffUse - www.error = "}),
                         [](const auto& info) { return std::string(info.param.name); });

// The name lookups skip scene entries whose name does not begin with a key; the caching
// question answers false without a scene entry for the key, and asks the bundle cache for one.
TEST_F(SubGameTest, NameLookupsAndTheCachingQuestion) {
    EXPECT_EQ(manager->HoldSubGameNameForKID(12), "") << "the manifest is not parsed";
    AddLine("abc_x,11,10,1,1");
    AddLine("12x_y,11,10,1,1");
    AddLine("-12_z,11,10,1,1");
    AddLine("12,11,20,1,1");
    AddLine("12_game,11,10,3,1");
    AddLine("12_other,11,10,3,1");
    AddLine("40,11,10,1,1");
    PublishAndCache();
    CacheBundle("12_game", 3, BundleBytes("12_game"));
    struct Case {
        int kid;
        const char* name;
        bool cached;
    } cases[] = {{12, "12_game", true}, {40, "40", false}, {13, "", false}, {-12, "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kid);
        std::optional<Value> name;
        std::optional<bool> cached;
        manager->HoldSubGameNameForKID(c.kid, [&](Value value) { name = value; });
        manager->SubGameIsCaching(c.kid, [&](bool answer) { cached = answer; });
        ASSERT_TRUE(StepUntil([&] { return name && cached; }));
        EXPECT_EQ(name->IsNil() ? std::string() : name->AsString(), c.name);
        EXPECT_EQ(name->IsNil(), std::string(c.name).empty());
        EXPECT_EQ(manager->HoldSubGameNameForKID(c.kid), c.name);
        EXPECT_EQ(*cached, c.cached);
    }
    EXPECT_EQ(Logged(LogType::Log, "检测到12_game的缓存, version: 3").size(), 1u);
    EXPECT_EQ(Logged(LogType::Log, "没有检测到40的缓存, version: 1").size(), 1u);
}

TEST(SubGameKeyTest, IsTheNumberBeforeTheFirstUnderscore) {
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"105_game_code", 105},
        {"12", 12},
        {"007_x", 7},
        {"2147483647_x", 2147483647},
        {"2147483648_x", std::nullopt},
        {"abc_x", std::nullopt},
        {"12x_y", std::nullopt},
        {"-1_x", std::nullopt},
        {"+1_x", std::nullopt},
        {"_x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(SubGameLoader::KeyOf(name), key) << name;
}

// A file found in the cache at the manifest's version is not downloaded: code by its setting
// (and its unpacked file), which finishes once the code is loaded; the template bundle by its
// setting and the bundle cache, registered under the key; a panel bundle by the bundle cache,
// with "Loaded Scene ab.name: ". A file name without a key cannot be loaded at all.
TEST_F(SubGameTest, SingleLoadersTakeWhatIsCached) {
    struct Case {
        const char* name;
        int type;
        std::function<void()> cache;
        std::function<void(SubGameLoader&)> check;
    } cases[] = {
        {"105_game_code", 20,
         [this] {
             SettingKeys::SubGameCodeCache("105_game_code").Set(3);
             WriteTextFile(cacheDir() / "105_game_code.dll",
                           LuaCode("local M = class(\"Sub105.Main\")\nM.version = 3"));
         },
         [this](SubGameLoader&) { EXPECT_EQ(CodeVersion(105).ToString(), "3"); }},
        {"105_game_prefab", 40,
         [] {
             SettingKeys::SubGamePrefabCache("105_game_prefab").Set(3);
             CacheBundle("105_game_prefab", 3, BundleBytes("105_game_prefab", {}, {{"Tip", "t"}}));
         },
         [](SubGameLoader&) { EXPECT_NE(SubGameLoader::GetSubGamePrefab(105, "Tip"), nullptr); }},
        {"105_game_panel", 30, [] { CacheBundle("105_game_panel", 3, BundleBytes("105_game_panel")); },
         [this](SubGameLoader&) {
             EXPECT_EQ(Logged(LogType::Warning, "Loaded Scene ab.name: 105_game_panel").size(), 1u);
         }},
        {"game_panel", 30, [] {},
         [](SubGameLoader& loader) {
             EXPECT_EQ(loader.Failure(), "the part before the first \"_\" is no sub-game key");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.cache();
        const auto loader = SubGameLoader::Create(
            manager, BaseUrl(), std::make_shared<FileMD5Obj>(c.name, "ab", c.type, 3, 10, ""));
        ASSERT_TRUE(StepUntil([&] { return loader->isFinish() || !loader->IsRunning(); }));
        EXPECT_EQ(loader->isFinish(), loader->Failure().empty());
        EXPECT_EQ(loader->kid(), loader->isFinish() ? 105 : 0);
        if (loader->isFinish()) {
            EXPECT_EQ(loader->progress(), 1.0f);
            EXPECT_EQ(Logged(LogType::Log, std::string(c.name) + "已有缓存...").size(), 1u);
        }
        c.check(*loader);
    }
    EXPECT_TRUE(content.Stats().Order().empty());
}

// Without a panel and a template entry, two loaders are made and each counts half.
TEST_F(SubGameTest, MissingCompanionsAreSkipped) {
    ServeSubGame(105, {"", "_code"});
    PublishAndCache();
    content.Faults().Delay(Stored("105_game_code"), 500ms);
    Open(105);
    ASSERT_TRUE(StepUntil([&] { return Progress(105) == 0.5f; }));
    ASSERT_TRUE(StepUntil([&] { return calls[105] > 0; }));
    EXPECT_EQ(Logged(LogType::Log, "创建").size(), 2u);
    EXPECT_EQ(Progress(105), 1.0f);
    EXPECT_EQ(CodeVersion(105).ToString(), "1");
    EXPECT_FALSE(SubGameLoader::SubGamePrefabIsLoaded(105));
}

// A request for a scene name the manifest lacks ends at once with the warning.
TEST_F(SubGameTest, UnknownSceneNameEndsAtOnce) {
    PublishAndCache();
    ASSERT_TRUE(OpenToEnd(7));
    EXPECT_EQ(Logged(LogType::Warning, "version_info没有KindID: 7的资源信息, 加载流程被中断...").size(), 1u);
    EXPECT_EQ(Progress(7), -1.0f);
}

// Failed and cut downloads are retried after the growing delay, each failure logged with the
// two warnings, until every package is stored of its manifest MD5 and the sub-game opens; the
// hot-update panel is not told. A package that keeps arriving with another MD5 than its line
// (content published anew) ends the sub-game's load with the reason after 3 downloads. A cut
// package asks for the rest only.
TEST_F(SubGameTest, DownloadFaults) {
    struct Case {
        const char* name;
        int fail, cut, corrupt;
        bool opens;
        int codeRequests, panelRequests;
    } cases[] = {
        {"three server errors and a cut", 3, 1, 0, true, 4, 2},
        {"damaged every time", 0, 0, 100, false, 3, 1},
    };
    ServeSubGame(105);
    PublishAndCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // What the previous case stored goes; the settings stay (they no longer match).
        fs::remove_all(cacheDir() / "bundle-cache");
        for (const auto& entry : fs::directory_iterator(cacheDir())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with("_xor_varek") || name.ends_with(".dll")) fs::remove(entry.path());
        }
        content.Faults().Clear();
        content.Faults().FailNext(Stored("105_game_code"), c.fail);
        content.Faults().CorruptNext(Stored("105_game_code"), c.corrupt);
        if (c.cut) content.Faults().CutNext(Stored("105_game_panel"), 100, c.cut);

        ASSERT_TRUE(OpenToEnd(105));
        EXPECT_EQ(Requests(Stored("105_game_code")), c.codeRequests);
        EXPECT_EQ(Requests(Stored("105_game_panel")), c.panelRequests);
        if (c.cut) {
            // The cut package continues from the bytes it kept, as the main update's files do.
            std::vector<std::string> panel;
            for (const auto& request : content.Stats().Requests())
                if (request.name == Stored("105_game_panel"))
                    panel.push_back(request.range + " " + std::to_string(request.status));
            EXPECT_EQ(panel, (std::vector<std::string>{" 200", "bytes=100- 206"}));
        }
        const std::string codeUrl = BaseUrl() + Stored("105_game_code");
        const auto failures =
            Logged(LogType::Warning,
                   "文件下载失败 url: " + codeUrl + ", 请检查文件配置和网络路径是否正确!! 相关Error: ");
        EXPECT_EQ(failures.size(), static_cast<size_t>(c.codeRequests - 1 + (c.opens ? 0 : 1)));
        EXPECT_EQ(Logged(LogType::Warning, "文件 [" + codeUrl + "] 进入重新加载流程").size(),
                  failures.size());
        const auto attempts = Logged(LogType::Log, "加载文件: " + codeUrl);
        for (size_t i = 0; i + 1 < attempts.size(); ++i) {
            const double wait = attempts[i + 1]->time - failures[i]->time;
            EXPECT_GE(wait, 2.0 * (1 << i) - 1e-9) << "wait " << i + 1;
            EXPECT_LE(wait, 2.0 * (1 << i) + 0.2 + 1e-9) << "wait " << i + 1;
        }
        EXPECT_TRUE(std::none_of(popWin.begin(), popWin.end(),
                                 [](const auto& m) { return m.first == HotFixVarekILRT::HotfixRetry; }));
        if (c.opens) {
            EXPECT_EQ(
                Logged(LogType::Warning, "update: 105_game_code failed 3 times, next try in 8.0 s").size(),
                1u);
            ExpectOpen(105);
            ExpectVerifiedStore(105);
        } else {
            EXPECT_THAT(Failure(105), ::testing::HasSubstr("3 downloads did not match version_info"));
            EXPECT_FALSE(InCache(Stored("105_game_code")));
            EXPECT_LT(Progress(105), 1.0f);
        }
    }
}

// A package that cannot be stored ends its own sub-game's load with a reason, its callback
// still called; the sub-game loading beside it opens. Once the cause is gone, a new request opens it.
TEST_F(SubGameTest, AStorageFailureEndsOnlyThatSubGame) {
    ServeSubGame(105);
    ServeSubGame(106);
    PublishAndCache();
    fs::create_directory(cacheDir() / Stored("106_game_prefab"));
    Open(105);
    Open(106);
    ASSERT_TRUE(StepUntil([&] { return calls[105] > 0 && calls[106] > 0; }));
    ExpectOpen(105);
    EXPECT_EQ(Failure(106), "cannot store 106_game_prefab_xor_varek");
    EXPECT_LT(Progress(106), 1.0f);
    EXPECT_FALSE(SubGameLoader::SubGamePrefabIsLoaded(106));
    EXPECT_EQ(Logged(LogType::Error, "sub-game KID 106 did not load: cannot store 106_game_prefab_xor_varek")
                  .size(),
              1u);
    EXPECT_EQ(Requests(Stored("106_game_prefab")), 1) << "not retried";

    fs::remove(cacheDir() / Stored("106_game_prefab"));
    ASSERT_TRUE(OpenToEnd(106));
    ExpectOpen(106);
    EXPECT_EQ(Progress(106), 1.0f);
}

// Two sub-games loading at once each have their own progress, and both open.
TEST_F(SubGameTest, TwoAtOnceReportTheirOwnProgress) {
    ServeSubGame(105);
    ServeSubGame(106);
    PublishAndCache();
    content.Faults().Delay(Stored("106_game_code"), 800ms);
    Open(105);
    Open(106);
    bool apart = false;
    ASSERT_TRUE(StepUntil([&] {
        apart = apart || (Progress(105) == 1.0f && Progress(106) >= 0.0f && Progress(106) < 1.0f);
        return calls[105] > 0 && calls[106] > 0;
    }));
    EXPECT_TRUE(apart);
    ExpectOpen(105);
    ExpectOpen(106);
    EXPECT_EQ(Progress(106), 1.0f);
}

// A main update run stops every routine of the manager, a sub-game download among them: the
// key keeps its fraction, nothing is left half stored, and the stopped load does not look busy:
// the next request starts again and takes what is in place. While a download runs, a second
// request waits for it without a callback; once opened, a request is answered at once.
TEST_F(SubGameTest, StoppedByAMainUpdateRunALaterRequestResumes) {
    ServeSubGame(105);
    PublishAndCache();
    content.Faults().Delay(Stored("105_game_code"), 60000ms);
    Open(105);
    ASSERT_TRUE(StepUntil([&] { return Progress(105) == 0.75f && Requests(Stored("105_game_code")) == 1; }));
    Open(105);
    ASSERT_TRUE(
        StepUntil([&] { return !Logged(LogType::Log, "...正在加载三剑客 请稍候... KID: 105").empty(); }));

    manager->ShowHotFixDataPanel(0, 0);
    Step(5);
    EXPECT_EQ(Progress(105), 0.75f);
    EXPECT_EQ(Failure(105), "");
    EXPECT_EQ(calls[105], 0);
    for (const auto& entry : fs::recursive_directory_iterator(cacheDir()))
        EXPECT_FALSE(DataFolderNames::IsTemporaryName(entry.path().filename().string())) << entry.path();
    EXPECT_FALSE(InCache(Stored("105_game_code")));

    content.Faults().Clear();
    ASSERT_TRUE(OpenToEnd(105));
    EXPECT_EQ(calls[105], 1);
    EXPECT_EQ(Logged(LogType::Log, "开始加载三剑客 KID: 105").size(), 2u);
    EXPECT_EQ(Progress(105), 1.0f);
    ExpectOpen(105);
    ExpectVerifiedStore(105);
    EXPECT_EQ(Requests(Stored("105_game_code")), 2);
    for (const char* part : {"", "_panel", "_prefab"})
        EXPECT_EQ(Requests(Stored(Scene(105) + part)), 1) << part;

    ASSERT_TRUE(OpenToEnd(105));
    EXPECT_EQ(Logged(LogType::Log, "...已经加载三剑客 KID: 105").size(), 1u);
    EXPECT_EQ(Requests(Stored("105_game_code")), 2);
}

// A template bundle for a key that holds one already: the sub-game still opens, and the
// registered bundle stays in use.
TEST_F(SubGameTest, TheRegisteredTemplateBundleStays) {
    ServeSubGame(105);
    PublishAndCache();
    const fs::path other = root.Path() / "other.zip";
    WriteTextFile(other, BundleBytes("other_prefab", {}, {{"Tip", "registered"}}));
    Bundle* registered = Bundle::Open(other.string(), 1);
    ASSERT_NE(registered, nullptr);
    SubGameLoader::SetSubGamePrefab(105, registered);
    EXPECT_THROW(SubGameLoader::SetSubGamePrefab(105, registered), ArgumentError);

    ASSERT_TRUE(OpenToEnd(105));
    EXPECT_EQ(Failure(105), "");
    EXPECT_TRUE(registered->IsOpen());
    const auto* tip = dynamic_cast<TextAsset*>(SubGameLoader::GetSubGamePrefab(105, "Tip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text, "registered");
    EXPECT_EQ(Progress(105), 1.0f);
}

// The lobby code reaches the sub-game members by their names; a scene name that is no plain
// file name is refused before anything is touched.
TEST_F(SubGameTest, ScriptsReachTheMembers) {
    ServeSubGame(105);
    PublishAndCache();
    WriteTextFile(cacheDir() / "HotFixProject.dll", LuaCode("local S = class(\"Test.SubGames\")"));
    bool lobby = false;
    ILRTSetup::Ins()->LoadDll(-1, "HotFixProject", [&](int) { lobby = true; });
    ASSERT_TRUE(StepUntil([&] { return lobby; }));
    ASSERT_EQ(LoadChildObj::identicalAppd()->LoadChunk("Test/Run.lua", R"(
        local S, m = Test.SubGames, HotFixVarekILRT.Ins
        S.before = m:HoldSubGameLoadingProgress(105)
        S.refused = not pcall(function() m:LoadChildGame(1, "../x") end)
        m:LoadChildGame(105, "105_game", function(k)
            S.done = k
            S.name = m:HoldSubGameNameForKID(105)
            S.prefab = SubGameLoader.SubGamePrefabIsLoaded(k)
            S.tip = SubGameLoader.GetSubGamePrefab(k, "Tip") ~= nil
            S.failure = m:HoldSubGameLoadingFailure(k)
            S.after = m:HoldSubGameLoadingProgress(k)
        end)
    )"),
              "");
    const auto field = [](const char* name) {
        return ILRTSetup::Ins()->GetFieldValue(-1, "Test", "SubGames", name, {});
    };
    ASSERT_TRUE(StepUntil([&] { return field("done").ToInt() == 105; }));
    EXPECT_EQ(field("before").ToFloat(), -1.0);
    EXPECT_EQ(field("after").ToFloat(), 1.0);
    for (const char* name : {"refused", "prefab", "tip"})
        EXPECT_TRUE(field(name).IsBool() && field(name).AsBool()) << name;
    EXPECT_EQ(field("name").ToString(), "105_game");
    EXPECT_EQ(field("failure").ToString(), "");
    EXPECT_EQ(Progress(1), -1.0f);
}

}  // namespace
}  // namespace cs::test
