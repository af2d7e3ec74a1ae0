// The sub-game operations of the hot-update manager: finding a sub-game's
// packages in the manifest, asking whether they are cached, loading them with
// one SubGameLoader per package while publishing a progress fraction per key,
// and the packaged path without hot update (docs/hotfix.md "Sub-games").
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "engine/Application.h"
#include "engine/Bundle.h"
#include "engine/BundleCache.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/ScriptPaths.h"
#include "hotfix/FileType.h"
#include "hotfix/HotFixVarekILRT.h"
#include "hotfix/StoredContent.h"
#include "resources/SubGameLoader.h"
#include "schedule/DoOnMainThread.h"
#include "session/DataCenter.h"

namespace cs {

namespace {

constexpr double kPollPause = 0.1;
const float kBelowOne = std::nextafter(1.0f, 0.0f);

std::string BoolText(bool value) {
    return value ? "True" : "False";
}

bool IsSceneEntry(const FileMD5Obj& fo) {
    return fo.type == static_cast<int32_t>(FileType::SubGame_Scene_Res);
}

// Marks a sub-game's load as running for as long as its download routine's frame lives: a
// routine stopped by a main update run leaves no load that looks busy.
struct LoadMark {
    explicit LoadMark(std::shared_ptr<void> owner, bool& flag) : _owner(std::move(owner)), _flag(flag) {
        _flag = true;
    }
    ~LoadMark() { _flag = false; }
    LoadMark(const LoadMark&) = delete;
    LoadMark& operator=(const LoadMark&) = delete;
    std::shared_ptr<void> _owner;  // keeps the flag's state alive
    bool& _flag;
};

}  // namespace

void HotFixVarekILRT::DeferredLog(int level, std::string text) {
    DoOnMainThread::Add(
        [](const Value& line) {
            const std::string message = line.At(1).ToString();
            switch (line.At(0).AsInt()) {
                case 0:
                    Log::Info(message);
                    break;
                case 1:
                    Log::Warning(message);
                    break;
                case 2:
                    Log::Error(message);
                    break;
                default:
                    break;
            }
        },
        Value::MakeList({Value(level), Value(std::move(text))}));
}

const std::shared_ptr<HotFixVarekILRT::SubGameLoad>& HotFixVarekILRT::SubGameLoadOf(int kid) {
    std::shared_ptr<SubGameLoad>& load = _subGameLoads[kid];
    if (!load) load = std::make_shared<SubGameLoad>();
    return load;
}

float HotFixVarekILRT::HoldSubGameLoadingProgress(int kid) const {
    const auto it = _subGameLoadingStatus.find(kid);
    return it == _subGameLoadingStatus.end() ? -1.0f : it->second;
}

std::string HotFixVarekILRT::HoldSubGameLoadingFailure(int kid) const {
    const auto it = _subGameLoads.find(kid);
    return it == _subGameLoads.end() ? std::string() : it->second->failure;
}

std::string HotFixVarekILRT::HoldSubGameNameForKID(int value) const {
    // Scene entries whose name does not begin with a key are no sub-game's: skipped.
    for (const auto& entry : _verInfoDic)
        if (IsSceneEntry(*entry) && SubGameLoader::KeyOf(entry->fileName) == value) return entry->fileName;
    return {};
}

void HotFixVarekILRT::HoldSubGameNameForKID(int value, std::function<void(Value)> callback) {
    StartRoutine(SubGameName(value, std::move(callback)));
}

Routine HotFixVarekILRT::SubGameName(int value, std::function<void(Value)> callback) {
    co_await ParseVersionInfo();
    const std::string name = HoldSubGameNameForKID(value);
    if (callback) callback(name.empty() ? Value() : Value(name));
}

void HotFixVarekILRT::SubGameIsCaching(int kid, std::function<void(bool)> callback) {
    if (!UseLocalDLL() && DataCenter::GetIns()->UseHotfixFromIDE) {
        StartRoutine(SubGameCachingAnswer(kid, std::move(callback)));
        return;
    }
    // The content comes from the application package: always there.
    StartRoutine(ParseVersionInfo());
    if (callback) callback(true);
}

Routine HotFixVarekILRT::SubGameCachingAnswer(int kid, std::function<void(bool)> callback) {
    bool cached = false;
    co_await SubGameCached(kid, &cached);
    if (callback) callback(cached);
}

Routine HotFixVarekILRT::SubGameCached(int kid, bool* cached) {
    *cached = false;
    co_await ParseVersionInfo();
    std::shared_ptr<FileMD5Obj> scene;
    for (const auto& entry : _verInfoDic) {
        if (IsSceneEntry(*entry) && SubGameLoader::KeyOf(entry->fileName) == kid) {
            scene = entry;
            break;
        }
    }
    if (!scene) {
        Log::Warning(fmt::format("version_info has no scene bundle (kind 10) for KID: {}", kid));
        co_return;
    }
    *cached =
        Cache().IsCached(StoredContent::CacheUrl(scene->fileName), static_cast<uint32_t>(scene->version));
    Log::Info(fmt::format("{}{}的缓存, version: {}", *cached ? "检测到" : "没有检测到", scene->fileName,
                          scene->version));
}

void HotFixVarekILRT::LoadChildGame(int kID, const std::string& fileName,
                                    std::function<void(int)> callBackFunc) {
    // The name joins the package folder and names cache files: it must be a plain name.
    if (!Bundle::IsPlainName(fileName)) {
        SubGameLoadOf(kID)->failure = fmt::format("refused file name {:?}", fileName);
        Log::Warning("LoadChildGame: " + SubGameLoadOf(kID)->failure);
        if (callBackFunc) callBackFunc(kID);
        return;
    }
    if (DataCenter::GetIns()->UseHotfixFromIDE) {
        StartRoutine(SubGameRequest(kID, fileName, std::move(callBackFunc)));
    } else {
        StartRoutine(SubGamePackaged(kID, fileName, std::move(callBackFunc)));
    }
}

Routine HotFixVarekILRT::SubGameRequest(int kID, std::string sceneName,
                                        std::function<void(int)> callBackFunc) {
    co_await ParseVersionInfo();
    if (!FindVerInfo(sceneName)) {
        Log::Warning(fmt::format("version_info没有KindID: {}的资源信息, 加载流程被中断...", kID));
        if (callBackFunc) callBackFunc(kID);
        co_return;
    }
    Log::Warning("找到" + sceneName + "相关配置信息, 继续执行加载流程...");
    Log::Info("DataCenter.GetIns.UseHotfixFromIDE: " + BoolText(DataCenter::GetIns()->UseHotfixFromIDE));
    Log::Info("ILRTSetup.Ins.useLocalDLL: " + BoolText(UseLocalDLL()));
    // With the script host on local code the code comes from the application package.
    if (UseLocalDLL()) {
        co_await SubGameLocalCode(kID, sceneName, std::move(callBackFunc));
        co_return;
    }

    std::shared_ptr<SubGameLoad> load = SubGameLoadOf(kID);
    if (_subGameLoadingStatus.contains(kID)) {
        if (load->running) {
            // The download under way calls its own callback.
            Log::Info(fmt::format("...正在加载三剑客 请稍候... KID: {}", kID));
            co_return;
        }
        if (load->complete) {
            bool cached = false;
            co_await SubGameCached(kID, &cached);
            // Asked again while the answer was awaited: that request goes on.
            load = SubGameLoadOf(kID);
            if (load->running) {
                Log::Info(fmt::format("...正在加载三剑客 请稍候... KID: {}", kID));
                co_return;
            }
            // Its bundles closed since (SubGameLoader::UnloadSubGame): the loaders open them again.
            if (cached && SubGameLoader::OpenedBundle(sceneName)) {
                Log::Info(fmt::format("...已经加载三剑客 KID: {}", kID));
                if (callBackFunc) callBackFunc(kID);
                co_return;
            }
        }
        // A download that was stopped (a main update run stops the manager's routines), that
        // failed, whose scene bundle left the cache or was closed since, starts again; its loaders take
        // what is in place already.
    }
    Log::Info(fmt::format("开始加载三剑客 KID: {}", kID));
    _subGameLoadingStatus[kID] = 0.0f;
    std::vector<std::shared_ptr<FileMD5Obj>> list;
    for (const char* part : {"", "_panel", "_code", "_prefab"})
        if (auto entry = FindVerInfo(sceneName + part)) list.push_back(std::move(entry));
    StartRoutine(SubGameDownload(kID, std::move(list), std::move(callBackFunc), load));
}

Routine HotFixVarekILRT::SubGameDownload(int kID, std::vector<std::shared_ptr<FileMD5Obj>> list,
                                         std::function<void(int)> callBackFunc,
                                         std::shared_ptr<SubGameLoad> load) {
    const LoadMark running(load, load->running);
    load->complete = false;
    load->failure.clear();
    if (list.empty()) {
        Log::Warning("子游戏文件加载数量: 0 加载流程被中断...");
        if (callBackFunc) callBackFunc(kID);
        co_return;
    }
    DeferredLog(0, "+++++++++++++++ 开始加载子游戏资源");
    const auto maximum = static_cast<float>(list.size());
    if (_runtimeUrlHead.empty()) InitUrl();
    std::vector<std::shared_ptr<SubGameLoader>> loaders;
    for (const auto& fo : list) {
        Log::Info("创建" + fo->fileName + "加载器...");
        loaders.push_back(SubGameLoader::Create(this, _runtimeUrlHead, fo));
    }
    co_await NextFrame();
    for (;;) {
        float sum = 0.0f;
        bool finished = true;
        std::string failure;
        for (const auto& loader : loaders) {
            sum += loader->progress();
            finished = finished && loader->isFinish();
            if (failure.empty() && !loader->Failure().empty()) failure = loader->Failure();
            // (A loader's routine ends only finished or failed, unless someone stops it alone.)
            if (failure.empty() && !loader->isFinish() && !loader->IsRunning())
                failure = "a loader was stopped before it finished";
        }
        // 1 means every package is in place: until then the fraction stays below it.
        _subGameLoadingStatus[kID] = finished ? 1.0f : std::min(sum / maximum, kBelowOne);
        if (!failure.empty()) {
            // The sub-game's other packages stop with it; other sub-games go on. The key keeps
            // its fraction, and a later request starts again.
            for (const auto& loader : loaders) loader->Stop();
            load->failure = failure;
            Log::Error(fmt::format("sub-game KID {} did not load: {}", kID, failure));
            if (callBackFunc) callBackFunc(kID);
            co_return;
        }
        if (finished) break;
        co_await Seconds(kPollPause);
    }
    Log::Warning("YYYYYYYYYYYYYYYYYY 所有资源都加载完成...");
    _subGameLoadingStatus[kID] = 1.0f;
    load->complete = true;
    if (callBackFunc) callBackFunc(kID);
}

Routine HotFixVarekILRT::SubGameLocalCode(int kID, std::string sceneName,
                                          std::function<void(int)> callBackFunc) {
    const std::shared_ptr<SubGameLoad> load = SubGameLoadOf(kID);
    load->failure.clear();
    // Called back once the code is loaded (or did not load), so the callback may use it.
    std::string error;
    co_await SubGameLoader::LoadCode(kID, sceneName + "_code", &error);
    load->failure = error;
    if (!error.empty()) Log::Error(fmt::format("sub-game KID {} did not load: {}", kID, error));
    if (callBackFunc) callBackFunc(kID);
}

Routine HotFixVarekILRT::SubGamePackaged(int kID, std::string fileName,
                                         std::function<void(int)> callBackFunc) {
    Log::Info("AppHotfixIsOffUse");
    std::string error;
    if (!SubGameLoader::SubGamePrefabIsLoaded(kID)) {
        const std::string path = Application::PackagePath() + "/" + fileName + "_prefab";
        Log::Warning("AppHotfixIsOffUse - path = " + path);
        if (Bundle* bundle = SubGameLoader::OpenPackaged(fileName + "_prefab", &error)) {
            SubGameLoader::SetSubGamePrefab(kID, bundle);
        } else {
            Log::Warning("AppHotfixIsOffUse - www.error = " + error);
        }
    }
    // The package holds the scene and panel bundles too (cardsalon-pack --package): they are
    // opened so that the sub-game's scenes load by name, as after a download.
    for (const std::string& name : {fileName, fileName + "_panel"}) {
        std::error_code ec;
        const std::string path = Application::PackagePath() + "/" + name;
        if (SubGameLoader::OpenedBundle(name) || !std::filesystem::is_regular_file(path, ec)) continue;
        Log::Warning("AppHotfixIsOffUse - path = " + path);
        if (!SubGameLoader::OpenPackaged(name, &error))
            Log::Warning("AppHotfixIsOffUse - www.error = " + error);
    }
    co_await SubGameLocalCode(kID, fileName, std::move(callBackFunc));
}

void HotFixVarekILRT::ReflectSubGames(TypeBuilder<HotFixVarekILRT>& t) {
    // The scene name joins the package folder and names the code file (ScriptPaths).
    const auto checked = [](HotFixVarekILRT& m, int kID, std::string fileName,
                            std::function<void(int)> callBackFunc) {
        ScriptPaths::CheckName(fileName + "_prefab");
        ScriptPaths::CheckName(fileName + "_code.dll");
        m.LoadChildGame(kID, fileName, std::move(callBackFunc));
    };
    t.Method("LoadChildGame", checked)
        .Doc(
            "Loads the sub-game `scene` (its scene bundle's name) with its packages and code; done(kid) once "
            "its code is loaded or its load failed",
            {"kid", "scene", "done"});
    t.Method("LoadChildGame", [checked](HotFixVarekILRT& m, int kID, std::string fileName) {
        checked(m, kID, std::move(fileName), {});
    });
    t.Method("HoldSubGameNameForKID",
             [](HotFixVarekILRT& m, int value) { return m.HoldSubGameNameForKID(value); })
        .Doc(
            "The scene name of the key in the parsed manifest, or \"\"; with `done`, parses the manifest "
            "first and calls done(name) (nil without one)",
            {"kid"});
    t.Method("HoldSubGameNameForKID", [](HotFixVarekILRT& m, int value, std::function<void(Value)> callback) {
        m.HoldSubGameNameForKID(value, std::move(callback));
    });
    t.Method("SubGameIsCaching", &HotFixVarekILRT::SubGameIsCaching)
        .Doc("done(true or false): whether the sub-game's scene bundle is cached", {"kid", "done"});
    t.Method("HoldSubGameLoadingProgress", &HotFixVarekILRT::HoldSubGameLoadingProgress)
        .Doc("-1 never requested, 0 to 1 while loading, 1 once all is in place", {"kid"});
    t.Method("HoldSubGameLoadingFailure", &HotFixVarekILRT::HoldSubGameLoadingFailure)
        .Doc("Why the key's last load failed, for the player; \"\" otherwise", {"kid"});
}

}  // namespace cs
