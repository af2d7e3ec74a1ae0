#include "engine/SceneManager.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneLoadOperation.h"
#include "engine/SceneObject.h"

namespace cs {

namespace {

struct Callbacks {
    int nextId = 0;
    std::vector<std::pair<int, SceneManager::LoadedCallback>> list;
};

// The asynchronous loads started, until they are seen done or gone.
std::vector<std::weak_ptr<SceneLoadOperation>>& Loads() {
    static std::vector<std::weak_ptr<SceneLoadOperation>> loads;
    return loads;
}

Callbacks& LoadedCallbacks() {
    static Callbacks callbacks;
    return callbacks;
}

// "scenes/Start.json", as a bundle lists its scenes, names the scene "Start".
std::string SceneNameOf(std::string_view nameOrPath) {
    constexpr std::string_view kPrefix = "scenes/";
    constexpr std::string_view kSuffix = ".json";
    if (nameOrPath.size() > kPrefix.size() + kSuffix.size() && nameOrPath.starts_with(kPrefix) &&
        nameOrPath.ends_with(kSuffix)) {
        nameOrPath = nameOrPath.substr(kPrefix.size(), nameOrPath.size() - kPrefix.size() - kSuffix.size());
    }
    return std::string(nameOrPath);
}

bool IsLoadedScene(Engine& engine, const Scene& scene) {
    for (Scene* s : engine.GetScenes())
        if (s == &scene) return true;
    return false;
}

}  // namespace

void SceneManager::SetPackageDir(std::filesystem::path dir) {
    Application::SetPackagePath(dir.string());
}

std::filesystem::path SceneManager::GetPackageDir() {
    return Application::PackagePath();
}

Scene* SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
    std::shared_ptr<SceneLoadOperation> load(new SceneLoadOperation(SceneNameOf(name), mode));
    if (load->Prepare()) load->Activate();
    return load->GetScene();
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
    std::shared_ptr<SceneLoadOperation> load(new SceneLoadOperation(SceneNameOf(name), mode));
    std::erase_if(Loads(), [](const std::weak_ptr<SceneLoadOperation>& l) {
        const std::shared_ptr<SceneLoadOperation> op = l.lock();
        return !op || op->IsDone();
    });
    Loads().push_back(load);
    Engine::Current().Routines().Start(nullptr, SceneLoadOperation::Run(load));
    return load;
}

int SceneManager::StopLoads() {
    int stopped = 0;
    std::vector<std::weak_ptr<SceneLoadOperation>> loads;
    loads.swap(Loads());
    for (const std::weak_ptr<SceneLoadOperation>& weak : loads) {
        // Its routine sees it done at its next step and ends without activating anything.
        const std::shared_ptr<SceneLoadOperation> op = weak.lock();
        if (!op || op->IsDone()) continue;
        op->_error = "the load was stopped";
        op->_roots.clear();
        op->_progress = 1.0f;
        op->_done = true;
        ++stopped;
    }
    return stopped;
}

void SceneManager::Retire(Scene& scene) {
    Engine& engine = Engine::Current();
    std::vector<Handle<SceneObject>> roots;
    for (auto& root : scene.Roots()) roots.emplace_back(root.get());
    // Destroying at once could free a component whose code is on the stack (a button that
    // loads the next scene): the roots wait, marked and inactive, in the keep-alive scene.
    for (const Handle<SceneObject>& root : roots) {
        if (!root) continue;
        engine.Destroy(root.Get());
        engine.MoveToScene(*root, engine.KeepAliveScene());
        if (root) root->SetActive(false);
    }
    engine.UnloadScene(scene);
}

bool SceneManager::UnloadScene(std::string_view name) {
    Scene* scene = Engine::Current().FindScene(name);
    if (!scene) {
        Log::Warning(fmt::format("cannot unload scene {:?}: it is not loaded", name));
        return false;
    }
    Retire(*scene);
    return true;
}

bool SceneManager::MergeScenes(Scene& source, Scene& destination) {
    Engine& engine = Engine::Current();
    if (&source == &destination || !IsLoadedScene(engine, source) || !IsLoadedScene(engine, destination)) {
        Log::Error(fmt::format("cannot merge scene {} into {}", source.GetName(), destination.GetName()));
        return false;
    }
    const bool wasActive = engine.GetActiveScene() == &source;
    std::vector<Handle<SceneObject>> roots;
    for (auto& root : source.Roots()) roots.emplace_back(root.get());
    for (const Handle<SceneObject>& root : roots)
        if (root) engine.MoveToScene(*root, destination);
    engine.UnloadScene(source);
    if (wasActive) engine.SetActiveScene(destination);
    return true;
}

Scene* SceneManager::GetActiveScene() {
    return Engine::Current().GetActiveScene();
}

bool SceneManager::SetActiveScene(Scene& scene) {
    Engine& engine = Engine::Current();
    if (!IsLoadedScene(engine, scene)) {
        Log::Error(fmt::format("scene {} is not loaded and cannot be made active", scene.GetName()));
        return false;
    }
    engine.SetActiveScene(scene);
    return true;
}

Scene* SceneManager::GetSceneByName(std::string_view name) {
    return Engine::Current().FindScene(name);
}

int SceneManager::AddSceneLoaded(LoadedCallback callback) {
    Callbacks& callbacks = LoadedCallbacks();
    callbacks.list.emplace_back(++callbacks.nextId, std::move(callback));
    return callbacks.nextId;
}

void SceneManager::RemoveSceneLoaded(int id) {
    std::erase_if(LoadedCallbacks().list, [id](const auto& entry) { return entry.first == id; });
}

void SceneManager::NotifyLoaded(Scene& scene, LoadSceneMode mode) {
    Log::Info("scene loaded: " + scene.GetName());
    // A copy: callbacks may add or remove callbacks.
    const auto list = LoadedCallbacks().list;
    const Handle<Scene> loaded(&scene);
    for (const auto& [id, callback] : list) {
        if (!loaded) return;
        try {
            callback(scene, mode);
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in a scene-loaded callback for {}", e.what(), scene.GetName()));
        }
    }
}

CS_REFLECT(SceneManager, "SceneManager", "Loads and unloads scenes by name") {
    t.StaticMethod("LoadScene", [](std::string name) { return SceneManager::LoadScene(name); })
        .Doc(
            "Loads a scene by name in place of the loaded ones (added to them with `additive`); the scene, "
            "or nil (logged) when it is missing or malformed",
            {"name"});
    t.StaticMethod("LoadScene", [](std::string name, bool additive) {
         return SceneManager::LoadScene(name, additive ? LoadSceneMode::Additive : LoadSceneMode::Single);
     }).Args({"name", "additive"});
    t.StaticMethod("UnloadScene", [](std::string name) {
         return SceneManager::UnloadScene(name);
     }).Doc("Unloads the loaded scene of that name; false when none is loaded", {"name"});
    t.StaticMethod("GetActiveScene", [] { return SceneManager::GetActiveScene(); }).Doc("The active scene");
    t.StaticMethod("GetSceneByName", [](std::string name) {
         return SceneManager::GetSceneByName(name);
     }).Doc("The loaded scene of that name, or nil", {"name"});
    t.StaticMethod("SetActiveScene", [](Scene* scene) {
         return scene && SceneManager::SetActiveScene(*scene);
     }).Doc("Makes a loaded scene the active one", {"scene"});
    t.StaticMethod("MergeScenes",
                   [](Scene* source, Scene* destination) {
                       return source && destination && SceneManager::MergeScenes(*source, *destination);
                   })
        .Doc("Moves the root objects of one scene into another and unloads the first",
             {"source", "destination"});
}

}  // namespace cs
