/*
 * Brings a panel into the main scene by one of two coroutines and reports through a callback.
 * LoadPanel copies a lobby template when there is one and otherwise loads an additive scene whose
 * activation it holds back. LoadPanelHF goes straight to the scene and, under isOnlyOneCanvas,
 * ignores a name it has already taken. Both reparent the panel by looking up the parent's name
 * once the load is over, so the parent may appear while the load runs. The reflection block at the
 * end opens both entries to scripts.
 */
#include "resources/PanelLoader.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Scene.h"
#include "engine/SceneLoadOperation.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"
#include "resources/LobbyPrefabsLoader.h"

namespace cs {

namespace {

SingletonSlot<PanelLoader> gIns;

constexpr int kLobbyKid = -1;
// How often a held scene load is looked at.
constexpr double kLoadPollSeconds = 0.05;
// The progress at which a held scene load waits for its activation.
constexpr float kActivationProgress = 0.9f;

// Tests a parent before its children. An inactive object ends the search of its whole branch, as
// nothing below it can be active in the hierarchy, so a hidden panel is not found even when its
// name matches.
SceneObject* FindActiveIn(SceneObject& object, std::string_view name) {
    if (!object.IsActiveInHierarchy()) return nullptr;
    if (object.GetName() == name) return &object;
    for (const auto& child : object.Children())
        if (SceneObject* found = FindActiveIn(*child, name)) return found;
    return nullptr;
}

// The first active object of that name in the scene, depth-first. Panels are looked for among
// the objects their own load brought, so an older panel of the same name is never taken.
SceneObject* FindActive(const Scene& scene, std::string_view name) {
    for (const auto& root : scene.Roots())
        if (SceneObject* found = FindActiveIn(*root, name)) return found;
    return nullptr;
}

// The lobby template of that name, when the main bundle holds one.
SceneObject* LobbyTemplate(const std::string& name) {
    if (!LobbyPrefabsLoader::CheckPrefabIsLoaded(name)) return nullptr;
    // The cast also turns an asset of that name that is not a scene object into nullptr, and
    // LoadPanelIEnum then loads a scene instead.
    return dynamic_cast<SceneObject*>(LobbyPrefabsLoader::GetPrefab(kLobbyKid, name));
}

// A script's absent parent name arrives as nil.
std::string OptionalName(const Value& name) {
    // Both routines read the empty string as "no parent given". Any other non-string is refused
    // here instead of being searched for.
    if (name.IsNil()) return {};
    if (!name.IsString()) throw ArgumentError("parentName: expected a string");
    return name.AsString();
}

}  // namespace

PanelLoader* PanelLoader::Ins() {
    return gIns.Get();
}

void PanelLoader::Awake() {
    gIns.Claim(this);
}

void PanelLoader::OnDestroy() {
    gIns.Release(this);
}

void PanelLoader::LoadPanel(const std::string& panelName, const std::string& parentName,
                            const std::string& mainSceneName, PanelCallback callBack) {
    // The routine takes its strings by value because it runs on after this call has returned, when
    // references to the caller's strings could dangle.
    StartRoutine(LoadPanelIEnum(panelName, parentName, mainSceneName, std::move(callBack)));
}

void PanelLoader::LoadPanelHF(const std::string& panelName, const std::string& parentName,
                              const std::string& mainSceneName, ParamCallback callBack, Value objParam) {
    if (isOnlyOneCanvas) {
        // A repeated name still gets its callback, before this call returns and possibly before
        // the first load has ended.
        if (std::find(_loadedPanelName.begin(), _loadedPanelName.end(), panelName) !=
            _loadedPanelName.end()) {
            Log::Warning(panelName + "面板有加载，本次加载将会被忽略...");
            if (callBack) callBack(objParam);
            return;
        }
        // Recorded before the routine starts, so a second request made during the load is ignored
        // as well. With isOnlyOneCanvas off, names are neither checked nor recorded.
        _loadedPanelName.push_back(panelName);
    }
    Log::Warning("LoadPanel Name: " + panelName);
    StartRoutine(
        LoadPanelHFIEnum(panelName, parentName, mainSceneName, std::move(callBack), std::move(objParam)));
}

Routine PanelLoader::LoadPanelIEnum(std::string panelName, std::string parentName, std::string mainSceneName,
                                    PanelCallback callBack) {
    Engine& engine = Engine::Current();
    Handle<SceneObject> panel;
    Handle<Scene> loaded;
    if (SceneObject* source = LobbyTemplate(panelName)) {
        SceneObject& copy = engine.Instantiate(*source);
        // Cuts the name at the first '(': a copy called "Shop(Clone)" becomes "Shop" and can be
        // found under its panel name. Without a '(' find gives npos and the whole name stays.
        copy.SetName(copy.GetName().substr(0, copy.GetName().find('(')));
        panel = &copy;
    } else {
        std::shared_ptr<SceneLoadOperation> load =
            SceneManager::LoadSceneAsync(panelName, LoadSceneMode::Additive);
        load->SetAllowSceneActivation(false);
        // A held load does not get done by itself, so the loop has to allow activation once
        // progress reaches 0.9, or it would not end. The completion is then noticed at a later
        // poll, up to one interval late.
        while (!load->IsDone()) {
            if (load->Progress() >= kActivationProgress) load->SetAllowSceneActivation(true);
            co_await Seconds(kLoadPollSeconds);
        }
        loaded = load->GetScene();
    }

    Scene* active = SceneManager::GetActiveScene();
    // The wait above gives the game time to switch scenes. On this way out the callback is not
    // called, so a caller must not wait for it as the sign that the load has ended.
    if (!active || active->GetName() != mainSceneName) {
        // The main scene is gone meanwhile: what this load made goes too.
        if (loaded) SceneManager::UnloadScene(panelName);
        if (panel) engine.Destroy(panel.Get());
        co_return;
    }
    // Search first, merge second: once merged, the new objects share a scene with any older panel
    // of the same name. A template copy leaves `loaded` empty and skips this step.
    if (Scene* scene = loaded.Get()) {
        panel = FindActive(*scene, panelName);
        SceneManager::MergeScenes(*scene, *active);
    }
    if (!panel) panel = engine.Find(panelName);
    if (!panel) {
        Log::Error("LoadPanelIEnum 没有找到面板: " + panelName);
        co_return;
    }
    // A parent that is not found does not stop the load: the panel stays where it is and the
    // callback still gets it.
    if (!parentName.empty()) {
        if (SceneObject* parent = engine.Find(parentName))
            panel->SetParent(parent, false);
        else
            Log::Warning("LoadPanelIEnum 没有找到 parentName: " + parentName + "的面板");
    }
    // Reached only with a panel in hand; the early exits above leave TempCanvas standing.
    if (SceneObject* temp = engine.Find("TempCanvas")) engine.Destroy(temp);
    if (callBack) callBack(panel.Get());
}

Routine PanelLoader::LoadPanelHFIEnum(std::string panelName, std::string parentName,
                                      std::string mainSceneName, ParamCallback callBack, Value objParam) {
    Engine& engine = Engine::Current();
    std::shared_ptr<SceneLoadOperation> load =
        SceneManager::LoadSceneAsync(panelName, LoadSceneMode::Additive);
    co_await WaitFor(load);

    // Only an object of the panel's own scene counts: its former parent is destroyed below.
    SceneObject* panel = nullptr;
    // The main scene is looked up by name and need not be the active one. When it is not there,
    // the panel's scene stays unmerged and the steps below still run.
    if (Scene* scene = load->GetScene()) {
        panel = FindActive(*scene, panelName);
        if (Scene* main = SceneManager::GetSceneByName(mainSceneName))
            SceneManager::MergeScenes(*scene, *main);
    }
    SceneObject* parent = parentName.empty() ? nullptr : engine.Find(parentName);
    // Nothing is moved in the first two branches, yet the callback runs after them too. It marks
    // the end of the attempt, not its success.
    if (parentName.empty() || !panel) {
        Log::Warning("没有找到" + panelName + "名称的面板");
    } else if (!parent) {
        Log::Warning("LoadPanelHF 没有找到 parentName: " + parentName + "的面板");
    } else {
        // Read before SetParent replaces it. If the new parent itself lies below the former one,
        // destroying the former would take the panel along, hence the IsChildOf test. A panel that
        // was a root has no former parent.
        const Handle<SceneObject> former(panel->GetParent());
        panel->SetParent(parent, false);
        // The scene's own root goes, unless the panel still hangs below it.
        if (former && !panel->IsChildOf(*former)) engine.Destroy(former.Get());
    }
    if (callBack) callBack(objParam);
}

CS_REFLECT(PanelLoader, "PanelLoader", "Puts lobby panels on screen from templates or panel scenes") {
    t.Base<Component>();
    t.Field("isOnlyOneCanvas", &PanelLoader::isOnlyOneCanvas);
    t.StaticProperty("Ins", [] { return PanelLoader::Ins(); });
    t.Property("loadedPanelNames", &PanelLoader::GetLoadedPanelNames)
        .Doc("Names loaded by LoadPanelHF under isOnlyOneCanvas, in order");
    // `parentName` is taken as a Value so that a script may pass nil. OptionalName runs before the
    // routine starts, so a wrong type throws out of the script's own call.
    t.Method("LoadPanel", [](PanelLoader& loader, std::string panelName, Value parentName,
                             std::string mainSceneName, PanelLoader::PanelCallback callBack) {
         loader.LoadPanel(panelName, OptionalName(parentName), mainSceneName, std::move(callBack));
     }).Args({"panelName", "parentName", "mainSceneName", "callBack"});
    t.Method("LoadPanelHF", [](PanelLoader& loader, std::string panelName, Value parentName,
                               std::string mainSceneName, PanelLoader::ParamCallback callBack,
                               Value objParam) {
         loader.LoadPanelHF(panelName, OptionalName(parentName), mainSceneName, std::move(callBack),
                            std::move(objParam));
     }).Args({"panelName", "parentName", "mainSceneName", "callBack", "objParam"});
}

}  // namespace cs
