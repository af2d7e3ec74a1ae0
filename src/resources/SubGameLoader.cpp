#include "resources/SubGameLoader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include "engine/Application.h"
#include "engine/Bundle.h"
#include "engine/BundleCache.h"
#include "engine/BundleRequest.h"
#include "engine/DataFolderNames.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/ScriptPaths.h"
#include "hotfix/FileMD5Obj.h"
#include "hotfix/FilePath.h"
#include "hotfix/FileType.h"
#include "hotfix/HotFixVarekILRT.h"
#include "hotfix/RetryDelay.h"
#include "hotfix/StoredContent.h"
#include "hotfix/VarekFile.h"
#include "resources/CodeParser.h"
#include "scripthost/ILRTSetup.h"
#include "session/SettingKeys.h"

namespace cs {

namespace {

constexpr double kPollPause = 0.1;
constexpr const char* kSuffix = HotFixVarekILRT::fileSuffix;

struct LoaderState {
    std::map<int, Handle<Bundle>> _subGamePrefabs;
    // Every bundle a sub-game load opened, by file name: a bundle of one name opens once.
    std::map<std::string, Handle<Bundle>, std::less<>> _opened;
};

LoaderState& State() {
    static LoaderState state;
    return state;
}

Bundle* OpenOnly(const Handle<Bundle>& handle) {
    Bundle* bundle = handle.Get();
    return bundle && bundle->IsOpen() ? bundle : nullptr;
}

Bundle* TemplateBundle(int kid) {
    const auto& prefabs = State()._subGamePrefabs;
    const auto it = prefabs.find(kid);
    return it == prefabs.end() ? nullptr : OpenOnly(it->second);
}

void Remember(const std::string& fileName, Bundle* bundle) {
    State()._opened[fileName] = Handle<Bundle>(bundle);
}

bool Is(int32_t type, FileType kind) {
    return type == static_cast<int32_t>(kind);
}

// A name from the manifest (or a script's entry) names files in the data folder: it must be a
// plain name, and neither it, its stored form nor its transient copy may be one of the
// client's own files.
bool IsUsableName(const std::string& name) {
    return Bundle::IsPlainName(name) && !DataFolderNames::IsReserved(name) &&
           !DataFolderNames::IsReserved(name + kSuffix);
}

void LogLoaded(const std::string& fileName, const Bundle& bundle) {
    Log::Warning("Loaded Scene ab.name: " + bundle.GetName());
    if (bundle.IsSceneBundle()) Log::Info(fileName + "资源解析成功");
}

// Marks a routine as running for as long as its frame lives: a stopped routine's frame is
// destroyed at once, so the mark never outlives the work.
struct RunningMark {
    explicit RunningMark(bool& flag) : _flag(flag) { _flag = true; }
    ~RunningMark() { _flag = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
    bool& _flag;
};

}  // namespace

std::shared_ptr<SubGameLoader> SubGameLoader::Create(HotFixVarekILRT* manager, std::string urlHead,
                                                     std::shared_ptr<FileMD5Obj> fmo) {
    if (!manager) throw ArgumentError("SubGameLoader: no hot-update manager");
    if (!fmo) throw ArgumentError("SubGameLoader: no manifest entry");
    auto loader = std::make_shared<SubGameLoader>();
    if (const auto key = KeyOf(fmo->fileName)) {
        loader->_kid = *key;
        loader->_hasKid = true;
    }
    loader->_manager = Handle<HotFixVarekILRT>(manager);
    loader->_routine = manager->StartRoutine(loader->LoadFile(manager, fmo, std::move(urlHead)));
    return loader;
}

void SubGameLoader::Stop() {
    if (HotFixVarekILRT* manager = _manager.Get()) manager->StopRoutine(_routine);
}

std::optional<int32_t> SubGameLoader::KeyOf(std::string_view fileName) {
    // Digits only: a sign would let a file name claim the lobby's key -1.
    const std::string_view part = fileName.substr(0, fileName.find('_'));
    if (part.empty() || part.front() < '0' || part.front() > '9') return std::nullopt;
    int32_t key = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), key);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return key;
}

