#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/AsyncOperation.h"
#include "engine/Object.h"
#include "engine/Routine.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"

namespace cs {

// A scene load (SceneManager::LoadSceneAsync). The scene file is read and its objects built
// detached a frame after the call; progress is then 0.9 and the scene is activated (its
// objects attached and woken) as soon as allowSceneActivation holds, which ends the operation.
class SceneLoadOperation final : public Object, public AsyncOperation {
    CS_OBJECT(SceneLoadOperation)

    bool IsDone() const override { return _done; }
    float Progress() const override { return _progress; }
    bool GetAllowSceneActivation() const { return _allowActivation; }
    void SetAllowSceneActivation(bool allow) { _allowActivation = allow; }

    const std::string& SceneName() const { return _name; }
    // The loaded scene once done; nullptr when the load failed (see Error()) or it was unloaded.
    Scene* GetScene() const { return _scene.Get(); }
    const std::string& Error() const { return _error; }

private:
    friend class SceneManager;

    SceneLoadOperation(std::string name, LoadSceneMode mode) : _name(std::move(name)), _mode(mode) {}
    static Routine Run(std::shared_ptr<SceneLoadOperation> self);
    // Reads the scene file and builds its objects detached; false (logged) on failure.
    bool Prepare();
    void Activate();
    bool Fail(std::string error);

    std::string _name;
    LoadSceneMode _mode;
    bool _allowActivation = true;
    bool _done = false;
    float _progress = 0.0f;
    std::vector<std::unique_ptr<SceneObject>> _roots;
    Handle<Scene> _scene;
    std::string _error;
};

}  // namespace cs
