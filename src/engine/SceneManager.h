#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/Reflect.h"

namespace cs {

class Scene;
class SceneLoadOperation;

enum class LoadSceneMode { Single, Additive };

// Loads scenes by name into the current engine: from the first open bundle that holds the
// scene, else from <packageDir>/scenes/<Name>.json. A single load replaces every scene but the
// keep-alive one and makes the new scene active; an additive load adds it. Main thread only.
class SceneManager {
    CS_STATIC_CLASS(SceneManager)

    using LoadedCallback = std::function<void(Scene&, LoadSceneMode)>;

    // The package folder of built-in scenes and resources (Application::PackagePath).
    static void SetPackageDir(std::filesystem::path dir);
    static std::filesystem::path GetPackageDir();

    // `name` is a scene name ("Start") or a bundle's scene path ("scenes/Start.json").
    // Loads at once; nullptr, with an error log, when the scene is missing or malformed.
    static Scene* LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads on later frames (at least one); a failure ends the operation with no scene.
    static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(std::string_view name,
                                                              LoadSceneMode mode = LoadSceneMode::Single);
    // Ends every asynchronous load under way, held or not, as failed ("the load was stopped"):
    // nothing of it is activated (a live reload of the lobby). The count stopped.
    static int StopLoads();
    // Unloading takes the scene out at once; its objects are deactivated now and destroyed at
    // the end of the frame, so the component that asked may still finish its code.
    static bool UnloadScene(std::string_view name);
    // Moves every root object of `source` to the end of `destination` and removes `source`.
    static bool MergeScenes(Scene& source, Scene& destination);
    static Scene* GetActiveScene();
    static bool SetActiveScene(Scene& scene);
    static Scene* GetSceneByName(std::string_view name);

    // Called after each load, once the scene's objects woke. Returns an id for RemoveSceneLoaded.
    static int AddSceneLoaded(LoadedCallback callback);
    static void RemoveSceneLoaded(int id);

private:
    friend class SceneLoadOperation;
    static void Retire(Scene& scene);
    static void NotifyLoaded(Scene& scene, LoadSceneMode mode);
};

}  // namespace cs