void SubGameLoader::Finish() {
    _isFinish = true;
    _progress = 1.0f;
}

void SubGameLoader::Fail(const std::string& fileName, std::string reason) {
    _failure = std::move(reason);
    _progress = 0.0f;
    Log::Warning(fmt::format("sub-game file {}: {}", fileName, _failure));
}

Routine SubGameLoader::LoadFile(HotFixVarekILRT* manager, std::shared_ptr<FileMD5Obj> fo,
                                std::string runtimeUrlHead) {
    // The frame keeps its loader alive, and marks it running while it lives.
    const std::shared_ptr<SubGameLoader> self = shared_from_this();
    const RunningMark running(_running);
    _isFinish = false;
    _failure.clear();
    _progress = 0.0f;
    const std::string name = fo->fileName;
    if (!_hasKid) {
        Fail(name, "the part before the first \"_\" is no sub-game key");
        co_return;
    }
    if (!IsUsableName(name)) {
        Fail(name, fmt::format("refused file name {:?}", name));
        co_return;
    }
    const int32_t type = fo->type;
    const auto version = static_cast<uint32_t>(fo->version);
    const BundleCache cache(Application::PersistentDataPath());
    const std::string localAddress = StoredContent::CacheUrl(name);
    const bool isCode = Is(type, FileType::SubGame_Scripts_Res);
    const bool isTemplate = Is(type, FileType::SubGame_Prefabs_Res);

    // ---- In the cache at the manifest's version ----
    if (isCode) {
        // The setting says which version was unpacked; the unpacked file must still be there.
        std::error_code ec;
        if (fo->version != 0 && SettingKeys::SubGameCodeCache(name).Get() == fo->version &&
            std::filesystem::is_regular_file(FilePath::Path() + name + ".dll", ec)) {
            Log::Info(name + "已有缓存...");
            std::string error;
            co_await LoadCode(_kid, name, &error);
            if (!error.empty()) {
                Fail(name, error);
            } else {
                Finish();
            }
            co_return;
        }
    } else if (isTemplate && TemplateBundle(_kid)) {
        // One template bundle per key: the registered one stays in use, nothing else is fetched.
        Log::Info(fmt::format("{}: KID {} has a template bundle already; it stays in use", name, _kid));
        Finish();
        co_return;
    } else if (Bundle* open = OpenedBundle(name)) {
        // Opened by an earlier load of this run (a bundle of one name opens once).
        if (open->GetVersion() != version)
            Log::Warning(fmt::format("{}: version {} stays open; version {} opens at the next start", name,
                                     open->GetVersion(), version));
        Log::Info(name + "已有缓存...");
        LogLoaded(name, *open);
        if (isTemplate) Register(name, *open);
        Finish();
        co_return;
    }
    const bool cached =
        !isCode &&
        (!isTemplate || (fo->version != 0 && SettingKeys::SubGamePrefabCache(name).Get() == fo->version)) &&
        cache.IsCached(localAddress, version);
    if (cached) {
        Log::Info(name + "已有缓存...");
        const std::shared_ptr<BundleRequest> open = cache.OpenAsync(localAddress, version);
        co_await WaitFor(open);
        if (Bundle* bundle = open->GetBundle()) {
            Remember(name, bundle);
            if (isTemplate) {
                Register(name, *bundle);
            } else {
                LogLoaded(name, *bundle);
            }
            Finish();
            co_return;
        }
        // Made again from the stored or a downloaded file below.
        Log::Warning("cached bundle " + name + " does not open: " + open->Error());
    }

    // ---- Stored, or downloaded into the cache ----
    Log::Info(name + "无缓存...");
    if (fo->fileMD5 == "0") {
        Log::Warning(name + ": listed with MD5 \"0\", never downloaded");
        Finish();
        co_return;
    }
    if (VarekFile::GetLocalFileMD5(name + kSuffix, false).md5 == fo->fileMD5) {
        // A download that a stopped load stored already, or a bundle cache cleared since.
        Log::Info(name + kSuffix + ": the stored copy is the manifest's; not downloaded again");
    } else {
        bool stored = false;
        co_await Download(manager, fo, runtimeUrlHead, &stored);
        if (!stored) co_return;
    }

    // ---- Handed over by kind ----
    const std::function<void(float)> noProgress;
    std::string error;
    if (isCode) {
        co_await StoredContent::WriteTransientCopy(name, true, noProgress, &error);
        if (!error.empty()) {
            Fail(name, error);
            co_return;
        }
        co_await Seconds(kPollPause);
        // Only the sub-game's own assemblies ("<key>_..."): never the lobby's or another game's.
        error = CodeParser::ParserCodeFile(name, name.substr(0, name.find('_') + 1));
        StoredContent::Remove(name);
        if (!error.empty()) {
            Fail(name, "invalid " + error);
            co_return;
        }
        // Finished once the code is loaded, so that the sub-game's callback may use it.
        co_await LoadCode(_kid, name, &error);
        if (!error.empty()) {
            Fail(name, error);
            co_return;
        }
        SettingKeys::SubGameCodeCache(name).Set(fo->version);
        Finish();
    } else if (isTemplate || Is(type, FileType::SubGame_Scene_Res) || Is(type, FileType::SubGame_Panel_Res) ||
               Is(type, FileType::SubGame_Battle_Record_Res)) {
        if (isTemplate) co_await Seconds(kPollPause);
        Bundle* bundle = nullptr;
        co_await StoredContent::OpenStored(name, version, noProgress, &bundle, &error);
        if (!bundle) {
            Fail(name, error);
            co_return;
        }
        Remember(name, bundle);
        if (isTemplate) {
            SettingKeys::SubGamePrefabCache(name).Set(fo->version);
            Register(name, *bundle);
        } else {
            if (bundle->IsSceneBundle()) Log::Info(name + "资源解析成功");
            co_await Seconds(kPollPause);
        }
        Finish();
    } else {
        // Any other kind is stored and has no further handling.
        Finish();
    }
}

