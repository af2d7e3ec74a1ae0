/*
 * Loads the lobby's prefab bundles and finds assets in them by panel name. LoadMainPrefab checks a
 * manifest entry and starts the LoadBundle routine, which opens the bundle through the cache and
 * passes it to Keep; that files it as the lobby's main bundle or as one of the panel groups. The
 * registry is static and shared by the static lookups and the instance methods alike. Lookups go
 * through OpenBundle, so a bundle closed elsewhere is simply not found. ClearAll unloads what is
 * registered and empties both collections.
 */
#include "resources/LobbyPrefabsLoader.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "engine/Application.h"
#include "engine/Bundle.h"
#include "engine/BundleCache.h"
#include "engine/BundleRequest.h"
#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Routine.h"
#include "engine/ScriptPaths.h"
#include "hotfix/FileMD5Obj.h"
#include "hotfix/FileType.h"
#include "session/DataCenter.h"

namespace cs {

namespace {

namespace fs = std::filesystem;

// The key under which Keep registers the lobby's own main bundle and CheckPrefabIsLoaded looks for
// it.
constexpr int kLobbyKid = -1;

// A key holds one main bundle, while group bundles just queue up in the order they were
// registered, with no check for duplicates.
struct LoaderState {
    std::map<int, Handle<Bundle>> _prefabsDic;
    std::vector<Handle<Bundle>> _abList;
};

LoaderState& State() {
    static LoaderState state;
    return state;
}

// The bundle behind a handle while it is open; a bundle unloaded elsewhere reads as none.
Bundle* OpenBundle(const Handle<Bundle>& handle) {
    Bundle* bundle = handle.Get();
    return bundle && bundle->IsOpen() ? bundle : nullptr;
}

// Gives null both for an unknown key and for a key whose bundle has been closed, so callers treat
// the two alike.
Bundle* MainBundle(int kid) {
    const auto& dic = State()._prefabsDic;
    auto it = dic.find(kid);
    return it == dic.end() ? nullptr : OpenBundle(it->second);
}

// Unloads one bundle; the error text when it cannot (empty when it went well).
std::string UnloadOne(const Handle<Bundle>& handle) {
    Bundle* bundle = OpenBundle(handle);
    if (!bundle) return "the bundle was unloaded elsewhere";
    try {
        bundle->Unload(true);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Hands a loaded bundle to its collection. A second main bundle for the lobby is refused and
// closed again, so it does not stay open where nobody can reach or unload it.
void Keep(int32_t type, Bundle& bundle) {
    // Only the two types that LoadMainPrefab lets through arrive here, so whatever is not a panel
    // group is the main bundle.
    if (type == static_cast<int32_t>(FileType::PanelGroup_Prefab_Res)) {
        LobbyPrefabsLoader::SetPanelGroupPrefab(&bundle);
    } else if (MainBundle(kLobbyKid)) {
        Log::Error(
            fmt::format("LoadMainPrefab: the lobby's main bundle is loaded already; {} is unloaded again",
                        bundle.GetName()));
        bundle.Unload(true);
    } else {
        LobbyPrefabsLoader::SetPrefab(kLobbyKid, &bundle);
    }
}

// The strings and the callback are taken by value because the routine is suspended while the
// bundle loads and outlives the call that started it.
Routine LoadBundle(std::string path, uint32_t version, int32_t type, std::string fileName,
                   LobbyPrefabsLoader::LoadCallback callBack) {
    // The cache keys a local file by its canonical file:/// address, whichever form names it.
    const BundleCache cache(Application::PersistentDataPath());
    std::shared_ptr<BundleRequest> request = cache.OpenAsync(path, version);
    co_await WaitFor(request);
    if (Bundle* bundle = request->GetBundle()) {
        // Registered before the callback runs, so the callback can already look up panels in the
        // new bundle.
        Keep(type, *bundle);
        // A transient copy beside the cache's own is no longer needed.
        std::error_code ec;
        // Looked for in the data folder even when the bundle came from the package folder; if no
        // regular file is there, nothing is deleted. A failed deletion is only logged, since the
        // bundle is already in use.
        const fs::path copy = fs::path(Application::PersistentDataPath()) / fileName;
        if (fs::is_regular_file(copy, ec) && !fs::remove(copy, ec))
            Log::Warning(fmt::format("LoadMainPrefab: cannot delete {}: {}", copy.string(), ec.message()));
    } else {
        Log::Warning(fmt::format("LoadMainPrefab: {} did not load: {}", path, request->Error()));
    }
    // Reports 1 after a failed load too: it tells the caller that this entry is finished, not that
    // its bundle is available.
    if (callBack) callBack(1);
}

}  // namespace

const std::shared_ptr<LobbyPrefabsLoader>& LobbyPrefabsLoader::Ins() {
    // The pointer is allocated once and never freed, so the instance stays valid even while other
    // static objects are destroyed at exit.
    static const auto* ins = new std::shared_ptr<LobbyPrefabsLoader>(std::make_shared<LobbyPrefabsLoader>());
    return *ins;
}

void LobbyPrefabsLoader::SetPrefab(int kid, Bundle* bundle) {
    if (!bundle) throw ArgumentError("SetPrefab: no bundle");
    // MainBundle ignores closed bundles, so a key with a stale handle counts as free and the
    // assignment below overwrites it.
    if (MainBundle(kid))
        throw ArgumentError(fmt::format("SetPrefab: a bundle is registered under {} already", kid));
    State()._prefabsDic[kid] = Handle<Bundle>(bundle);
}

void LobbyPrefabsLoader::SetPanelGroupPrefab(Bundle* bundle) {
    if (!bundle) throw ArgumentError("SetPanelGroupPrefab: no bundle");
    State()._abList.emplace_back(bundle);
}

Object* LobbyPrefabsLoader::GetPrefab(int kid, const std::string& panelName) {
    Bundle* bundle = MainBundle(kid);
    // Contains is asked first, so an unknown panel name gives null without a load being tried.
    return bundle && bundle->Contains(panelName) ? bundle->LoadAsset(panelName) : nullptr;
}

bool LobbyPrefabsLoader::CheckPrefabIsLoaded(const std::string& panelName) {
    Bundle* bundle = MainBundle(kLobbyKid);
    return bundle && bundle->Contains(panelName);
}

bool LobbyPrefabsLoader::CheckPanelGroupPrefabisLoaded(const std::string& panelName) {
    for (const Handle<Bundle>& handle : State()._abList)
        if (Bundle* bundle = OpenBundle(handle); bundle && bundle->Contains(panelName)) return true;
    return false;
}

Object* LobbyPrefabsLoader::GetGroupPanelPrefab(const std::string& panelName) {
    // Searched in order of registration: when two group bundles hold the same panel name, the one
    // registered first supplies it.
    for (const Handle<Bundle>& handle : State()._abList)
        if (Bundle* bundle = OpenBundle(handle); bundle && bundle->Contains(panelName))
            return bundle->LoadAsset(panelName);
    return nullptr;
}

void LobbyPrefabsLoader::LoadMainPrefab(Component* manager, const std::shared_ptr<FileMD5Obj>& fmo,
                                        LoadCallback callBack) {
    if (!fmo) throw ArgumentError("LoadMainPrefab: no manifest entry");
    // Other types are not this loader's business: the callback gets 0 at once, before the manager
    // is even looked at, so a null manager is accepted for them.
    if (fmo->type != static_cast<int32_t>(FileType::MainGame_Prefab_Res) &&
        fmo->type != static_cast<int32_t>(FileType::PanelGroup_Prefab_Res)) {
        if (callBack) callBack(0);
        return;
    }
    if (!manager) throw ArgumentError("LoadMainPrefab: no hot-update manager");
    // The name comes from the manifest: it must not reach outside the folder.
    if (!Bundle::IsPlainName(fmo->fileName)) {
        Log::Warning(fmt::format("LoadMainPrefab: refused file name {:?}", fmo->fileName));
        // A refused name is answered like a finished load, with 1, so a caller that waits for the
        // callback can go on to its next entry.
        if (callBack) callBack(1);
        return;
    }
    // The flag chooses the data folder when set and the package folder otherwise; there is no
    // fallback from one to the other if the file is missing.
    const std::string folder = DataCenter::GetIns()->UseHotfixFromIDE ? Application::PersistentDataPath()
                                                                      : Application::PackagePath();
    const fs::path path = fs::absolute(fs::path(folder) / fmo->fileName);
    // The manifest's version is the bundle cache's key; -1 (the package's own bundle) wraps.
    manager->StartRoutine(LoadBundle(path.string(), static_cast<uint32_t>(fmo->version), fmo->type,
                                     fmo->fileName, std::move(callBack)));
}

void LobbyPrefabsLoader::ClearAll() {
    LoaderState& state = State();
    // Every bundle is tried, so none stays open (and blocks its name) after an error.
    for (const auto& [kid, handle] : state._prefabsDic)
        if (std::string error = UnloadOne(handle); !error.empty())
            Log::Warning(fmt::format("PrefabsDic UnLoad Error key {}: {}", kid, error));
    // The index in the message is the bundle's position in the list, which is why nothing is
    // removed until the loop is over.
    for (size_t i = 0; i < state._abList.size(); ++i)
        if (std::string error = UnloadOne(state._abList[i]); !error.empty())
            Log::Warning(fmt::format("AbList UnLoad Error index {}: {}", i, error));
    // The handles are dropped even where unloading failed, so every key can be filled again
    // afterwards.
    state._prefabsDic.clear();
    state._abList.clear();
}

CS_REFLECT(LobbyPrefabsLoader, "LobbyPrefabsLoader",
           "The lobby's template bundles, by game key and panel group") {
    t.Base<Object>();
    t.StaticProperty("Ins", [] { return LobbyPrefabsLoader::Ins(); });
    t.StaticMethod("SetPrefab", &LobbyPrefabsLoader::SetPrefab)
        .Doc(
            "Raises an error for a nil bundle, or for a key that holds a bundle that is still open (a key "
            "whose bundle was unloaded may be filled again)");
    t.StaticMethod("SetPanelGroupPrefab", &LobbyPrefabsLoader::SetPanelGroupPrefab)
        .Doc("Raises an error for a nil bundle");
    t.StaticMethod("GetPrefab", &LobbyPrefabsLoader::GetPrefab)
        .Doc("The asset of that name from the bundle under `kid`; nil when there is none");
    t.StaticMethod("CheckPrefabIsLoaded", &LobbyPrefabsLoader::CheckPrefabIsLoaded).Args({"panelName"});
    t.StaticMethod("CheckPanelGroupPrefabisLoaded", &LobbyPrefabsLoader::CheckPanelGroupPrefabisLoaded)
        .Args({"panelName"});
    t.StaticMethod("GetGroupPanelPrefab", &LobbyPrefabsLoader::GetGroupPanelPrefab)
        .Doc("The asset of that name from the first group bundle that holds it; nil when none does");
    // The entry's file must lie in the data or the package folder (ScriptPaths).
    t.Method("LoadMainPrefab", [](LobbyPrefabsLoader& l, Component* manager, std::shared_ptr<FileMD5Obj> fmo,
                                  LoadCallback callBack) {
         // A null entry passes this check untouched and is then rejected by LoadMainPrefab itself.
         // Entries of other types have their name checked here too, before their type is looked
         // at.
         if (fmo) ScriptPaths::CheckName(fmo->fileName);
         l.LoadMainPrefab(manager, fmo, std::move(callBack));
     }).Args({"manager", "fmo", "callBack"});
    t.Method("ClearAll", &LobbyPrefabsLoader::ClearAll)
        .Doc("Unloads every bundle with the assets loaded from it and forgets them all");
}

}  // namespace cs
