/*
 * Loads a scene through a routine in two steps. Prepare gets the text from an open bundle or the
 * package's scenes folder and builds the root objects detached; Activate moves them into a new
 * scene once activation is allowed. The _done flag ends the operation on success, on failure and
 * when a load is stopped, so Run checks it after each wait.
 */
#include "engine/SceneLoadOperation.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "engine/Bundle.h"
#include "engine/Engine.h"
#include "engine/FieldOverrides.h"
#include "engine/Reflect.h"
#include "engine/Log.h"
#include "engine/ObjectTreeReader.h"
#include "engine/Resources.h"

namespace cs {

namespace {
// Shown while the scene is built and waits for activation, as the loaders of other engines do.
constexpr float kBuiltProgress = 0.9f;
}  // namespace

// The shared pointer is a parameter and so lives in the coroutine frame, keeping the operation
// alive while the routine exists. That is why the condition below can use a raw pointer.
Routine SceneLoadOperation::Run(std::shared_ptr<SceneLoadOperation> self) {
    co_await NextFrame();
    // A load stopped meanwhile (SceneManager::StopLoads) is done already and ends here.
    if (self->_done || !self->Prepare()) co_return;
    // A named awaiter: g++ 12 destroys a capturing lambda written inside co_await twice.
    const Until activationAllowed([op = self.get()] { return op->_allowActivation || op->_done; });
    // With activation allowed, which is the default, this does not suspend and the scene is
    // activated in the same frame.
    co_await activationAllowed;
    // A load stopped while it was held must not attach its objects.
    if (self->_done) co_return;
    self->Activate();
}

bool SceneLoadOperation::Prepare() {
    // The name becomes part of a file path below, so it is checked first.
    if (!Bundle::IsPlainName(_name)) return Fail(fmt::format("refused scene name {:?}", _name));
    std::string text;
    ObjectTreeReader::Options options;
    options.applyOverrides = true;
    // An open bundle that holds the scene wins over a file of the same name.
    if (Bundle* bundle = Bundle::FindWithScene(_name)) {
        std::string error;
        std::optional<std::string> read = bundle->ReadScene(_name, &error);
        if (!read) return Fail(fmt::format("cannot load scene {}: {}", _name, error));
        text = std::move(*read);
        options.source = fmt::format("bundle {}: scene {}", bundle->GetName(), _name);
        // Holds a handle, not the raw pointer, so a lookup after the bundle is gone gives null.
        options.resolveAsset = [source = Handle<Bundle>(bundle)](const std::string& name) -> Object* {
            return source ? source->LoadAsset(name) : nullptr;
        };
    } else {
        const std::filesystem::path path = SceneManager::GetPackageDir() / "scenes" / (_name + ".json");
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        // Streaming a buffer that yields no characters sets the fail bit, so an empty file is
        // reported here too.
        if (!(in && content << in.rdbuf()))
            return Fail(fmt::format("no scene {:?}: no open bundle holds it and {} cannot be read", _name,
                                    path.string()));
        text = content.str();
        options.source = fmt::format("scene {}", _name);
        options.resolveAsset = [](const std::string& name) { return Resources::Load(name); };
    }
    ObjectTreeReader::Result result = ObjectTreeReader::Read(text, options);
    if (!result.Ok()) return Fail(fmt::format("cannot load scene {}: {}", _name, result.error));
    _roots = std::move(result.roots);
    FieldOverrides::Instance().WarnUnmatched(_name);
    _progress = kBuiltProgress;
    return true;
}

void SceneLoadOperation::Activate() {
    Engine& engine = Engine::Current();
    // Runs before the new scene is created, so that one is not among those retired.
    if (_mode == LoadSceneMode::Single)
        for (Scene* old : engine.GetScenes()) SceneManager::Retire(*old);
    Scene& scene = engine.CreateScene(_name);
    // Set before the roots are added, so code that runs as they wake can already get the scene.
    _scene = Handle<Scene>(&scene);
    // Objects created while the new ones wake belong to the scene that replaces the old ones.
    if (_mode == LoadSceneMode::Single || !engine.GetActiveScene()) engine.SetActiveScene(scene);
    // Moved to a local, so nothing that runs during AddRoot can change the list being walked.
    std::vector<std::unique_ptr<SceneObject>> roots = std::move(_roots);
    for (auto& root : roots) engine.AddRoot(scene, std::move(root));
    _progress = 1.0f;
    // Set before the notification, so listeners see a finished operation.
    _done = true;
    SceneManager::NotifyLoaded(scene, _mode);
}

// Returns false so that Prepare can return the call directly. The operation still counts as done,
// with progress 1, so waiting routines go on and must look at Error() to tell failure from
// success.
bool SceneLoadOperation::Fail(std::string error) {
    Log::Error(error);
    _error = std::move(error);
    _roots.clear();
    _progress = 1.0f;
    _done = true;
    return false;
}

// Scripts poll a load or hold its activation through these.
CS_REFLECT(SceneLoadOperation, "SceneLoadOperation",
           "A scene load in progress (yield it to wait for the load)") {
    t.Base<Object>();
    t.Property("isDone", [](const SceneLoadOperation& op) { return op.IsDone(); });
    t.Property("progress", [](const SceneLoadOperation& op) { return op.Progress(); });
    t.Property("allowSceneActivation", &SceneLoadOperation::GetAllowSceneActivation,
               &SceneLoadOperation::SetAllowSceneActivation);
    t.Property("sceneName", [](const SceneLoadOperation& op) { return op.SceneName(); });
    t.Property("scene", &SceneLoadOperation::GetScene)
        .Doc("The loaded scene once done; nil when the load failed (see Error()) or it was unloaded");
    t.Property("error", [](const SceneLoadOperation& op) { return op.Error(); });
}

}  // namespace cs