Routine SubGameLoader::Download(HotFixVarekILRT* manager, std::shared_ptr<FileMD5Obj> fo,
                                std::string runtimeUrlHead, bool* stored) {
    *stored = false;
    const std::string name = fo->fileName;
    const std::string url = runtimeUrlHead + name + kSuffix;
    RetryDelay retry = manager->MakeRetryDelay();
    int mismatches = 0;
    for (bool again = false;; again = true) {
        // A failed download waits, growing with each failure, before the next attempt.
        if (again) co_await manager->RetryPause(&retry, name, false);
        Log::Info("加载文件: " + url);
        _progress = 0.0f;
        // Streamed into the cache and hashed on the way; stored (renamed into place) only when
        // whole and of the manifest's MD5.
        // A download cut before continues from the bytes it kept, as the main update's do.
        const std::shared_ptr<HttpRequest> request =
            HttpRequest::Download(url, FilePath::Path(), name + kSuffix, fo->fileMD5, 0,
                                  DownloadLine{fo->fileName, fo->fileMD5, fo->version, fo->size});
        if (request->ResumedFrom() > 0)
            Log::Info("【" + name + "】" + HotFixVarekILRT::ResumingText(request->ResumedFrom(), fo->size));
        const std::function<void()> follow = [this, running = request.get()] {
            _progress = running->Progress();
        };
        co_await StoredContent::WaitForDownload(request, kPollPause, follow);
        // A failed download brought nothing: its progress starts again with the next attempt.
        _progress = request->Error().empty() ? 1.0f : 0.0f;
        // A file that cannot be stored would be downloaded again for ever.
        if (request->IsStorageError()) {
            Log::Warning(request->Error());
            Fail(name, "cannot store " + name + kSuffix);
            co_return;
        }
        if (request->Error().empty()) {
            *stored = true;
            co_return;
        }
        const std::string& md5 = request->Md5();
        const bool mismatch = !md5.empty() && md5 != fo->fileMD5;
        if (mismatch)
            Log::Warning("【" + name + "】下载的文件MD5码不正确 md5: " + md5 +
                         " fmo.fileMD5: " + fo->fileMD5);
        Log::Warning("文件下载失败 url: " + url +
                     ", 请检查文件配置和网络路径是否正确!! 相关Error: " + request->Error());
        Log::Warning("文件 [" + url + "] 进入重新加载流程");
        // What keeps arriving with another MD5 was most likely published anew: the lobby
        // has to update (fetch the manifest) before the sub-game can load.
        if (mismatch && ++mismatches >= manager->Md5MismatchLimit()) {
            Fail(name, fmt::format("{} downloads did not match version_info; the content was published anew",
                                   mismatches));
            co_return;
        }
    }
}

void SubGameLoader::Register(const std::string& fileName, Bundle& bundle) {
    if (Bundle* registered = TemplateBundle(_kid); registered && registered != &bundle) {
        Log::Warning(
            fmt::format("{}: KID {} has a template bundle already; it stays in use", fileName, _kid));
        bundle.Unload(true);
        return;
    }
    if (!TemplateBundle(_kid)) SetSubGamePrefab(_kid, &bundle);
}

Routine SubGameLoader::LoadCode(int kid, std::string dllName, std::string* error) {
    error->clear();
    ILRTSetup* host = ILRTSetup::Ins();
    if (!host) {
        *error = "no script host to load " + dllName;
        co_return;
    }
    const Handle<ILRTSetup> setup(host);
    // Shared with the callback, which may come at once (the key is loaded), on later frames,
    // or after this routine was stopped.
    const auto called = std::make_shared<bool>(false);
    host->LoadDll(kid, dllName, [called](int) { *called = true; });
    co_await Until([&setup, &called, kid] {
        const ILRTSetup* now = setup.Get();
        return *called || !now || !now->LoadError(kid).empty();
    });
    const ILRTSetup* now = setup.Get();
    if (!now) {
        *error = "the script host went away while " + dllName + " loaded";
    } else if (const std::string why = now->LoadError(kid); !why.empty()) {
        *error = "code " + dllName + " did not load: " + why;
    } else if (!now->IsLoaded(kid)) {
        *error = "code " + dllName + ".dll was not found";
    }
}

Bundle* SubGameLoader::OpenPackaged(const std::string& fileName, std::string* error) {
    if (Bundle* open = OpenedBundle(fileName)) return open;
    if (!Bundle::IsPlainName(fileName)) {
        *error = fmt::format("refused file name {:?}", fileName);
        return nullptr;
    }
    // The package's own bundles have no manifest version: -1, as the lobby's.
    Bundle* bundle =
        Bundle::Open(Application::PackagePath() + "/" + fileName, static_cast<uint32_t>(-1), error);
    if (bundle) Remember(fileName, bundle);
    return bundle;
}

Bundle* SubGameLoader::OpenedBundle(const std::string& fileName) {
    const auto& opened = State()._opened;
    const auto it = opened.find(fileName);
    return it == opened.end() ? nullptr : OpenOnly(it->second);
}

Object* SubGameLoader::GetSubGamePrefab(int kid, const std::string& panelName) {
    Bundle* bundle = TemplateBundle(kid);
    return bundle && bundle->Contains(panelName) ? bundle->LoadAsset(panelName) : nullptr;
}

void SubGameLoader::SetSubGamePrefab(int kid, Bundle* bundle) {
    if (!bundle) throw ArgumentError("SetSubGamePrefab: no bundle");
    if (TemplateBundle(kid))
        throw ArgumentError(fmt::format("SetSubGamePrefab: a bundle is registered under {} already", kid));
    State()._subGamePrefabs[kid] = Handle<Bundle>(bundle);
}

bool SubGameLoader::SubGamePrefabIsLoaded(int kid) {
    return TemplateBundle(kid) != nullptr;
}

Object* SubGameLoader::GetSubGameAsset(int kid, const std::string& name) {
    for (const auto& [fileName, handle] : State()._opened) {
        if (KeyOf(fileName) != kid) continue;
        Bundle* bundle = OpenOnly(handle);
        if (bundle && bundle->Contains(name))
            if (Object* asset = bundle->LoadAsset(name)) return asset;
    }
    return nullptr;
}

int SubGameLoader::UnloadSubGame(int kid) {
    LoaderState& state = State();
    std::vector<Bundle*> bundles;
    for (auto it = state._opened.begin(); it != state._opened.end();) {
        if (KeyOf(it->first) != kid) {
            ++it;
            continue;
        }
        if (Bundle* open = OpenOnly(it->second)) bundles.push_back(open);
        it = state._opened.erase(it);
    }
    if (const auto it = state._subGamePrefabs.find(kid); it != state._subGamePrefabs.end()) {
        // A template bundle registered by a script may be one no load opened.
        if (Bundle* open = OpenOnly(it->second); open && std::ranges::find(bundles, open) == bundles.end())
            bundles.push_back(open);
        state._subGamePrefabs.erase(it);
    }
    for (Bundle* bundle : bundles) {
        Log::Info(fmt::format("KID {}: unloading the bundle {}", kid, bundle->GetName()));
        bundle->Unload(true);
    }
    return static_cast<int>(bundles.size());
}

CS_REFLECT(SubGameLoader, "SubGameLoader",
           "Loads one file of a sub-game from the cache or the content server; the sub-games' bundles") {
    t.Base<Object>();
    // The address must be one scripts may request (ScriptPaths); the file name is checked by
    // the loader before it touches a file.
    t.StaticMethod("New",
                   [](HotFixVarekILRT* manager, std::string urlHead, std::shared_ptr<FileMD5Obj> fmo) {
                       if (fmo) ScriptPaths::ResolveAddress(urlHead + fmo->fileName + kSuffix);
                       return Create(manager, std::move(urlHead), std::move(fmo));
                   })
        .Doc("Starts loading one manifest entry of a sub-game from the content address urlHead",
             {"manager", "urlHead", "entry"});
    t.Property("kid", &SubGameLoader::kid).Doc("The sub-game's key");
    t.Property("progress", &SubGameLoader::progress).Doc("From 0 to 1");
    t.Property("isFinish", &SubGameLoader::isFinish).Doc("Whether the load has ended (see Failure)");
    t.Property("Failure", [](const SubGameLoader& l) {
         return l.Failure();
     }).Doc("Why the load failed; empty while it goes well");
    t.StaticMethod("GetSubGamePrefab", &SubGameLoader::GetSubGamePrefab)
        .Doc("An asset of the sub-game's template bundle, or nil", {"kid", "name"});
    t.StaticMethod("SetSubGamePrefab", &SubGameLoader::SetSubGamePrefab)
        .Doc("Registers a template bundle for the key (an error when it holds an open one)",
             {"kid", "bundle"});
    t.StaticMethod("SubGamePrefabIsLoaded", &SubGameLoader::SubGamePrefabIsLoaded)
        .Doc("Whether the key holds a template bundle", {"kid"});
    t.StaticMethod("GetSubGameAsset", &SubGameLoader::GetSubGameAsset)
        .Doc("An asset of the bundles opened for the sub-game, or nil", {"kid", "name"});
    t.StaticMethod("UnloadSubGame", &SubGameLoader::UnloadSubGame)
        .Doc("Closes the sub-game's bundles (once its scene is gone); how many were closed", {"kid"});
}

}  // namespace cs
